/*
 * Takes three system-wide keys through SystemHotkeys and passes their presses to one callback.
 * start opens SystemHotkeys, installs the press handler and then goes through the key table; the
 * row's id given to grab comes back with the press and becomes the Key. stop undoes all of it, and
 * both start and the destructor go through it. The two static strings are shared by all instances,
 * so the latest start or stop decides what they say.
 */
#include "GlobalHotkeys.h"

#include "platform/SystemHotkeys.h"

namespace spoolbox::ui
{

namespace
{

// The texts are only reported and the keys only grabbed. Nothing compares them, so a text and its
// key must be changed together.
struct KeyRow
{
    GlobalHotkeys::Key id;
    const char* name;
    const char* firstText;
    const char* firstKey;
    const char* fallbackText;
    const char* fallbackKey;
};

// Ctrl+Alt+F9 to F11 switch virtual terminals on an X11 desktop, so the fallbacks keep Shift.
constexpr KeyRow keyTable[] = {
    { GlobalHotkeys::rec, "REC", "Ctrl+Alt+Shift+R", "r", "Ctrl+Alt+Shift+F9", "F9" },
    { GlobalHotkeys::pause, "PAUSE", "Ctrl+Alt+Shift+P", "p", "Ctrl+Alt+Shift+F10", "F10" },
    { GlobalHotkeys::mark, "MARK", "Ctrl+Alt+Shift+M", "m", "Ctrl+Alt+Shift+F11", "F11" },
};

HotkeyCombination combination (const char* key)
{
    HotkeyCombination result;
    result.key = key;
    result.control = result.alt = result.shift = true;
    return result;
}

} // namespace

juce::String GlobalHotkeys::registeredKeys;
juce::String GlobalHotkeys::noneTakenBecause;

GlobalHotkeys::GlobalHotkeys() = default;

GlobalHotkeys::~GlobalHotkeys()
{
    stop();
}

juce::String GlobalHotkeys::start (std::function<void (Key)> callback)
{
    stop();
    running = true;
    onKey = std::move (callback);
    keys = std::make_unique<SystemHotkeys>();
    reason = keys->open();
    if (reason.isNotEmpty())
    {
        keys = nullptr;
        noneTakenBecause = reason;
        return "REC, PAUSE and MARK";
    }
    keys->onPress = [this] (int id)
    {
        // A copy: the callback may stop the keys, which drops onKey.
        if (auto handler = onKey; handler != nullptr && id >= rec && id <= mark)
            handler (static_cast<Key> (id));
    };

    juce::StringArray taken, failed;
    // With Ctrl+Alt+Shift+P held elsewhere, PAUSE is reported as "PAUSE Ctrl+Alt+Shift+F10"; only
    // when F10 is refused too does its name go into failed.
    for (const auto& row : keyTable)
    {
        if (keys->grab (row.id, combination (row.firstKey)))
            taken.add (juce::String (row.name) + " " + row.firstText);
        else if (keys->grab (row.id, combination (row.fallbackKey)))
            taken.add (juce::String (row.name) + " " + row.fallbackText);
        else
            failed.add (row.name);
    }
    registeredKeys = taken.joinIntoString (", ");
    // reason stays empty in this case, since the desktop does offer keys.
    if (taken.isEmpty())
        noneTakenBecause = "other programs hold them";
    return failed.joinIntoString (", ");
}

void GlobalHotkeys::stop()
{
    // Goes before onKey, so that no press can arrive once the callback is dropped.
    keys = nullptr;
    onKey = nullptr;
    reason.clear();
    running = false;
    registeredKeys.clear();
    noneTakenBecause.clear();
}

bool GlobalHotkeys::isRunning() const noexcept
{
    return running;
}

juce::String GlobalHotkeys::unavailableReason() const
{
    return reason;
}

} // namespace spoolbox::ui
