#include "platform/SystemHotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <array>
#include <juce_events/juce_events.h>
#include <vector>

namespace spoolbox
{

namespace
{

// XSetErrorHandler is process-wide: ours is set only around our own grabs, and errors of other
// connections (JUCE's own) go on to the handler that was there before.
Display* trappedDisplay = nullptr;
bool trappedError = false;
XErrorHandler previousHandler = nullptr;

int trapError (Display* display, XErrorEvent* event)
{
    if (display == trappedDisplay)
    {
        trappedError = true;
        return 0;
    }
    return previousHandler != nullptr ? previousHandler (display, event) : 0;
}

class ErrorTrap
{
public:
    explicit ErrorTrap (Display* display)
    {
        trappedDisplay = display;
        trappedError = false;
        previousHandler = XSetErrorHandler (trapError);
    }

    ~ErrorTrap()
    {
        XSetErrorHandler (previousHandler);
        previousHandler = nullptr;
        trappedDisplay = nullptr;
    }

    // Waits until the server has answered every request so far; true when one of them failed.
    bool failed (Display* display)
    {
        XSync (display, False);
        return trappedError;
    }

    JUCE_DECLARE_NON_COPYABLE (ErrorTrap)
};

bool isWaylandSession()
{
    return juce::SystemStats::getEnvironmentVariable ("WAYLAND_DISPLAY", {}).isNotEmpty() ||
           juce::SystemStats::getEnvironmentVariable ("XDG_SESSION_TYPE", {}).equalsIgnoreCase ("wayland");
}

} // namespace

struct SystemHotkeys::Connection
{
    struct Grab
    {
        int id = 0;
        HotkeyCombination combination;
        KeyCode keycode = 0;
        unsigned int modifiers = 0;
        bool down = false;
    };

    Connection (SystemHotkeys& ownerToUse, Display* displayToUse) : owner (ownerToUse), display (displayToUse)
    {
        root = DefaultRootWindow (display);
        Bool supported = False;
        XkbSetDetectableAutoRepeat (display, True, &supported);
        readModifiers();
        // The event loop may still call this after the connection closed, in the same round as the
        // message that closed it: the token tells.
        std::weak_ptr<bool> token = alive;
        juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (display),
                                                  [this, token] (int)
                                                  {
                                                      if (auto stillAlive = token.lock();
                                                          stillAlive != nullptr && *stillAlive)
                                                          drain();
                                                  });
    }

