#pragma once

#include "common/Fixtures.h"
#include "common/SoundServer.h"

#include <juce_core/juce_core.h>
#include <memory>

namespace spoolbox::testing
{

// An X display of the test's own (Xvfb), for tests that take what the whole display shares, such
// as system-wide keys or the keyboard focus, so that tests running at the same time do not meet.
// With exportDisplay DISPLAY points at it for the object's life; run() starts commands on it.
class PrivateDisplay
{
public:
    explicit PrivateDisplay (bool exportDisplay = true, const juce::String& size = "640x480x24")
    {
        // Numbers well above those of a desktop (:0, which a program without DISPLAY falls back
        // to) and of scripts/with-test-services. Two tests that pick one number at once both
        // start a server; the second one leaves at once, so a server still running a moment
        // after its socket appeared is ours.
        const int first = 400 + juce::Random::getSystemRandom().nextInt (400);
        for (int n = first; n < first + 60 && xvfb == nullptr; ++n)
        {
            if (heldByARunningServer (n))
                continue;
            auto server = std::make_unique<juce::ChildProcess>();
            if (! server->start (juce::StringArray { "Xvfb", ":" + juce::String (n), "-screen", "0", size, "-nolisten",
                                                     "tcp", "-noreset" },
                                 0))
                return;
            const auto socket = juce::File ("/tmp/.X11-unix/X" + juce::String (n));
            eventually ([&] { return socket.exists() || ! server->isRunning(); }, 5000);
            juce::Thread::sleep (300);
            if (socket.exists() && server->isRunning())
            {
                xvfb = std::move (server);
                number = n;
                name = ":" + juce::String (n);
                if (exportDisplay)
                    display = std::make_unique<ScopedEnvironment> ("DISPLAY", name);
            }
            else
                server->kill();
        }
    }

    ~PrivateDisplay()
    {
        display = nullptr;
        if (xvfb == nullptr)
            return;
        // A killed server leaves its lock and socket behind; they are ours to take away.
        xvfb->kill();
        xvfb->waitForProcessToFinish (2000);
        juce::File ("/tmp/.X" + juce::String (number) + "-lock").deleteFile();
        juce::File ("/tmp/.X11-unix/X" + juce::String (number)).deleteFile();
    }

    bool ready() const { return xvfb != nullptr; }

    // A command's trimmed output, run on this display.
    juce::String run (juce::StringArray command) const
    {
        command.insert (0, "DISPLAY=" + name);
        command.insert (0, "/usr/bin/env");
        return toolOutput (command);
    }

    juce::String name; // ":N", or empty when no server could start

private:
    // Whether display n's lock names a server that still runs (a stale lock does not count: Xvfb
    // takes its number over).
    static bool heldByARunningServer (int n)
    {
        const auto lock = juce::File ("/tmp/.X" + juce::String (n) + "-lock");
        if (! lock.exists())
            return false;
        const int pid = lock.loadFileAsString().trim().getIntValue();
        return pid <= 0 || juce::File ("/proc/" + juce::String (pid)).isDirectory();
    }

    int number = 0;
    std::unique_ptr<juce::ChildProcess> xvfb;
    std::unique_ptr<ScopedEnvironment> display;
};

} // namespace spoolbox::testing
