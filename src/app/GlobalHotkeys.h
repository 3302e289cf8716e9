#pragma once

#include <functional>
#include <juce_core/juce_core.h>
#include <memory>

namespace spoolbox
{
class SystemHotkeys;
}

namespace spoolbox::ui
{

// The system-wide REC, PAUSE and MARK keys, which work while another program has the keyboard.
// Each key tries its first combination and, when another program holds it, its fallback. Presses
// call back on the message thread, where start and stop are called too.
class GlobalHotkeys
{
public:
    enum Key
    {
        rec = 1,
        pause = 2,
        mark = 3
    };

    GlobalHotkeys();
    ~GlobalHotkeys();

    // Takes the keys (stopping first when running) and returns the names of those that could not
    // be taken, joined with ", " ("" when all three were), or "REC, PAUSE and MARK" when the
    // desktop offers no system-wide keys at all (then unavailableReason says why).
    juce::String start (std::function<void (Key)> callback);
    // Gives every key back. Harmless when not running.
    void stop();
    // True from a start until the next stop, also when nothing could be taken.
    bool isRunning() const noexcept;
    // Why the desktop offers no system-wide keys ("no X11 display", "a Wayland session"), or ""
    // when it does or when not running.
    juce::String unavailableReason() const;

    // The combinations the last start took, as "REC Ctrl+Alt+Shift+R, PAUSE ..."; empty when
    // stopped or when nothing was taken. Message thread only.
    static juce::String registeredKeys;
    // Why a start took none of the keys ("other programs hold them", or the unavailable reason);
    // empty when stopped or when at least one was taken. Message thread only.
    static juce::String noneTakenBecause;

private:
    std::unique_ptr<SystemHotkeys> keys;
    std::function<void (Key)> onKey;
    juce::String reason;
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE (GlobalHotkeys)
};

} // namespace spoolbox::ui
