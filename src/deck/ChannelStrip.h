#pragma once

#include "GestureRule.h"
#include "MixDragOut.h"
#include "look/LampSwitch.h"
#include "look/MeterBar.h"
#include "look/SmallKey.h"
#include "look/TapeFader.h"
#include "look/TapeKnob.h"
#include "look/ToggleKey.h"
#include "model/TapeModel.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <utility>
#include <vector>

namespace spoolbox
{
class Session;
}

namespace spoolbox::ui
{

// The mixing column of the Advanced deck: the selected track's strip (EQ, compressor, pan, speed,
// level, mute, solo, PITCH + REVERB) or the master's (EQ, compressor, TAPE, level, two meters and
// the DRAG THE MIX grip). Every change goes to the Session inside an undo gesture; the deck's tick
// calls refresh, which reads the model, the meters and the gain reduction and repaints only what
// changed. The strip is laid out for designWidth x designHeight.
class ChannelStrip : public juce::Component
{
public:
    enum class Kind
    {
        track = 0,
        master = 1
    };

    static constexpr int designWidth = 180;
    static constexpr int designHeight = 766;

    ChannelStrip (Session& session, Kind kind);
    ~ChannelStrip() override;

    Session& session;
    const Kind kind;

    TapeKnob highKnob, midKnob, midFreqKnob, lowKnob;
    TapeKnob thresholdKnob, ratioKnob, attackKnob, releaseKnob;
    TapeKnob panKnob, speedKnob; // track strip
    TapeKnob tapeKnob;           // master strip
    std::vector<std::pair<TapeKnob*, juce::String>> knobCaptions;
    LampSwitch lowCutSwitch { "LOW CUT" };
    TapeFader levelFader;
    MeterBar meter;      // the track, or the master's left channel
    MeterBar meterRight; // master strip
    ToggleKey muteKey { "M", juce::Colour (0xFFF2B04A) };
    ToggleKey soloKey { "S", juce::Colour (0xFF6FE08A) };
    SmallKey fxKey { "PITCH + REVERB" };

    // The 700 ms rule; its active control is the one being turned, which refresh leaves alone.
    GestureRule gestures;
    float shownGainReduction = -1.0f;
    juce::String shownName;
    bool shownHasAudio = false;
    bool mixDragStarted = false;
    MixDragOut mixDrag;

    // Opens the pitch and reverb panel for a track at the key; tests put their own in.
    std::function<void (int track, juce::Component& anchor)> openFxPanel;

    bool isMaster() const noexcept { return kind == Kind::master; }
    // On every tick of the deck's timer, after the deck has taken the track meters.
    void refresh (double elapsedSeconds);

    void setUpKnob (TapeKnob& knob, std::function<double (double)> fromProportion,
                    std::function<double (double)> toProportion, double defaultValue,
                    std::function<juce::String (double)> textFor, std::function<void (double)> onChange,
                    bool centredArc);
    void gestureStep (juce::Component* control, bool starting);
    // Whether the control's gesture is under way (the user holds it).
    bool isTurning (const juce::Component& control) const noexcept
    {
        return gestures.activeControl() == static_cast<const void*> (&control);
    }

    // The track the strip edits: the selected one on the Advanced deck, else 0; -1 when the tape
    // has no such track.
    int editedTrack() const;
    void editTrackMix (const std::function<void (TrackMix&)>& edit);
    void editMasterMix (const std::function<void (MasterMix&)>& edit);
    void editEq (const std::function<void (EqSettings&)>& edit);
    void editComp (const std::function<void (CompSettings&)>& edit);
    EqSettings currentEq() const;
    CompSettings currentComp() const;

    // Where a knob's value is printed, and the DRAG THE MIX grip.
    static juce::Rectangle<int> readoutArea (const juce::Component& knob);
    juce::Rectangle<int> gripArea() const;
    static juce::Rectangle<int> gainReductionBand (int width) { return { 0, 404, width, 18 }; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void setUpKnobs();
    void setUpOtherControls();
    void setKnob (TapeKnob& knob, double value);
    void paintSection (juce::Graphics&, const juce::String& label, float y) const;
    void paintGainReduction (juce::Graphics&) const;
    void paintGrip (juce::Graphics&) const;

    JUCE_DECLARE_NON_COPYABLE (ChannelStrip)
};

} // namespace spoolbox::ui
