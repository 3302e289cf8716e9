// keepAwake and idleSeconds against the session bus and the display of scripts/with-test-services,
// and the input list of the ALSA device type.

#include "common/Fixtures.h"
#include "engine/CaptureSources.h"
#include "platform/SoundServer.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace spoolbox;

namespace
{
// A stand-in for the desktop's screen saver service that notes every call.
const char* fakeScreenSaver = R"(
import sys, dbus, dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
DBusGMainLoop(set_as_default=True)
log = open(sys.argv[1], 'a', buffering=1)
bus = dbus.SessionBus()
def caller(sender):
    daemon = bus.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus')
    return int(daemon.GetConnectionUnixProcessID(sender, dbus_interface='org.freedesktop.DBus'))
class ScreenSaver(dbus.service.Object):
    @dbus.service.method('org.freedesktop.ScreenSaver', in_signature='ss', out_signature='u', sender_keyword='sender')
    def Inhibit(self, app, reason, sender=None):
        log.write('%d Inhibit %s %s\n' % (caller(sender), app, reason))
        return 42
    @dbus.service.method('org.freedesktop.ScreenSaver', in_signature='u', sender_keyword='sender')
    def UnInhibit(self, cookie, sender=None):
        log.write('%d UnInhibit %d\n' % (caller(sender), cookie))
name = dbus.service.BusName('org.freedesktop.ScreenSaver', bus, do_not_queue=True)
ScreenSaver(bus, '/org/freedesktop/ScreenSaver')
log.write('ready\n')
GLib.MainLoop().run()
)";

} // namespace

TEST (Desktop, KeepAwakeHoldsOneScreenSaverInhibitUntilReleased)
{
    if (std::getenv ("DBUS_SESSION_BUS_ADDRESS") == nullptr)
        GTEST_SKIP() << "needs the session bus of scripts/with-test-services";

    spoolbox::testing::TempFolder temp;
    const auto script = temp.file ("screensaver.py");
    const auto log = temp.file ("calls.log");
    script.replaceWithText (fakeScreenSaver);
    juce::ChildProcess service;
    ASSERT_TRUE (
        service.start (juce::StringArray { "/usr/bin/python3", script.getFullPathName(), log.getFullPathName() }, 0));
    ASSERT_TRUE (spoolbox::testing::eventually ([&] { return log.loadFileAsString().contains ("ready"); }));

    keepAwake (true);
    keepAwake (true); // already held: no second request
    const auto me = juce::String (ownProcessId());
    ASSERT_TRUE (
        spoolbox::testing::eventually ([&] { return log.loadFileAsString().contains (me + " Inhibit Spoolbox"); }));
    keepAwake (false);
    ASSERT_TRUE (
        spoolbox::testing::eventually ([&] { return log.loadFileAsString().contains (me + " UnInhibit 42"); }));
    keepAwake (false);

    // Other test processes share the bus: only our own calls count.
    juce::StringArray lines, ours;
    lines.addLines (log.loadFileAsString().trim());
    for (const auto& line : lines)
        if (line.startsWith (me + " "))
            ours.add (line.fromFirstOccurrenceOf (" ", false, false));
    EXPECT_EQ (ours, juce::StringArray ({ "Inhibit Spoolbox Recording", "UnInhibit 42" }));
    service.kill();
}

TEST (Desktop, IdleSecondsCountFromTheLastInput)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs the display of scripts/with-test-services";

    // Other tests may type on the same display meanwhile: try a few times. On a busy machine the
    // mouse tool itself can take a while, so the fresh reading is held against the time it took.
    bool counted = false;
    for (int attempt = 0; attempt < 5 && ! counted; ++attempt)
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        ASSERT_EQ (spoolbox::testing::runTool ({ "xdotool", "mousemove", juce::String (100 + attempt * 10), "200" }),
                   0);
        const double fresh = idleSeconds();
        const double took = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        juce::Thread::sleep (1200);
        const double later = idleSeconds();
        counted = fresh <= took + 0.25 && later - fresh >= 1.0;
    }
    EXPECT_TRUE (counted);
}

TEST (Desktop, InputsHaveChannelsAndAtMostOneDefault)
{
    const auto inputs = listInputs();
    EXPECT_LE (std::count_if (inputs.begin(), inputs.end(), [] (const InputDevice& d) { return d.isDefault; }), 1);
    for (const auto& d : inputs)
    {
        EXPECT_EQ (d.id, d.name);
        EXPECT_FALSE (d.channelNames.isEmpty()) << d.name;
    }
}
