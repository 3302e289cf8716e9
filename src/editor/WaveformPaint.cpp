/*
 * Draws the waveform view and its time ruler. Each paint builds a Painter that fetches the edit,
 * take and clip once and then lays down its layers from back to front. Positions run from pixel to
 * timeline sample to edited sample, and channelPeaks maps the last of these through the segments
 * to samples of the take. The order matters: paint sets the scale before paintWaveform, which
 * fills the segment starts, the edited length and the choice of peak reader that the channel
 * drawing relies on. While the track is being recorded, the layers that show edits are left out.
 */
#include "editor/SessionReads.h"
#include "editor/WaveformPainter.h"
#include "editor/WaveformText.h"
#include "look/Drawing.h"
#include "look/Fonts.h"
#include "look/Skin.h"
#include "model/TimeText.h"

#include <cmath>

namespace spoolbox::ui
{

using juce::Colour;
namespace Colours = juce::Colours;

void WaveformView::paint (juce::Graphics& g)
{
    Painter (*this, g).paint();
}

WaveformView::Painter::Painter (WaveformView& v, juce::Graphics& graphics)
    : view (v), g (graphics), session (v.session), skin (currentSkin()), W (v.waveArea()), edit (v.viewEdit()),
      take (v.viewTake()), clip (v.viewClip()), edited (v.isEditedClip()), recorded (v.trackBeingRecorded())
{
}

void WaveformView::Painter::paint()
{
    // Restores the clip region at the end, so the reductions below don't outlast this paint.
    juce::Graphics::ScopedSaveState whole (g);
    const auto b = view.getLocalBounds().toFloat();
    // An index outside the tape gives a null track, which then counts as a row that is not shared.
    const auto& tape = reads::tape (session);
    const Track* track = view.trackIndex >= 0 && view.trackIndex < (int) tape.tracks.size()
                             ? &tape.tracks[(size_t) view.trackIndex]
                             : nullptr;
    const bool sharedRow = track != nullptr && track->firstClip.take != nullptr && track->clipCount() > 1;
    // The background fills the component's whole bounds, so in a lane that can hold more than this
    // clip the drawing is first confined to the clip's own area.
    if (view.laneMode && (view.clipIndex != 0 || sharedRow || edit.fadeInOrigin >= 0 || edit.fadeOutOrigin >= 0))
        g.reduceClipRegion (view.clipArea().getSmallestIntegerContainer());

    paintBackground (b);

    if (take != nullptr && take->frames() >= 1)
    {
        if (view.laneMode && sharedRow)
            g.reduceClipRegion (view.clipArea().getSmallestIntegerContainer());
        // Physical pixels per logical pixel, at least 1. paintChannel draws one column per
        // physical pixel, so a scale of 2 gives columns half a unit wide.
        scale = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
        juce::Graphics::ScopedSaveState inner (g);
        // From here on the layers are cut off at the wave area, so they may draw slightly past its
        // edges.
        g.reduceClipRegion (W.getSmallestIntegerContainer());
        if (! recorded)
            paintTrimmedAway();
        paintWaveform();
        paintSeams();
        if (! recorded)
            paintVolumeRegions();
        paintHighlight();
        if (! recorded)
        {
            paintGainLine();
            // Handles appear only on the edited clip, and only while the session accepts edits.
            if (session.canEdit() && edited)
                paintHandles();
        }
        paintTitle();
        if (edited && ! recorded)
            paintDividers();
        paintPlayhead();
        paintScissors();
        // Painted last, so that no other layer covers the text.
        paintHoverBox();
    }
    else
    {
        paintEmptyState();
    }
}

void WaveformView::Painter::paintBackground (juce::Rectangle<float> b)
{
    // A lane has no bezel or ruler: a flat fill, whose colour marks the edited clip, and a dark
    // line at the bottom that parts it from the next one.
    if (view.laneMode)
    {
        g.setColour (edited ? Colour (0xff1d1914) : skin.screen);
        g.fillRect (b);
        g.setColour (Colours::black.withAlpha (0.7f));
        g.drawHorizontalLine (view.getHeight() - 1, 0.0f, b.getRight());
        return;
    }
    // Each layer is painted only where the next one leaves it visible: the shadow below the bezel,
    // the bezel round the screen. The screen's gradient runs row by row inside its corners.
    const auto s = view.screenArea();
    // Shrinking by the corner radius gives a rectangle clear of the rounded corners. The extra
    // pixel makes up for the outward rounding to whole pixels.
    const auto insideScreen = s.reduced (4.0f).getSmallestIntegerContainer().reduced (1);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.excludeClipRegion (b.reduced (9.0f).getSmallestIntegerContainer().reduced (1));
        g.setColour (Colours::black.withAlpha (0.4f));
        g.fillRoundedRectangle (b.translated (0.0f, 2.0f), 9.0f);
    }
    {
        juce::Graphics::ScopedSaveState state (g);
        g.excludeClipRegion (insideScreen);
        g.setGradientFill (
            juce::ColourGradient::vertical (Colour (0xff262626), b.getY(), Colour (0xff0c0c0c), b.getBottom()));
        g.fillRoundedRectangle (b, 9.0f);
        g.setGradientFill (juce::ColourGradient::vertical (Colour (0xff1a1611), s.getY(), skin.screen, s.getBottom()));
        g.fillRoundedRectangle (s, 4.0f);
    }
    if (! insideScreen.isEmpty() && s.getHeight() > 0.0f)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (insideScreen);
        const auto clipBox = g.getClipBounds();
        // One physical pixel high, so each row gets its own shade on a dense display too.
        const float row = 1.0f / std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
        // Only rows inside the clip are filled, which keeps small repaints, such as those for a
        // moving playhead, cheap.
        const float top = std::max ((float) insideScreen.getY(), (float) clipBox.getY());
        const float bottom = std::min ((float) insideScreen.getBottom(), (float) clipBox.getBottom());
        for (float y = top; y < bottom; y += row)
        {
            // The shade is taken at the middle of the row, between the same two colours as the
            // gradient round the edge, so the two parts meet without a visible border. The height
            // was tested above, so the division can't be by zero.
            const float at = (y + row / 2 - s.getY()) / s.getHeight();
            g.setColour (Colour (0xff1a1611).interpolatedWith (skin.screen, juce::jlimit (0.0f, 1.0f, at)));
            g.fillRect (juce::Rectangle<float> ((float) insideScreen.getX(), y, (float) insideScreen.getWidth(), row));
        }
    }
    paintTimeRuler (g, view.rulerArea(), session, *view.zoom, W.getX());
    g.setGradientFill (juce::ColourGradient::vertical (Colours::black.withAlpha (0.5f), s.getY(),
                                                       Colours::transparentBlack, s.getY() + 10.0f));
    g.fillRect (s.withHeight (std::min (10.0f, s.getHeight())));
    drawEngravedOutline (g, b, 9.0f);
}

