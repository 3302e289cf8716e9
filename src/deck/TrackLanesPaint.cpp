/*
 * Draws what the lanes view shows outside its child components: paint lays the panel, time ruler
 * and track count beneath the children, and paintOverChildren puts the feedback for a drag on top
 * of them. Both passes share the same layout values, and both read the track count through
 * polled::tape. Neither assigns a member, so whatever moves the ghost, dropRow or rowScroll has to
 * ask for the repaint itself.
 */
#include "SessionReads.h"
#include "TrackLanes.h"
#include "look/Drawing.h"
#include "look/Fonts.h"
#include "look/Skin.h"

namespace spoolbox::ui
{

void TrackLanes::paint (juce::Graphics& g)
{
    const auto& skin = currentSkin();
    const auto b = getLocalBounds().toFloat();
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    // withY moves the rectangle without shrinking it, so this shadow reaches 2 pixels below the
    // panel that covers it.
    g.fillRoundedRectangle (b.withY (2.0f), 9.0f);
    g.setGradientFill (
        juce::ColourGradient::vertical (juce::Colour (0xff262626), b.getY(), juce::Colour (0xff0c0c0c), b.getBottom()));
    g.fillRoundedRectangle (b, 9.0f);
    g.setColour (skin.screen);
    g.fillRoundedRectangle (b.reduced ((float) margin), 4.0f);

    const auto ruler = rulerArea().toFloat();
    // The ruler begins at laneLeft, beside the header column, so its times line up with the lanes.
    // The max keeps its width from going negative in a view narrower than the headers.
    WaveformView::paintTimeRuler (g,
                                  { (float) laneLeft(), ruler.getY(),
                                    std::max (0.0f, ruler.getWidth() - (float) headerWidth), ruler.getHeight() },
                                  session, zoom, (float) laneLeft());

    const juce::Rectangle<float> corner (ruler.getX(), ruler.getY(), (float) headerWidth, ruler.getHeight());
    g.setColour (juce::Colour (0xff0d0b09));
    g.fillRect (corner);
    const int tracks = (int) polled::tape (session).tracks.size();
    g.setColour (skin.wave.withAlpha (0.55f));
    g.setFont (uiFont (10.5f, juce::Font::bold));
    drawTextIfVisible (g, juce::String (tracks) + (tracks == 1 ? " TRACK" : " TRACKS"),
                       { ruler.getX() + 10.0f, ruler.getY(), 150.0f, ruler.getHeight() },
                       juce::Justification::centredLeft);
    drawEngravedOutline (g, b, 9.0f);
}

void TrackLanes::paintOverChildren (juce::Graphics& g)
{
    const auto& skin = currentSkin();
    const auto rows = rowsArea();
    if (const auto ghostNow = ghost(); ! ghostNow.area.isEmpty())
    {
        juce::Graphics::ScopedSaveState state (g);
        // Leaving the header column out of the clip lets a ghost that is partly scrolled off to
        // the left pass under the track headers.
        g.reduceClipRegion (rows.getX() + headerWidth, rows.getY(), rows.getWidth() - headerWidth, rows.getHeight());
        const auto c = ghostNow.overlaps ? skin.red : skin.wave;
        const auto r = ghostNow.area;
        g.setColour (c.withAlpha (0.25f));
        g.fillRect (r);
        g.setColour (c);
        g.drawRect (r, 2.0f);
        g.setFont (uiFont (11.0f, juce::Font::bold));
        g.drawText (
            ghostNow.text,
            juce::Rectangle<float> (r.getX() + 8.0f, r.getY() + 3.0f, std::max (0.0f, r.getWidth() - 16.0f), 86.0f),
            juce::Justification::centredLeft, true);
    }
    // A negative dropRow means no drop is pending. With 3 tracks, rows 0 to 2 lie on tracks and
    // row 3 is the shorter add row below them.
    if (dropRow >= 0)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (rows);
        const bool onTrack = dropRow < (int) polled::tape (session).tracks.size();
        // The add row fits this sum too, because the rows above it are all rowHeight tall.
        const int top = rows.getY() + dropRow * rowHeight - rowScroll;
        const juce::Rectangle<float> r ((float) margin, (float) top, (float) std::max (0, getWidth() - 2 * margin),
                                        onTrack ? (float) rowHeight : (float) addRowHeight);
        g.setColour (skin.wave.withAlpha (0.15f));
        g.fillRect (r);
        g.setColour (skin.wave);
        g.drawRect (r, 2.0f);
        g.setFont (uiFont (12.0f, juce::Font::bold));
        g.drawText ("DROP AUDIO HERE - EXISTING TAKES ARE KEPT",
                    juce::Rectangle<float> (18.0f, (float) top + 2.0f, (float) std::max (0, getWidth() - 36),
                                            onTrack ? 88.0f : 26.0f),
                    juce::Justification::centred, false);
    }
}

} // namespace spoolbox::ui
