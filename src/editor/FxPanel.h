#pragma once

#include "FxPresets.h"
#include "deck/GestureRule.h"
#include "look/SmallKey.h"
#include "look/TapeKnob.h"

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox
{
class Session;
}

namespace spoolbox::ui
{

// Speed, pitch and a hall reverb for one track, with four built-in presets and the user's own.
// Every change is a new mix for the track inside an undo gesture, heard at once.
class FxPanel : public juce::Component
{
public:
    static constexpr int width = 420;
    static constexpr int height = 372;
    // MY PRESETS lists at most this many, and SAVE refuses a new name beyond it.
    static constexpr int maxPresets = 500;

    struct Preset
    {
        const char* name;
        float speed, mix, size, decay, preDelay, damping;
        const char* tooltip;
    };
    static const std::array<Preset, 4> builtInPresets;

    FxPanel (Session& session, int trackIndex);
    ~FxPanel() override;

    static juce::CallOutBox& launch (Session& session, int trackIndex, juce::Component& target);

    void applyPreset (const Preset& preset);
    void showMyPresets();
    void savePreset();
    void refreshKnobs();
    // MY PRESETS' menu for the stored presets against the track's mix (ids: preset i is i + 1,
    // deleting it 2000 + i; 1000 is the note shown while there are none).
    static juce::PopupMenu myPresetsMenu (const std::vector<UserFxPreset>& presets, const TrackMix& current);
    // What a menu result does; false when it was ignored.
    bool chooseMyPreset (int result, const std::vector<UserFxPreset>& presets);

    TapeKnob speed, reverb, size, decay, preDelay, damping, widthKnob, pitch;
    juce::ToggleButton keepTiming { "Keep timing" };
    std::array<SmallKey, 4> presetKeys { SmallKey ("OFF"), SmallKey ("SUBTLE"), SmallKey ("CLASSIC"),
                                         SmallKey ("HEAVY") };
    SmallKey myPresetsKey { "MY PRESETS" }, saveKey { "SAVE" };
    juce::TextEditor nameBox;
    GestureRule gestures;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void setUpKnob (TapeKnob& knob, std::function<double (double)> fromProportion,
                    std::function<double (double)> toProportion, double defaultValue,
                    std::function<juce::String (double)> textFor, std::function<void (TrackMix&, double)> edit);
    void editMix (const std::function<void (TrackMix&)>& edit);
    const Track* track() const;

    Session& session;
    const int trackIndex;
    std::vector<std::pair<TapeKnob*, const char*>> captions;

    JUCE_DECLARE_NON_COPYABLE (FxPanel)
};

} // namespace spoolbox::ui