double WaveformView::Painter::toEdited (double timeline) const
{
    // The result is not limited to the clip. paintChannel deals with positions before 0 and past
    // the edited length itself.
    return session.timelineToEdited (view.trackIndex, timeline, view.shownClip());
}

void WaveformView::Painter::paintTrimmedAway()
{
    const auto veil = [this] (double from, double to)
    {
        const auto x1 = (float) std::max (from, (double) W.getX());
        const auto x2 = (float) std::min (to, (double) W.getRight());
        // An untrimmed end gives two equal positions, and a part outside the view ends up reversed
        // after clamping. Both stop here.
        if (x2 <= x1 || W.getHeight() <= 0.0f)
            return;
        const juce::Rectangle<float> r (x1, W.getY(), x2 - x1, W.getHeight());
        g.setColour (Colours::black.withAlpha (0.45f));
        g.fillRect (r);
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (r.getSmallestIntegerContainer());
        g.setColour (Colours::white.withAlpha (0.035f));
        const float h = r.getHeight();
        // Each stripe rises to the right by the full height, so the first one starts that far left
        // of the area. Otherwise the upper left corner would stay empty.
        for (float x = r.getX() - h; x < r.getRight(); x += 9.0f)
            g.drawLine (x, r.getBottom(), x + h, r.getY(), 1.0f);
    };
    veil (view.editedToX (0.0), view.editedToX ((double) edit.trimIn));
    veil (view.editedToX ((double) edit.trimOut), view.editedToX ((double) edit.length()));
}

