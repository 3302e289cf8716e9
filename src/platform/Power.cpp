// keepAwake through a D-Bus inhibitor, idleSeconds through the X screen saver extension.

#include "platform/Power.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <juce_core/juce_core.h>
#include <mutex>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace spoolbox
{

namespace
{
// Two seconds in microseconds. A desktop service that hangs holds the caller up for this long at
// most per call.
constexpr uint64_t callTimeoutUs = 2'000'000;

// One of the two inhibits is held at a time: the sleep lock is asked for when the screen saver
// refuses. Both fields back at their defaults means that nothing is held.
struct Inhibitor
{
    sd_bus* bus = nullptr; // the session bus connection that holds the screen saver's inhibit
    // The number Inhibit returned, which UnInhibit must hand back. It means something only while
    // bus is set.
    uint32_t cookie = 0;
    int sleepLock = -1; // login1's inhibitor: held while the descriptor is open
};

std::mutex inhibitorLock;
Inhibitor inhibitor;

bool inhibitScreenSaver()
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_user (&bus) < 0)
        return false;
    sd_bus_set_method_call_timeout (bus, callTimeoutUs);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    uint32_t cookie = 0;
    const int r =
        sd_bus_call_method (bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                            "org.freedesktop.ScreenSaver", "Inhibit", &error, &reply, "ss", "Spoolbox", "Recording");
    const bool ok = r >= 0 && sd_bus_message_read (reply, "u", &cookie) >= 0;
    sd_bus_message_unref (reply);
    sd_bus_error_free (&error);
    if (! ok)
    {
        // inhibitor is still untouched here, so keepAwake() can go on to the sleep lock.
        sd_bus_flush_close_unref (bus);
        return false;
    }
    // The connection stays open on purpose: the screen saver ties the inhibit to the client that
    // asked for it.
    inhibitor.bus = bus;
    inhibitor.cookie = cookie;
    return true;
}

bool inhibitSleep()
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_system (&bus) < 0)
        return false;
    sd_bus_set_method_call_timeout (bus, callTimeoutUs);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int fd = -1;
    const int r =
        sd_bus_call_method (bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                            "Inhibit", &error, &reply, "ssss", "sleep:idle", "Spoolbox", "Recording", "block");
    // The duplicate outlives the unref below. Close-on-exec stops a child program from inheriting
    // the lock and holding it on, and the 3 keeps it clear of the standard streams.
    if (r >= 0 && sd_bus_message_read (reply, "h", &fd) >= 0)
        inhibitor.sleepLock = ::fcntl (fd, F_DUPFD_CLOEXEC, 3); // the message owns fd
    sd_bus_message_unref (reply);
    sd_bus_error_free (&error);
    // This connection can go at once, since the lock hangs on the descriptor and not on the bus.
    sd_bus_flush_close_unref (bus);
    return inhibitor.sleepLock >= 0;
}

// Called with inhibitorLock held. Each part is reset once it is given back, so keepAwake() can ask
// afresh.
void release()
{
    if (inhibitor.bus != nullptr)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_call_method (inhibitor.bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                            "org.freedesktop.ScreenSaver", "UnInhibit", &error, nullptr, "u", inhibitor.cookie);
        sd_bus_error_free (&error);
        sd_bus_flush_close_unref (inhibitor.bus);
        inhibitor.bus = nullptr;
    }
    if (inhibitor.sleepLock >= 0)
    {
        ::close (inhibitor.sleepLock);
        inhibitor.sleepLock = -1;
    }
}
} // namespace

void keepAwake (bool awake)
{
    const std::lock_guard<std::mutex> lock (inhibitorLock);
    // Makes repeated calls harmless: a second true asks for nothing. When both requests failed
    // this stays false, and the next true tries again.
    const bool held = inhibitor.bus != nullptr || inhibitor.sleepLock >= 0;
    if (awake && ! held)
    {
        if (! inhibitScreenSaver())
            inhibitSleep();
    }
    else if (! awake && held)
    {
        release();
    }
}

double idleSeconds()
{
    static std::mutex displayLock;
    static Display* display = nullptr;
    static bool extension = false;
    // Far in the past, so that the first call tries at once.
    static double lastTryMs = -1.0e9;

    const std::lock_guard<std::mutex> lock (displayLock);
    if (display == nullptr)
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        // A failed attempt is followed by ten seconds of plain zeros, so frequent polling does not
        // try to connect on each call.
        if (now - lastTryMs < 10000.0)
            return 0.0;
        lastTryMs = now;
        if (std::getenv ("DISPLAY") == nullptr)
            return 0.0;
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return 0.0;
        int eventBase = 0, errorBase = 0;
        extension = XScreenSaverQueryExtension (display, &eventBase, &errorBase) != 0;
    }
    // The display stays open in this case too, so the extension is looked for once per connection.
    if (! extension)
        return 0.0;

    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (info == nullptr)
        return 0.0;
    double seconds = 0.0;
    // The extension counts in milliseconds: 2500 gives 2.5 seconds.
    if (XScreenSaverQueryInfo (display, DefaultRootWindow (display), info) != 0)
        seconds = (double) info->idle / 1000.0;
    XFree (info);
    return seconds;
}

} // namespace spoolbox
