/*
 * Draws what can be edited on a waveform: volume regions, the gain line with its shaded fades, the
 * drag handles, the selection's own handles and the album dividers. Two kinds of sample position
 * meet here: trims, fades and regions are edited samples and go through editedToX, while the
 * highlight and the dividers are timeline samples and go through timelineToX. Handle positions
 * come from the view's handlePosition, which hit testing uses too, so a change there moves a
 * handle both on screen and under the mouse.
 */
#include "editor/SessionReads.h"
#include "editor/WaveformPainter.h"
#include "editor/WaveformText.h"
#include "look/Drawing.h"
#include "look/Fonts.h"

#include <cmath>

namespace spoolbox::ui
{

using juce::Colour;
namespace Colours = juce::Colours;

namespace
{
const Colour gold (0xfff7d58f);
const Colour mint (0xff8ff0c8);
} // namespace

// ---------------------------------------------------------------------------------------------
// Volume regions, fades and the gain line

void WaveformView::Painter::paintVolumeRegions()
{
    g.setFont (uiFont (10.0f, juce::Font::bold));
    for (const auto& region : edit.volumeRegions)
    {
        // Limiting both ends to the wave area also finds regions out of sight: with W from 0 to
        // 800, a region at 900 to 1000 gives x1 900 and x2 800 and is skipped.
        const auto x1 = (float) std::max (view.editedToX ((double) region.from), (double) W.getX());
        const auto x2 = (float) std::min (view.editedToX ((double) region.to), (double) W.getRight());
        if (x2 <= x1 || W.getHeight() <= 0.0f)
            continue;
        const Colour base (region.db > 0.0f ? 0xffffc46b : 0xff8ab8ff);
        g.setColour (base.withAlpha (0.08f));
        g.fillRect (juce::Rectangle<float> (x1, W.getY(), x2 - x1, W.getHeight()));
        g.setColour (base.withAlpha (0.55f));
        g.drawHorizontalLine ((int) (W.getBottom() - 2.0f), x1, x2);
        drawTextIfVisible (g, formatGainDb (region.db), { x1 + 3.0f, W.getBottom() - 16.0f, 70.0f, 12.0f },
                           juce::Justification::centredLeft);
    }
}

// Turns a pixel into an edited sample, then the gain there into a height. With W.getBottom() at
// 110 and a height of 100, a gain of 0.5 gives y 60; gains above 1 are drawn at the top edge.
float WaveformView::Painter::gainCurveY (float x) const
{
    auto e = (juce::int64) std::floor (toEdited (view.xToTimeline (x)));
    // trimOut is exclusive, so the last sample that can be asked for is trimOut - 1.
    e = holdTo (e, edit.trimIn, edit.trimOut - 1);
    return W.getBottom() - W.getHeight() * std::min (edit.gainAt (e), 1.0f);
}

void WaveformView::Painter::paintGainLine()
{
    // The curve needs a gain lookup every 1.5 px, so it is built just for the part being
    // repainted, which is often a narrow strip. The 3 px margin puts the ends of the path outside
    // that strip, where they don't show.
    const auto clipBox = g.getClipBounds().toFloat();
    const float left = std::max ({ W.getX(), (float) view.editedToX ((double) edit.trimIn), clipBox.getX() - 3.0f });
    const float right =
        std::min ({ W.getRight(), (float) view.editedToX ((double) edit.trimOut), clipBox.getRight() + 3.0f });
    if (right <= left)
        return;

    // Darkens the area between the top edge and the gain line from one edited position to another.
    // The path starts at the top, follows the curve and closes along the top again.
    const auto shade = [&] (double fromEdited, double toEdited)
    {
        const float x0 = std::max ((float) view.editedToX (fromEdited), left);
        const float x1 = std::min ((float) view.editedToX (toEdited), right);
        if (x1 <= x0)
            return;
        juce::Path p;
        p.startNewSubPath (x0, W.getY());
        for (float x = x0; x < x1; x += 1.5f)
            p.lineTo (x, gainCurveY (x));
        // Sampled just short of x1, as x1 itself already belongs to what follows the range.
        p.lineTo (x1, gainCurveY (x1 - 0.01f));
        p.lineTo (x1, W.getY());
        p.closeSubPath();
        g.setColour (Colours::black.withAlpha (0.32f));
        g.fillPath (p);
    };
    const auto in = edit.trimIn, out = edit.trimOut;
    // A negative origin means that the fade is measured from the trim point. With trimIn 1000 and
    // fadeIn 500 the shade ends at 1500; with an origin of 200 the fade ends at 700, which is held
    // to 1000, so nothing is left to shade.
    if (edit.fadeIn > 0)
        shade ((double) in, (double) holdTo ((edit.fadeInOrigin < 0 ? in : edit.fadeInOrigin) + edit.fadeIn, in, out));
    if (edit.fadeOut > 0)
        shade ((double) holdTo ((edit.fadeOutOrigin < 0 ? out : edit.fadeOutOrigin) - edit.fadeOut, in, out),
               (double) out);

    juce::Path line;
    line.startNewSubPath (left, gainCurveY (left));
    for (float x = left + 1.5f; x < right; x += 1.5f)
        line.lineTo (x, gainCurveY (x));
    line.lineTo (right, gainCurveY (right - 0.01f));
    // In the advanced mode a clip other than the edited one gets a fainter line; outside that mode
    // the line has full strength.
    const bool editedLook = edited || ! reads::advanced (session);
    g.setColour (skin.cream.withAlpha (editedLook ? 0.85f : 0.45f));
    g.strokePath (line, juce::PathStrokeType (1.4f));
}

// ---------------------------------------------------------------------------------------------
// Handles

void WaveformView::Painter::paintHandles()
{
    // While a handle is pressed, it alone lights up, even if the mouse passes over another one.
    const auto hot = [this] (Target t)
    { return view.pressedTarget == t || (view.pressedTarget == Target::none && view.hoveredTarget == t); };
    for (auto t : { Target::pitchHandle, Target::gainHandle, Target::fadeInHandle, Target::fadeOutHandle })
    {
        const auto p = view.handlePosition (t);
        // The 10 px margin exceeds the largest half width, 6.5 px when hot, so a handle is dropped
        // once none of it can show.
        if (p.x < W.getX() - 10.0f || p.x > W.getRight() + 10.0f)
            continue;
        const float grow = hot (t) ? 1.5f : 0.0f;
        const juce::Rectangle<float> r (p.x - 5.0f - grow, p.y - 5.0f - grow, 10.0f + 2 * grow, 10.0f + 2 * grow);
        if (t == Target::pitchHandle)
        {
            g.setColour (Colour (0xff72d8ed));
            g.fillEllipse (r);
            g.setColour (Colours::black);
            g.setFont (uiFont (9.0f, juce::Font::bold));
            drawTextIfVisible (g, "P", r, juce::Justification::centred);
            continue;
        }
        juce::Path shape;
        if (t == Target::gainHandle)
        {
            shape.startNewSubPath (r.getCentreX(), r.getY());
            shape.lineTo (r.getRight(), r.getCentreY());
            shape.lineTo (r.getCentreX(), r.getBottom());
            shape.lineTo (r.getX(), r.getCentreY());
            shape.closeSubPath();
        }
        else
        {
            shape.addRectangle (r);
        }
        g.setColour (Colours::black.withAlpha (0.6f));
        g.fillPath (shape, juce::AffineTransform::translation (1.0f, 1.0f));
        g.setColour (hot (t) ? skin.wave : skin.cream);
        g.fillPath (shape);
        g.setColour (Colours::black.withAlpha (0.7f));
        g.strokePath (shape, juce::PathStrokeType (1.0f));
    }

    for (auto t : { Target::trimStartHandle, Target::trimEndHandle })
    {
        const auto x = view.handlePosition (t).x;
        if (x < W.getX() - 8.0f || x > W.getRight() + 8.0f)
            continue;
        const float h = std::min (0.4f * W.getHeight(), 28.0f);
        const float d = t == Target::trimStartHandle ? 1.0f : -1.0f;
        juce::Path bracket;
        bracket.startNewSubPath (x + 7.0f * d, W.getBottom() - h);
        bracket.lineTo (x, W.getBottom() - h);
        bracket.lineTo (x, W.getBottom() - 2.0f);
        bracket.lineTo (x + 7.0f * d, W.getBottom() - 2.0f);
        g.setColour (Colours::black.withAlpha (0.6f));
        g.strokePath (bracket, juce::PathStrokeType (4.5f), juce::AffineTransform::translation (1.0f, 1.0f));
        g.setColour (hot (t) ? skin.wave : skin.cream);
        g.strokePath (bracket, juce::PathStrokeType (hot (t) ? 3.5f : 2.5f));
    }

    if (reads::hasHighlight (session))
        paintSelectionHandles();
}

void WaveformView::Painter::paintSelectionHandles()
{
    const auto active = [this] (Target t) { return view.pressedTarget == t || view.hoveredTarget == t; };
    for (auto t : { Target::selectionStartEdge, Target::selectionEndEdge })
    {
        const auto p = view.handlePosition (t);
        g.setColour (active (t) ? skin.wave : skin.cream);
        g.fillRoundedRectangle (p.x - 3.0f, p.y - 10.0f, 6.0f, 20.0f, 2.0f);
    }

    const auto h = reads::highlight (session);
    const auto volume = session.selectionVolume();
    const float from = std::max ((float) view.timelineToX ((double) h.first), W.getX());
    const float to = std::min ((float) view.timelineToX ((double) h.second), W.getRight());
    if (to > from)
    {
        juce::Path curve;
        for (float x = from; x <= to; x += 1.0f)
        {
            // The curve runs between 22 px above the bottom, for silence, and 36 px below the top,
            // for a gain of 1 or more. In a wave area from 0 to 158, a gain of 0.5 is drawn at y
            // 86.
            const auto y =
                (W.getBottom() - 22.0f) -
                (W.getHeight() - 58.0f) * std::min (volume.gainAt (std::llround (view.xToTimeline (x))), 1.0f);
            if (x == from)
                curve.startNewSubPath (x, y);
            else
                curve.lineTo (x, y);
        }
        g.setColour (gold);
        g.strokePath (curve, juce::PathStrokeType (1.4f));
    }
    g.setColour (gold);
    for (auto t : { Target::selectionFadeInHandle, Target::selectionFadeOutHandle })
    {
        const auto p = view.handlePosition (t);
        g.fillRect (juce::Rectangle<float> (p.x - 4.0f, p.y - 4.0f, 8.0f, 8.0f));
    }

    const auto t = Target::selectionVolumeHandle;
    const bool hot = view.pressedTarget == t || (view.pressedTarget == Target::none && view.hoveredTarget == t);
    const float grow = hot ? 1.5f : 0.0f;
    // Just x is taken from the view. The circle's centre, 12 px above the bottom, matches the 20
    // px box that hitTestTarget checks, so the two must be moved together.
    const float cx = view.handlePosition (t).x;
    const juce::Rectangle<float> circle (cx - 7.0f - grow, W.getBottom() - 19.0f - grow, 14.0f + 2 * grow,
                                         14.0f + 2 * grow);
    g.setColour (Colours::black.withAlpha (0.6f));
    g.fillEllipse (circle.translated (1.0f, 1.0f));
    g.setColour (hot ? skin.wave : gold);
    g.fillEllipse (circle);
    g.setColour (Colours::black.withAlpha (0.8f));
    g.drawEllipse (circle, 1.0f);
    g.setColour (Colours::black);
    const auto c = circle.getCentre();
    g.fillRect (juce::Rectangle<float> (c.x - 3.5f, c.y - 0.6f, 7.0f, 1.2f));
    g.fillRect (juce::Rectangle<float> (c.x - 0.6f, c.y - 3.5f, 1.2f, 3.0f));
}

// ---------------------------------------------------------------------------------------------
// Album dividers

juce::Rectangle<float> WaveformView::Painter::clearOfFadeHandles (juce::Rectangle<float> label) const
{
    // Each fade edge is tested against the label as the previous one left it. For a label from 100
    // to 200 and edges at 110 and 170, the first moves the left side to 118 and the second the
    // right side to 162, so 44 px stay. With the second at 165 the right side becomes 157, and 39
    // px are too few.
    for (const auto e : { edit.trimIn + edit.fadeIn, edit.trimOut - edit.fadeOut })
    {
        const auto x = (float) view.editedToX ((double) e);
        if (x >= label.getX() - 8.0f && x < label.getX() + 30.0f)
            label.setLeft (std::min (x + 8.0f, label.getRight()));
        else if (x >= label.getX() + 30.0f && x < label.getRight() + 8.0f)
            label.setRight (std::max (x - 8.0f, label.getX()));
    }
    return label.getWidth() < 40.0f ? juce::Rectangle<float>() : label;
}

// The first song starts at trimIn and has no divider, so its number and name are drawn on their
// own before the loop over the dividers. A song's number and its name come from different indices:
// with indices 0, 2 the divider at index 1 starts song index 1, shows 2 on its flag and takes its
// name from entry 2 of songs.
void WaveformView::Painter::paintDividers()
{
    const auto& dividers = reads::dividers (session);
    if (dividers.empty())
        return;
    // Read once per paint: the song list carries every cover's bytes.
    const auto indices = session.songNameIndices();
    const auto songs = session.songNames();
    const auto font = uiFont (10.0f, juce::Font::bold);
    g.setFont (font);
    const auto xOf = [this, &dividers] (size_t i) { return (float) view.timelineToX ((double) dividers[i]); };
    const auto drawName = [this] (const juce::String& name, juce::Rectangle<float> area)
    {
        if (name.isEmpty() || area.getWidth() <= 40.0f)
            return;
        const auto label = clearOfFadeHandles (area);
        if (! label.isEmpty())
            drawTextIfVisible (g, name, label, juce::Justification::centredLeft);
    };

    const float xs = (float) view.editedToX ((double) edit.trimIn);
    if (xs >= W.getX() - 30.0f && xs <= W.getRight())
    {
        g.setColour (mint.withAlpha (0.7f));
        drawTextIfVisible (g, "1", { xs + 4.0f, W.getY() + 3.0f, 14.0f, 22.0f }, juce::Justification::centredLeft);
        float end = W.getRight();
        // The first song's name may run up to the first divider that starts a song; dividers that
        // start none don't limit it.
        for (size_t i = 0; i < dividers.size(); ++i)
            if (songIndexForDivider (indices, (int) i) > 0)
            {
                end = xOf (i);
                break;
            }
        const float available = end - xs - 24.0f;
        if (available > 40.0f)
            drawName (songName (songs, indices.empty() ? 0 : indices[0]),
                      { xs + 16.0f, W.getY() + 3.0f, std::min (available, 260.0f), 14.0f });
    }

    const bool dividerActive = view.pressedTarget == Target::albumDivider ||
                               (view.pressedTarget == Target::none && view.hoveredTarget == Target::albumDivider);
    for (size_t i = 0; i < dividers.size(); ++i)
    {
        const float x = xOf (i);
        if (x < W.getX() - 30.0f || x > W.getRight() + 4.0f)
            continue;
        const bool hot = (int) i == view.hoverDivider && dividerActive;
        const int song = songIndexForDivider (indices, (int) i);
        // This divider starts no song, so it gets a thin, faint line without flag or name.
        if (song < 0)
        {
            g.setColour (mint.withAlpha (hot ? 0.6f : 0.25f));
            g.fillRect (juce::Rectangle<float> (x - 0.5f, W.getY(), 1.0f, W.getHeight()));
            continue;
        }
        g.setColour (hot ? skin.wave : mint.withAlpha (0.85f));
        g.fillRect (juce::Rectangle<float> (x - 1.0f, W.getY(), 2.0f, W.getHeight()));
        // dividerAt accepts the mouse from x - 4 to x + 26, which covers this 24 px flag.
        const juce::Rectangle<float> flag (x, W.getY() + 2.0f, 24.0f, 15.0f);
        g.fillRoundedRectangle (flag, 3.0f);
        g.setColour (Colours::black.withAlpha (0.85f));
        drawTextIfVisible (g, juce::String (song + 1), flag, juce::Justification::centred);
        const float end = i + 1 < dividers.size() ? xOf (i + 1) : W.getRight();
        g.setColour (mint.withAlpha (0.85f));
        drawName (songName (songs, (int) i + 1),
                  { x + 28.0f, W.getY() + 2.0f, std::min (end - (x + 24.0f) - 8.0f, 260.0f), 15.0f });
    }
}

} // namespace spoolbox::ui