void WaveformView::Painter::paintWaveform()
{
    segmentStarts.clear();
    juce::int64 pos = 0;
    for (const auto& s : edit.segments)
    {
        // Collects where each segment begins in the edited sound: lengths of 100, 50 and 200 give
        // 0, 100 and 150, with 350 as the total. The starts never decrease, which the binary
        // search in channelPeaks needs.
        segmentStarts.push_back (pos);
        pos += s.length();
    }
    editedLength = pos;
    const auto spp = view.zoom->samplesPerPixel;
    // Edited samples behind one physical pixel. With 2048 samples per pixel, a scale of 2 and no
    // change of speed this is exactly 1024, so minMaxFast is used.
    fast = (1.0 / scale) * std::abs (toEdited (1.0) - toEdited (0.0)) * spp >= 1024.0;
    if (take->numChannels >= 2)
    {
        // Two lanes with a gap of two pixels for the dividing line. Further channels of the take
        // are not drawn.
        paintChannel ({ W.getX(), W.getY(), W.getWidth(), std::max (W.getHeight() / 2 - 1, 0.0f) }, 0);
        const float top = W.getY() + W.getHeight() / 2 + 1;
        paintChannel ({ W.getX(), top, W.getWidth(), std::max (W.getBottom() - top, 0.0f) }, 1);
        g.setColour (Colours::black.withAlpha (0.6f));
        g.drawLine (W.getX(), W.getCentreY(), W.getRight(), W.getCentreY(), 1.0f);
    }
    else
    {
        paintChannel (W, 0);
    }
}

// Finds the lowest and highest sample of one channel in the edited range from a up to, but not
// including, b. It walks the segments that overlap the range and joins their peaks. A range that
// meets no segment gives 0 and 0.
std::pair<float, float> WaveformView::Painter::channelPeaks (int c, juce::int64 a, juce::int64 b) const
{
    const int channel = std::min (c, take->numChannels - 1);
    float lo = 0.0f, hi = 0.0f;
    bool any = false;
    // Finds the last segment that starts at or before a. With starts 0, 100 and 150 and a at 120,
    // the search stops at index 2 and the walk begins at 1.
    auto it = std::upper_bound (segmentStarts.begin(), segmentStarts.end(), a);
    size_t i = it == segmentStarts.begin() ? 0 : (size_t) (it - segmentStarts.begin() - 1);
    for (; i < edit.segments.size() && segmentStarts[i] < b; ++i)
    {
        const auto& s = edit.segments[i];
        const auto start = segmentStarts[i];
        const auto from = std::max (a, start), to = std::min (b, start + s.length());
        if (to <= from)
            continue;
        juce::int64 s0, s1;
        if (s.reversed)
        {
            // A reversed segment is read back from its end. If it ends at source sample 1100, its
            // edited samples 10 to 20 come from 1080 to 1090. The two limits swap roles, so s0
            // stays the lower one.
            s0 = s.end - (to - start);
            s1 = s.end - (from - start);
        }
        else
        {
            s0 = s.start + (from - start);
            s1 = s.start + (to - start);
        }
        const auto [l, h] = fast ? take->minMaxFast (channel, s0, s1) : take->minMax (channel, s0, s1);
        // The first overlap replaces the starting zeros instead of being merged with them.
        // Otherwise a stretch wholly above the centre line would be drawn reaching down to it.
        lo = any ? std::min (lo, l) : l;
        hi = any ? std::max (hi, h) : h;
        any = true;
    }
    return { lo, std::max (hi, lo) };
}

