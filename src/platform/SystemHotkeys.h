#pragma once

#include <functional>
#include <juce_core/juce_core.h>
#include <memory>

namespace spoolbox
{

// A key combination that should work while another program has the keyboard.
struct HotkeyCombination
{
    juce::String key; // the key's name in the desktop's key names: "r", "F9"
    bool control = false;
    bool alt = false;
    bool shift = false;
};

// Keys taken for the whole desktop. On X11 each combination is grabbed on the root window of a
// connection of our own, in four variants so that Caps Lock and Num Lock do not break it. Presses
// arrive on the message thread; a held combination fires once, until its key is released.
// Everything here runs on the message thread.
class SystemHotkeys
{
public:
    SystemHotkeys();
    ~SystemHotkeys();

    // Opens the connection. Returns "" when the desktop offers system-wide keys, else why not
    // ("no X11 display", "a Wayland session"). Opening twice is harmless.
    juce::String open();
    bool isOpen() const noexcept;

    // Takes the combination under the id (ids are the caller's, > 0). False when another program
    // holds it, the keyboard has no such key, or the connection is not open; nothing of it stays
    // grabbed then.
    bool grab (int id, const HotkeyCombination& combination);

    // Gives back every combination and closes the connection. Harmless when not open.
    void close();

    // Called with the id of a taken combination when it is pressed.
    std::function<void (int id)> onPress;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;

    JUCE_DECLARE_NON_COPYABLE (SystemHotkeys)
};

} // namespace spoolbox
