#pragma once

#include "ChannelStrip.h"
#include "DeckBase.h"
#include "TrackLanes.h"

namespace spoolbox::ui
{

// The multitrack face: the shared deck on a 1500 x 846 design area with the track lanes, a strip
// for the selected track and one for the master, the HIDE EFFECTS, HIDE MASTER, SPLIT and
// SCISSORS keys, and its own labels and name plate.
class AdvancedDeck : public DeckBase
{
public:
    explicit AdvancedDeck (Session& session);

    SmallKey effectsKey { "HIDE EFFECTS" }, masterKey { "HIDE MASTER" }, splitKey { "SPLIT (S)" },
        scissorsKey { "SCISSORS" };
    bool showTrackEffects = true, showMasterStrip = true;
    TrackLanes lanes;
    ChannelStrip trackStrip, masterStrip;

    void resized() override;
    void refresh (double elapsedSeconds) override;
    void zoomBy (double factor) override;
    void zoomToFit() override;
    void paintFaceLabels (juce::Graphics&) override;

    // The click actions of HIDE EFFECTS and HIDE MASTER: flip the flag, keep it in the settings
    // and lay the face out again. Only the view goes; the processing stays.
    void toggleTrackEffects();
    void toggleMasterStrip();

    // The lanes' width with no, one or two strips shown: 1432, 1236 or 1044.
    static int lanesWidth (int shownStrips);

protected:
    double reelLengthSamples (bool recording) const override;
    double counterDurationSeconds (bool recording, double reelLength) const override;

private:
    void setCaption (SmallKey& key, const juce::String& caption);
};

} // namespace spoolbox::ui