void WaveformView::Painter::paintChannel (juce::Rectangle<float> r, int c)
{
    const float step = 1.0f / scale;
    // Two pixels are kept free above and below, so full scale doesn't touch the edge of the
    // channel.
    const float mid = r.getY() + r.getHeight() / 2, half = r.getHeight() / 2 - 2;
    g.setColour (skin.wave.withAlpha (0.12f));
    g.drawHorizontalLine ((int) mid, r.getX(), r.getRight());

    const auto clipBox = g.getClipBounds().toFloat();
    // Columns are counted from the left edge of the area, not of the clip, so a partial repaint
    // hits the same columns as a full one. With the area at 10, a step of 0.5 and the clip at 20,
    // drawing begins at 19.5, one column early.
    const float first = r.getX() + std::floor ((clipBox.getX() - step - r.getX()) / step) * step;
    const float end = std::min (r.getRight(), clipBox.getRight() + step);
    const double clipGain = edit.clipGain();
    bool joining = false;
    float prevLo = 0.0f, prevHi = 0.0f;
    juce::Colour current = skin.wave;
    g.setColour (current);
    for (float x = std::max (r.getX(), first); x < end; x += step)
    {
        const double e0 = toEdited (view.xToTimeline (x)), e1 = toEdited (view.xToTimeline (x + step));
        if (e1 <= 0.0)
            continue;
        // Columns further right lie even later in the sound, so the loop can end here, while
        // columns before the start are merely skipped.
        if (e0 >= (double) editedLength)
            break;
        const auto a = (juce::int64) std::floor (std::max (e0, 0.0));
        // Covers at least one sample, however far the view is zoomed in: 10.2 to 10.6 becomes 10
        // to 11.
        const auto b = std::min (std::max (a + 1, (juce::int64) std::ceil (e1)), editedLength);
        auto [lo, hi] = channelPeaks (c, a, b);
        if (e1 - e0 < 1.0)
        {
            // With less than one sample per column, neighbouring columns can show separate levels,
            // so each is stretched to meet the one before: after 0.1, a sample of 0.5 is drawn
            // from 0.1 to 0.5. The unstretched values are what is remembered, or the range would
            // keep growing from column to column.
            const float thisLo = lo, thisHi = hi;
            if (joining)
            {
                lo = std::min (lo, prevLo);
                hi = std::max (hi, prevHi);
            }
            prevLo = thisLo;
            prevHi = thisHi;
            joining = true;
        }
        else
        {
            joining = false;
        }
        double gain = 1.0;
        auto colour = skin.wave;
        if (! recorded)
        {
            // The gain at the middle of the column stands for all of it. Trimmed parts are dimmed
            // and get the plain clip gain, without the changes gainAt may make over time.
            const auto m = (a + b) / 2;
            if (m < edit.trimIn || m >= edit.trimOut)
            {
                gain = clipGain;
                colour = skin.waveDim;
            }
            else
            {
                gain = edit.gainAt (m);
            }
        }
        lo = (float) (lo * gain);
        hi = (float) (hi * gain);
        if (colour != current)
            g.setColour (current = colour);
        const float yTop = mid - juce::jlimit (-1.0f, 1.0f, hi) * half;
        const float yBottom = mid - juce::jlimit (-1.0f, 1.0f, lo) * half;
        // At least one column step high, so silence still shows as a thin line.
        g.fillRect (juce::Rectangle<float> (x, yTop, step, std::max (yBottom - yTop, step)));
        // Tested after the gain, so a peak of 0.8 raised to 1.2 gets the red mark at the top. The
        // bar itself is held at full scale.
        if (hi > 1.0f || lo < -1.0f)
        {
            g.setColour (skin.red);
            if (hi > 1.0f)
                g.fillRect (juce::Rectangle<float> (x, mid - half, step, 2.5f));
            if (lo < -1.0f)
                g.fillRect (juce::Rectangle<float> (x, mid + half - 2.5f, step, 2.5f));
            // The loop sets a colour only when it differs from current, so the red has to be
            // undone here.
            g.setColour (current);
        }
    }
}