    ~Connection()
    {
        *alive = false;
        juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));
        for (auto& grab : grabs)
            ungrab (grab.keycode, grab.modifiers);
        XSync (display, False);
        XCloseDisplay (display);
    }

    // Alt's and Num Lock's modifier bits, which differ between keymaps.
    void readModifiers()
    {
        altMask = Mod1Mask;
        numLockMask = Mod2Mask;
        XModifierKeymap* map = XGetModifierMapping (display);
        if (map == nullptr)
            return;
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int k = 0; k < map->max_keypermod; ++k)
            {
                const KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
                if (code == 0)
                    continue;
                const KeySym sym = XkbKeycodeToKeysym (display, code, 0, 0);
                if (sym == XK_Num_Lock)
                    numLockMask = 1u << modifier;
                else if (sym == XK_Alt_L || sym == XK_Alt_R)
                    altMask = 1u << modifier;
            }
        XFreeModifiermap (map);
    }

    unsigned int modifiersOf (const HotkeyCombination& combination) const
    {
        return (combination.control ? (unsigned int) ControlMask : 0u) |
               (combination.shift ? (unsigned int) ShiftMask : 0u) | (combination.alt ? altMask : 0u);
    }

    KeyCode keycodeOf (const HotkeyCombination& combination) const
    {
        const KeySym sym = XStringToKeysym (combination.key.toRawUTF8());
        return sym == NoSymbol ? (KeyCode) 0 : XKeysymToKeycode (display, sym);
    }

    // The four variants: plain, with Caps Lock, with Num Lock, with both.
    std::array<unsigned int, 4> variants (unsigned int modifiers) const
    {
        return { modifiers, modifiers | LockMask, modifiers | numLockMask, modifiers | LockMask | numLockMask };
    }

    bool grabAll (KeyCode keycode, unsigned int modifiers)
    {
        if (keycode == 0)
            return false;
        bool failed = false;
        {
            ErrorTrap trap (display);
            for (auto variant : variants (modifiers))
                XGrabKey (display, keycode, variant, root, False, GrabModeAsync, GrabModeAsync);
            failed = trap.failed (display);
        }
        if (failed)
        {
            // Another program holds at least one variant: give back ours (an ungrab releases only
            // what this connection grabbed).
            ungrab (keycode, modifiers);
            XSync (display, False);
        }
        drainLater(); // XSync may have queued events without the descriptor waking us
        return ! failed;
    }

    void ungrab (KeyCode keycode, unsigned int modifiers)
    {
        if (keycode == 0)
            return;
        ErrorTrap trap (display);
        for (auto variant : variants (modifiers))
            XUngrabKey (display, keycode, variant, root);
        trap.failed (display);
    }

    // After a keymap change the combinations move to their new keycodes, where those changed; a
    // combination that stays where it was keeps its grab (and whether it is held down).
    void regrab()
    {
        readModifiers();
        for (auto& grab : grabs)
        {
            const auto modifiers = modifiersOf (grab.combination);
            const auto keycode = keycodeOf (grab.combination);
            if (keycode == grab.keycode && modifiers == grab.modifiers)
                continue;
            ungrab (grab.keycode, grab.modifiers);
            grab.modifiers = modifiers;
            grab.keycode = grabAll (keycode, modifiers) ? keycode : (KeyCode) 0;
            grab.down = false;
        }
    }

    void drainLater()
    {
        std::weak_ptr<bool> token = alive;
        juce::MessageManager::callAsync (
            [this, token]
            {
                if (auto stillAlive = token.lock(); stillAlive != nullptr && *stillAlive)
                    drain();
            });
    }

    void drain()
    {
        std::vector<int> pressed;
        bool mappingChanged = false;
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            if (event.type == KeyPress)
            {
                const unsigned int relevant =
                    ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
                const unsigned int state = event.xkey.state & relevant & ~numLockMask;
                for (auto& grab : grabs)
                    if (grab.keycode != 0 && grab.keycode == event.xkey.keycode && grab.modifiers == state)
                    {
                        if (! grab.down)
                            pressed.push_back (grab.id);
                        grab.down = true;
                    }
            }
            else if (event.type == KeyRelease)
            {
                // Matched on the keycode alone: the modifiers may be let go first.
                for (auto& grab : grabs)
                    if (grab.keycode == event.xkey.keycode)
                        grab.down = false;
            }
            else if (event.type == MappingNotify)
            {
                XRefreshKeyboardMapping (&event.xmapping);
                if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier)
                    mappingChanged = true;
            }
        }
        if (mappingChanged)
            regrab();

        // Each press is delivered from the message queue, outside this connection's own code: the
        // callback may close the connection, or destroy its owner.
        for (int id : pressed)
        {
            std::weak_ptr<bool> token = alive;
            juce::MessageManager::callAsync (
                [this, token, id]
                {
                    auto stillAlive = token.lock();
                    if (stillAlive == nullptr || ! *stillAlive)
                        return;
                    if (auto callback = owner.onPress; callback != nullptr)
                        callback (id);
                });
        }
    }

    SystemHotkeys& owner;
    Display* display = nullptr;
    Window root = 0;
    unsigned int altMask = Mod1Mask;
    unsigned int numLockMask = Mod2Mask;
    std::vector<Grab> grabs;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

SystemHotkeys::SystemHotkeys() = default;

SystemHotkeys::~SystemHotkeys()
{
    close();
}

juce::String SystemHotkeys::open()
{
    if (connection != nullptr)
        return {};
    if (isWaylandSession())
        return "a Wayland session";
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return "no X11 display";
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return "no X11 display";
    connection = std::make_unique<Connection> (*this, display);
    return {};
}

bool SystemHotkeys::isOpen() const noexcept
{
    return connection != nullptr;
}

bool SystemHotkeys::grab (int id, const HotkeyCombination& combination)
{
    if (connection == nullptr)
        return false;
    Connection::Grab grab;
    grab.id = id;
    grab.combination = combination;
    grab.modifiers = connection->modifiersOf (combination);
    grab.keycode = connection->keycodeOf (combination);
    if (! connection->grabAll (grab.keycode, grab.modifiers))
        return false;
    connection->grabs.push_back (grab);
    return true;
}

void SystemHotkeys::close()
{
    connection = nullptr;
}

} // namespace spoolbox
