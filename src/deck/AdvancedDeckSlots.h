#pragma once

// The views the Advanced deck places besides the shared face: the track lanes and the two
// channel strips. The deck names them only through DeckLanes and DeckStrip and makes exactly the
// calls declared here, so that the full views take the stand-ins' place by changing the two
// aliases at the end of this file.

#include "TrackLanes.h"
#include "look/Skin.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox
{
class Session;
}

namespace spoolbox::ui
{

// A plain dark panel where a view will sit.
class PlainSlot : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        const auto r = getLocalBounds().toFloat().reduced (0.5f);
        g.setColour (juce::Colour (0xff0e0d0c));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (currentSkin().wave.withAlpha (0.35f));
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
    }
};

// The track lanes: ruler, track headers and clip lanes.
class LanesStandIn : public PlainSlot
{
public:
    explicit LanesStandIn (Session&) {}

    void refresh (double /*elapsedSeconds*/) {}
    void zoomBy (double /*factor*/, double /*anchorX*/ = -1.0) {}
    void zoomToFit() {}
};

// A channel strip: the selected track's, or the master's.
class StripStandIn : public PlainSlot
{
public:
    StripStandIn (Session&, bool isMaster) : master (isMaster) {}

    void refresh (double /*elapsedSeconds*/) {}

    const bool master;
};

using DeckLanes = TrackLanes;
using DeckStrip = StripStandIn;

} // namespace spoolbox::ui