void WaveformView::Painter::paintSeams()
{
    g.setColour (skin.cream.withAlpha (0.35f));
    const float dashes[] = { 4.0f, 4.0f };
    for (auto join : edit.segmentJoins())
    {
        const auto x = (float) view.editedToX ((double) join);
        if (x >= W.getX() && x <= W.getRight())
            g.drawDashedLine ({ x, W.getY(), x, W.getBottom() }, dashes, 2, 1.0f);
    }
}

void WaveformView::Painter::paintHighlight()
{
    const auto h = reads::highlight (session);
    // The highlight belongs to the edited clip, so other clips don't show it even where their
    // times overlap.
    if (h.second <= h.first || ! edited)
        return;
    const auto x1 = (float) view.timelineToX ((double) h.first), x2 = (float) view.timelineToX ((double) h.second);
    g.setColour (skin.cream.withAlpha (0.16f));
    // At least one pixel wide, so a very short highlight stays visible when zoomed out.
    g.fillRect (juce::Rectangle<float> (x1, W.getY(), std::max (x2 - x1, 1.0f), W.getHeight()));
    g.setColour (skin.cream.withAlpha (0.7f));
    g.drawVerticalLine ((int) x1, W.getY(), W.getBottom());
    g.drawVerticalLine ((int) x2, W.getY(), W.getBottom());
}

void WaveformView::Painter::paintTitle()
{
    const auto t = view.titleArea();
    if (t.isEmpty())
        return;
    // While something else is being dragged, passing over the title doesn't light it up.
    const bool hot = view.pressedTarget == Target::clipTitle ||
                     (view.pressedTarget == Target::none && view.hoveredTarget == Target::clipTitle);
    // Without the advanced mode, titles look alike whichever clip is being edited.
    const bool editedLook = edited || ! reads::advanced (session);
    g.setColour (hot ? skin.wave : Colour (editedLook ? 0xff5b4f3d : 0xff3a3328));
    g.fillRoundedRectangle (t, 3.0f);
    const auto text = hot ? Colours::black : skin.cream.withAlpha (0.85f);
    g.setColour (text);
    g.setFont (uiFont (10.5f, juce::Font::bold));
    const auto name = clip != nullptr && clip->takeName.isNotEmpty() ? clip->takeName : juce::String ("take");
    // The text starts after the grip marks, and the width is held at 0 or more for very narrow
    // clips: a title 100 wide leaves 80.
    drawTextIfVisible (
        g, name,
        { t.getX() + 14.0f, t.getY(), std::max (std::max (t.getWidth() - 12.0f, 0.0f) - 8.0f, 0.0f), t.getHeight() },
        juce::Justification::centredLeft);
    for (int i = 0; i < 3; ++i)
        g.fillRect (juce::Rectangle<float> (t.getX() + 5.0f, t.getY() + 4.0f + 3.0f * (float) i, 5.0f, 1.0f));
}

void WaveformView::Painter::paintPlayhead()
{
    const auto x = (float) view.timelineToX ((double) session.playheadPosition());
    // One pixel of slack on each side lets the playhead slide out of view instead of vanishing at
    // the edge.
    if (x < W.getX() - 1.0f || x > W.getRight() + 1.0f)
        return;
    g.setColour (skin.red.withAlpha (0.25f));
    g.fillRect (juce::Rectangle<float> (x - 2.0f, W.getY(), 4.0f, W.getHeight()));
    g.setColour (skin.red);
    g.fillRect (juce::Rectangle<float> (x - 0.75f, W.getY(), 1.5f, W.getHeight()));
}

void WaveformView::Painter::paintScissors()
{
    // lastMouse keeps its value after the pointer leaves, so isMouseOver is needed to make the
    // line disappear.
    if (! view.laneMode || ! reads::scissors (session) || ! view.isMouseOver() ||
        ! view.clipArea().contains (view.lastMouse))
        return;
    g.setColour (skin.wave);
    const float dashes[] = { 3.0f, 3.0f };
    g.drawDashedLine ({ view.lastMouse.x, W.getY(), view.lastMouse.x, W.getBottom() }, dashes, 2, 1.5f);
}

