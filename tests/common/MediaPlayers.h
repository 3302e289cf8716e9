#pragma once

// A media player for tests, on a session bus of the test's own.

#include "common/Fixtures.h"

#include <cstdlib>

namespace spoolbox::testing
{

// A session bus of the test's own, so that players of tests running beside it stay apart. The
// process's session-bus address points at it from then on.
class PrivateBus
{
public:
    PrivateBus()
    {
        const auto address = "unix:path=" + dir.file ("bus").getFullPathName();
        if (! process.start ({ "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address }))
            return;
        for (int i = 0; i < 100 && ! dir.file ("bus").exists(); ++i)
            juce::Thread::sleep (10);
        ok = dir.file ("bus").exists();
        ::setenv ("DBUS_SESSION_BUS_ADDRESS", address.toRawUTF8(), 1);
    }
    ~PrivateBus() { process.kill(); }
    bool ok = false;

private:
    TempFolder dir;
    juce::ChildProcess process;
};

// Runs the test player of tests/engine/data on the session bus; write() sets what it reports.
class TestPlayer
{
public:
    TestPlayer (const TempFolder& dir, const juce::String& name) : state (dir.file (name + ".json"))
    {
        write ("{}");
        process.start ({ "/usr/bin/python3", juce::String (SPOOLBOX_SOURCE_DIR) + "/tests/engine/data/mpris_player.py",
                         name, state.getFullPathName() });
        char buffer[6] = {};
        process.readProcessOutput (buffer, 5); // "ready" once the name is taken
    }
    ~TestPlayer() { process.kill(); }
    void write (const juce::String& json) { state.replaceWithText (json); }

private:
    juce::File state;
    juce::ChildProcess process;
};

} // namespace spoolbox::testing