void WaveformView::Painter::paintHoverBox()
{
    const auto text = view.hoverText();
    if (text.isEmpty())
        return;
    const auto font = uiFont (12.5f, juce::Font::bold);
    const auto area = W.reduced (2.0f);
    const float w = std::min (font.getStringWidthFloat (text) + 16.0f, area.getWidth());
    const float h = std::min (20.0f, area.getHeight());
    // The box sits to the right of and above the pointer and is pushed back inside near the edges.
    // With the area ending at 500 and a box 100 wide, a pointer at 450 would put it at 464, so it
    // goes to 400.
    const float x = holdTo (view.lastMouse.x + 14.0f, area.getX(), area.getRight() - w);
    const float y = holdTo (view.lastMouse.y - 28.0f, area.getY(), area.getBottom() - h);
    const juce::Rectangle<float> box (x, y, w, h);
    g.setColour (Colour (0xe0201c17));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (skin.lamp.withAlpha (0.8f));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);
    g.setColour (skin.cream);
    g.setFont (font);
    drawTextIfVisible (g, text, box, juce::Justification::centred);
}

void WaveformView::Painter::paintEmptyState()
{
    g.setColour (skin.wave.withAlpha (0.12f));
    g.drawHorizontalLine ((int) W.getCentreY(), W.getX(), W.getRight());
    if (view.laneMode)
    {
        g.setColour (skin.wave.withAlpha (0.35f));
        g.setFont (uiFont (11.5f));
        drawTextIfVisible (g, recorded ? "Listening..." : "Empty - arm it (R) and press REC, or LOAD a sound onto it",
                           { W.getX() + 12.0f, W.getY(), std::max (W.getWidth() - 24.0f, 0.0f), W.getHeight() },
                           juce::Justification::centredLeft);
        return;
    }
    g.setColour (skin.wave.withAlpha (0.75f));
    g.setFont (uiFont (17.0f, juce::Font::bold));
    // The first line is centred in the top 82 percent of the height and the second in the bottom
    // 70 percent. In a view 100 high they sit at about 41 and 65, so they don't overlap.
    const juce::Rectangle<float> upper (W.getX(), W.getY(), W.getWidth(), W.getHeight() - 0.18f * W.getHeight());
    if (reads::recordingOrPaused (session))
    {
        drawTextIfVisible (g, session.recordingWaitedForSound() ? "Waiting for sound..." : "Listening...", upper,
                           juce::Justification::centred);
        return;
    }
    drawTextIfVisible (g, "Press REC to record what your PC is playing", upper, juce::Justification::centred);
    g.setColour (skin.wave.withAlpha (0.45f));
    g.setFont (uiFont (13.0f));
    drawTextIfVisible (g, "or LOAD a sound file (WAV, MP3, FLAC, AIFF, Ogg) to edit it",
                       { W.getX(), W.getY() + 0.3f * W.getHeight(), W.getWidth(), W.getHeight() * 0.7f },
                       juce::Justification::centred);
}

// ---------------------------------------------------------------------------------------------
void WaveformView::paintTimeRuler (juce::Graphics& g, juce::Rectangle<float> r, const Session& session,
                                   const TimelineZoom& zoom, float left)
{
    const auto& skin = currentSkin();
    g.setColour (Colour (0xff0d0b09));
    g.fillRect (r);
    g.setColour (skin.wave.withAlpha (0.18f));
    g.drawHorizontalLine ((int) (r.getBottom() - 1.0f), r.getX(), r.getRight());
    if (! session.hasAudio() && ! reads::recordingOrPaused (session))
        return;

    // The parameter left is the x at which the sample zoom.offset stands, so ticks, highlight and
    // playhead are all placed as (sample - offset) / spp + left.
    const double rate = session.sampleRate(), spp = zoom.samplesPerPixel;
    static constexpr double steps[] = { 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1,    2,
                                        5,     10,    15,    30,   60,   120,  300, 600, 900, 1800, 3600 };
    double step = 3600.0;
    // Takes the smallest step whose labels stand at least 78 pixels apart. At 48000 Hz and 480
    // samples per pixel a second is 100 pixels wide: 0.5 gives 50 and is too tight, so 1 is used.
    // If none is wide enough, 3600 remains.
    for (auto s : steps)
        if (s * rate / spp >= 78.0)
        {
            step = s;
            break;
        }
    const double minor = step / 5.0;
    g.setFont (uiFont (11.0f));
    const double last = (((double) r.getRight() - left) * spp + zoom.offset) / rate;
    // Starts at or just before the left edge, and never before time zero. A tick that falls left
    // of the edge is skipped below.
    const auto firstTick = (juce::int64) std::floor (std::max (zoom.offset / rate, 0.0) / minor);
    for (juce::int64 k = firstTick;; ++k)
    {
        // Counting whole minor steps keeps every tick exact instead of summing rounding errors.
        const double t = (double) k * minor;
        if (t > last)
            break;
        const auto x = (float) ((t * rate - zoom.offset) / spp + left);
        if (x < left)
            continue;
        // Every fifth tick gets a label. The remainder is the signed distance to the nearest whole
        // step, so a time that rounding left just below the step still counts, and the tolerance
        // is a hundredth of the tick spacing.
        if (std::abs (std::remainder (t, step)) < 0.01 * minor)
        {
            g.setColour (skin.wave.withAlpha (0.7f));
            g.drawLine (x, r.getBottom() - 9.0f, x, r.getBottom() - 1.0f, 1.0f);
            g.setColour (skin.wave.withAlpha (0.85f));
            drawTextIfVisible (g, rulerLabel (t, step), { x + 3.0f, r.getY() + 1.0f, 80.0f, 12.0f },
                               juce::Justification::centredLeft);
        }
        else
        {
            g.setColour (skin.wave.withAlpha (0.3f));
            g.drawLine (x, r.getBottom() - 4.0f, x, r.getBottom() - 1.0f, 1.0f);
        }
    }

    const auto h = reads::highlight (session);
    if (h.second > h.first)
    {
        // Cut to the ruler at both ends. A highlight outside the view leaves x2 at or before x1
        // and is not drawn.
        const auto x1 = (float) std::max (((double) h.first - zoom.offset) / spp + left, (double) r.getX());
        const auto x2 = (float) std::min (((double) h.second - zoom.offset) / spp + left, (double) r.getRight());
        const float top = std::max (r.getBottom() - 4.0f, r.getY());
        if (x2 > x1)
        {
            g.setColour (skin.cream.withAlpha (0.3f));
            g.fillRect (juce::Rectangle<float> (x1, top, x2 - x1, std::min (3.0f, r.getBottom() - top)));
        }
    }
    const auto px = (float) (((double) session.playheadPosition() - zoom.offset) / spp + left);
    // The marker reaches six pixels to each side, so it is drawn until it has wholly passed the
    // edge.
    if (px >= left - 6.0f && px <= r.getRight() + 6.0f)
    {
        juce::Path p;
        p.addTriangle (px - 6.0f, r.getY() + 7.0f, px + 6.0f, r.getY() + 7.0f, px, r.getBottom() - 1.0f);
        g.setColour (skin.red);
        g.fillPath (p);
    }
}

juce::String WaveformView::rulerLabel (double t, double step)
{
    // The tick stands on a whole number of milliseconds: round to it, then take the clock of the
    // whole seconds, so that 2.0 never shows as "00:01.999".
    const auto ms = (juce::int64) std::llround (t * 1000.0);
    const double seconds = (double) (ms / 1000);
    // Three digits for the fine steps: 1.05 seconds is 1050 ms and ends in ".050", where the
    // padding keeps the leading zero.
    if (step < 0.1)
        return formatClock (seconds, false) + "." + juce::String (ms % 1000).paddedLeft ('0', 3);
    // Labels stand on whole steps, which are multiples of a tenth here, so dropping the lower
    // digits loses nothing: 1500 ms ends in ".5".
    if (step < 1.0)
        return formatClock (seconds, false) + "." + juce::String ((ms % 1000) / 100);
    return formatClock (seconds, false);
}

} // namespace spoolbox::ui
