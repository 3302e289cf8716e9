/*
 * Maps clip positions to pixels, finds what is under the mouse and decides how much to repaint.
 * Edited samples become timeline samples through the session, and the zoom's offset and
 * samplesPerPixel turn those into x; areas, handles, hit testing and the painter build on this. A
 * view either stands alone, with ruler, margins and scroll bar, or is a lane that shares a zoom
 * and shows one clip of a track. refresh compares a snapshot from drawnNow with the last one, so a
 * new input to the painting has to be added there.
 */
#include "editor/WaveformView.h"

#include "editor/SessionReads.h"
#include "editor/WaveformText.h"
#include "model/TimeText.h"

#include <cmath>

namespace spoolbox::ui
{

juce::String formatGainDb (double db)
{
    return (db > 0.0 ? "+" : "") + juce::String (db, 1) + " dB";
}

juce::String formatSeconds (double seconds)
{
    return seconds < 10.0 ? juce::String (seconds, 2) + " s" : formatClock (seconds, true);
}

// ---------------------------------------------------------------------------------------------
WaveformView::WaveformView (Session& s) : session (s)
{
    // Added hidden: updateScrollBar decides when it shows, which is also why auto-hide is off.
    addChildComponent (scrollBar);
    scrollBar.setAutoHide (false);
    scrollBar.addListener (this);
}

// A lane keeps a pointer to the shared zoom, which must outlive it, and doesn't add the scroll
// bar.
WaveformView::WaveformView (Session& s, int track, TimelineZoom& sharedZoom, int clip)
    : session (s), trackIndex (track), clipIndex (clip), laneMode (true), zoom (&sharedZoom)
{
}

WaveformView::~WaveformView()
{
    scrollBar.removeListener (this);
}

// ---------------------------------------------------------------------------------------------
// Areas and conversions

juce::Rectangle<float> WaveformView::screenArea() const
{
    const auto b = getLocalBounds().toFloat();
    if (laneMode)
        return b;
    return { b.getX() + 6.0f, b.getY() + 6.0f, std::max (b.getWidth() - 12.0f, 0.0f),
             std::max (b.getHeight() - 12.0f, 0.0f) };
}

juce::Rectangle<float> WaveformView::rulerArea() const
{
    if (laneMode)
        return {};
    const auto s = screenArea();
    return { s.getX(), s.getY(), s.getWidth(), 22.0f };
}

juce::Rectangle<float> WaveformView::waveArea() const
{
    const auto b = getLocalBounds().toFloat();
    if (laneMode)
        return { b.getX(), b.getY() + 2.0f, b.getWidth(), std::max (b.getHeight() - 4.0f, 0.0f) };
    const auto s = screenArea();
    // Leaves 22 px above for the ruler and 15 below for the scroll bar. In a view 200 px high the
    // screen area is 188 and the wave area 151.
    return { s.getX(), s.getY() + 22.0f, s.getWidth(), std::max (s.getHeight() - 22.0f - 15.0f, 0.0f) };
}

juce::Rectangle<float> WaveformView::clipArea() const
{
    if (viewTake() == nullptr)
        return {};
    const auto e = viewEdit();
    const auto w = waveArea();
    const auto x1 = (float) editedToX ((double) e.trimIn), x2 = (float) editedToX ((double) e.trimOut);
    // Not cut to the wave area: when zoomed in, x1 can lie far to the left and the width can
    // exceed that of the view.
    return { x1, w.getY(), std::max (x2 - x1, 0.0f), w.getHeight() };
}

juce::Rectangle<float> WaveformView::titleArea() const
{
    if (! laneMode || viewTake() == nullptr)
        return {};
    const auto i = clipArea().getIntersection (waveArea());
    // Out of sight, the strip keeps its height but has no width, so no point hits it.
    if (i.isEmpty())
        return { 0.0f, 0.0f, 0.0f, 17.0f };
    return i.withHeight (17.0f);
}

double WaveformView::timelineToX (double t) const
{
    // With the wave area at x 6, an offset of 48000 and 100 samples per pixel, timeline sample
    // 58000 lands at x 106; xToTimeline turns 106 back into 58000.
    return (double) waveArea().getX() + (t - zoom->offset) / zoom->samplesPerPixel;
}

double WaveformView::xToTimeline (double x) const
{
    return (x - (double) waveArea().getX()) * zoom->samplesPerPixel + zoom->offset;
}

double WaveformView::editedToX (double e) const
{
    return timelineToX (session.editedToTimeline (trackIndex, e, shownClip()));
}

// ---------------------------------------------------------------------------------------------
// Which clip

int WaveformView::shownClip() const
{
    if (! laneMode)
        return 0;
    const auto& tape = reads::tape (session);
    if (trackIndex < 0 || trackIndex >= (int) tape.tracks.size())
        return 0;
    // Index 0 is the first clip, so with 2 further clips the valid indices are 0 to 2, and a
    // clipIndex of 5 shows clip 2.
    return juce::jlimit (0, (int) tape.tracks[(size_t) trackIndex].furtherClips.size(), clipIndex);
}

bool WaveformView::isEditedClip() const
{
    if (! reads::advanced (session))
        return true;
    return reads::selectedTrack (session) == trackIndex && session.selectedClipIndex() == clipIndex;
}

// Points into the session's tape, so it must not be kept across a change to the tracks. Null when
// there is no such track.
const Clip* WaveformView::viewClip() const
{
    const auto& tape = reads::tape (session);
    if (reads::advanced (session))
    {
        if (trackIndex < 0 || trackIndex >= (int) tape.tracks.size())
            return nullptr;
        return &tape.tracks[(size_t) trackIndex].clip (shownClip());
    }
    return tape.tracks.empty() ? nullptr : &tape.tracks[0].firstClip;
}

EditState WaveformView::viewEdit() const
{
    if (reads::advanced (session))
        if (const auto* c = viewClip())
            return c->edit;
    return session.currentEdit();
}

Take::Ptr WaveformView::viewTake() const
{
    const auto* c = viewClip();
    return c != nullptr ? c->take : nullptr;
}

bool WaveformView::trackBeingRecorded() const
{
    return reads::recordingOrPaused (session) && reads::recordingTrack (session) == (laneMode ? trackIndex : 0);
}

// ---------------------------------------------------------------------------------------------
// Hit testing

bool WaveformView::hitTest (int x, int y)
{
    // JUCE passes the mouse on to what lies behind when this returns false, so a lane can claim
    // little more than its own clip.
    if (! laneMode)
        return true;
    const auto& tape = reads::tape (session);
    if (clipIndex == 0 && trackIndex >= 0 && trackIndex < (int) tape.tracks.size())
    {
        const auto& t = tape.tracks[(size_t) trackIndex];
        // The view of the first clip takes the whole lane while that clip has no take or is the
        // sole one.
        if (t.firstClip.take == nullptr || t.clipCount() == 1)
            return true;
    }
    const juce::Point<float> p ((float) x, (float) y);
    const auto c = clipArea();
    if (c.contains (p))
        return true;
    if (! isEditedClip())
        return false;
    const auto w = waveArea();
    // The trim handles of the edited clip can also be grabbed from outside it: with edges at 100
    // and 300, x 305 counts in the lower half but not in the upper.
    return p.y > w.getY() + 0.5f * w.getHeight() && p.y < w.getBottom() &&
           (std::abs (p.x - c.getX()) < 7.0f || std::abs (p.x - c.getRight()) < 7.0f);
}

namespace
{
bool inBox (juce::Point<float> p, juce::Point<float> centre, float size)
{
    return juce::Rectangle<float> (centre.x - size / 2, centre.y - size / 2, size, size).contains (p);
}
} // namespace

// The checks run from the highest priority to the lowest, so their order settles overlaps. A point
// in the wave area that meets no handle is Target::waveform; outside both the ruler and the wave
// area it is none.
WaveformView::Target WaveformView::hitTestTarget (juce::Point<float> p) const
{
    if (rulerArea().contains (p))
        return Target::ruler;
    const auto w = waveArea();
    if (! w.contains (p) || viewTake() == nullptr)
        return w.contains (p) ? Target::waveform : Target::none;
    const auto t = reads::transport (session);
    const bool busy = reads::recordingOrPaused (t) || t == TransportState::loading || t == TransportState::busy;
    if (busy)
        return Target::waveform;
    const auto title = titleArea();
    // Tested before the edited-clip check, so a clip that is not the edited one can still be
    // picked up by its title.
    if (title.contains (p))
        return Target::clipTitle;
    if (reads::advanced (session) && ! isEditedClip())
        return Target::waveform;
    if (! session.canEdit())
        return Target::waveform;
    if (dividerAt (p) >= 0)
        return Target::albumDivider;
    if (reads::hasHighlight (session))
    {
        for (auto target : { Target::selectionFadeInHandle, Target::selectionFadeOutHandle })
            if (inBox (p, handlePosition (target), 12.0f))
                return target;
        // The edges give way near the top and the bottom, where the volume handle's box reaches 22
        // px up.
        if (p.y > w.getY() + 24.0f && p.y < w.getBottom() - 24.0f)
            for (auto target : { Target::selectionStartEdge, Target::selectionEndEdge })
                if (std::abs (p.x - handlePosition (target).x) < 7.0f)
                    return target;
        const auto mid =
            (float) timelineToX (0.5 * (double) (reads::highlight (session).first + reads::highlight (session).second));
        if (juce::Rectangle<float> (mid - 10.0f, w.getBottom() - 22.0f, 20.0f, 20.0f).contains (p))
            return Target::selectionVolumeHandle;
    }
    // The box is 18 px against a drawn size of 10, which makes the handles easier to hit; where
    // two overlap, the earlier one in this list wins.
    for (auto target : { Target::pitchHandle, Target::gainHandle, Target::fadeInHandle, Target::fadeOutHandle })
        if (inBox (p, handlePosition (target), 18.0f))
            return target;
    // The trim edges react in the lower 45 percent, leaving the rest of the height to the
    // waveform.
    if (p.y <= w.getY() + 0.55f * w.getHeight())
        return Target::waveform;
    const auto e = viewEdit();
    if (std::abs (p.x - (float) editedToX ((double) e.trimIn)) < 7.0f)
        return Target::trimStartHandle;
    if (std::abs (p.x - (float) editedToX ((double) e.trimOut)) < 7.0f)
        return Target::trimEndHandle;
    return Target::waveform;
}

int WaveformView::dividerAt (juce::Point<float> p) const
{
    // Dividers are caught by their flag at the top; the line below it belongs to the waveform.
    if (p.y > waveArea().getY() + 22.0f)
        return -1;
    const auto& dividers = reads::dividers (session);
    for (size_t i = 0; i < dividers.size(); ++i)
    {
        const auto x = (float) timelineToX ((double) dividers[i]);
        if (x - 4.0f <= p.x && p.x <= x + 26.0f)
            return (int) i;
    }
    return -1;
}

juce::Point<float> WaveformView::handlePosition (Target target) const
{
    const auto w = waveArea();
    // In a lane the row moves down 14 px because of the title strip.
    const float row = w.getY() + 7.0f + (laneMode ? 14.0f : 0.0f);
    const auto e = viewEdit();
    const auto in = e.trimIn, out = e.trimOut;
    // Holds fade ends inside the trimmed clip, so the handles stay on it even if a fade reaches
    // beyond.
    const auto clipX = [&] (juce::int64 edited) { return (float) editedToX ((double) holdTo (edited, in, out)); };
    const auto middle = (float) editedToX (0.5 * (double) (in + out));
    const auto highlight = reads::highlight (session);
    switch (target)
    {
    case Target::fadeInHandle:
        return { clipX ((e.fadeInOrigin < 0 ? in : e.fadeInOrigin) + e.fadeIn), row };
    case Target::fadeOutHandle:
        return { clipX ((e.fadeOutOrigin < 0 ? out : e.fadeOutOrigin) - e.fadeOut), row };
    case Target::gainHandle:
    {
        // Louder is higher, up to a gain of 1. In a lane with the wave area from 2 to 98, a gain
        // of 0.5 gives y 50. A gain of 1 gives 2, which is held to 9 and then lowered to row, 23;
        // a gain of 0 ends at 91.
        const auto level = w.getBottom() - std::min (e.clipGain(), 1.0f) * w.getHeight();
        return { middle, std::max (row, holdTo (level, w.getY() + 7.0f, w.getBottom() - 7.0f)) };
    }
    case Target::trimStartHandle:
        return { (float) editedToX ((double) in), w.getBottom() - 14.0f };
    case Target::trimEndHandle:
        return { (float) editedToX ((double) out), w.getBottom() - 14.0f };
    case Target::pitchHandle:
        return { middle + 28.0f, row };
    case Target::selectionFadeInHandle:
        return { (float) timelineToX ((double) (highlight.first + session.selectionVolume().fadeIn)), row + 14.0f };
    case Target::selectionFadeOutHandle:
        return { (float) timelineToX ((double) (highlight.second - session.selectionVolume().fadeOut)), row + 14.0f };
    case Target::selectionVolumeHandle:
        return { (float) timelineToX (0.5 * (double) (highlight.first + highlight.second)), w.getBottom() - 12.0f };
    case Target::selectionStartEdge:
        return { (float) timelineToX ((double) highlight.first), w.getCentreY() };
    case Target::selectionEndEdge:
        return { (float) timelineToX ((double) highlight.second), w.getCentreY() };
    default:
        return { 0.0f, 0.0f };
    }
}

// ---------------------------------------------------------------------------------------------
// Hover texts

juce::String WaveformView::hoverText() const
{
    // A pressed target keeps its text while the mouse strays from it.
    const auto target = pressedTarget != Target::none ? pressedTarget : hoveredTarget;
    const auto e = viewEdit();
    const auto take = viewTake();
    // Trims and fades count samples of the take, the selection counts samples of the session,
    // hence the two rates: a fade of 24000 samples in a 48000 Hz take reads 0.50 s.
    const double rate = take != nullptr ? take->sampleRate : session.sampleRate();
    const double sessionRate = session.sampleRate();
    const auto* clip = viewClip();
    switch (target)
    {
    case Target::fadeInHandle:
        return "Fade in " + formatSeconds ((double) e.fadeIn / rate) + "  (" + fadeShapeName (e.fadeInShape) + ")";
    case Target::fadeOutHandle:
        return "Fade out " + formatSeconds ((double) e.fadeOut / rate) + "  (" + fadeShapeName (e.fadeOutShape) + ")";
    case Target::gainHandle:
        return "Clip volume " + formatGainDb (e.gain) + ". Double-click for an exact value.";
    case Target::trimStartHandle:
        return "Starts at " + formatClock ((double) e.trimIn / rate, true);
    case Target::trimEndHandle:
        return "Ends at " + formatClock ((double) e.trimOut / rate, true);
    case Target::pitchHandle:
        return "Clip pitch: " + juce::String (clip != nullptr ? clip->clipPitch : 0.0f, 2) +
               " semitones. Drag up/down; Shift for fine; double-click for pitch, tempo and duration.";
    case Target::selectionFadeInHandle:
        return "Temporary fade in: " +
               juce::String ((double) session.selectionVolume().fadeIn * 1000.0 / sessionRate, 1) +
               " ms. Double-click for length and shape.";
    case Target::selectionFadeOutHandle:
        return "Temporary fade out: " +
               juce::String ((double) session.selectionVolume().fadeOut * 1000.0 / sessionRate, 1) +
               " ms. Double-click for length and shape.";
    case Target::selectionVolumeHandle:
        return "Temporary selection " + formatGainDb (session.selectionVolume().db) +
               ". Drag up/down; double-click for an exact value.";
    case Target::selectionStartEdge:
        return "Drag the left edge to resize the highlighted range";
    case Target::selectionEndEdge:
        return "Drag the right edge to resize the highlighted range";
    case Target::clipTitle:
        return "Drag the title to slide the clip or move it to another empty track";
    case Target::albumDivider:
        return dividerText (hoverDivider);
    default:
        return {};
    }
}

// Entry k holds 1 plus the divider at which song k starts. With 0, 2, 3, divider 1 starts song 1
// and divider 0 starts none, giving -1. The search begins at 1 since the first song has no
// divider.
int WaveformView::songIndexForDivider (const std::vector<int>& songIndices, int divider)
{
    for (size_t k = 1; k < songIndices.size(); ++k)
        if (songIndices[k] == divider + 1)
            return (int) k;
    return -1;
}

juce::String WaveformView::songName (const std::vector<SongInfo>& songs, int k)
{
    return k >= 0 && k < (int) songs.size() ? songDisplayName (songs[(size_t) k]) : juce::String();
}

juce::String WaveformView::dividerText (int divider) const
{
    const auto& dividers = reads::dividers (session);
    if (divider < 0 || divider >= (int) dividers.size())
        return {};
    const int song = songIndexForDivider (session.songNameIndices(), divider);
    if (song < 0)
        return "This divider is outside the take: it starts no track  (right-click to remove)";
    // Names are looked up by divider, not by the song number, which leaves out dividers that start
    // no song.
    const auto name = songName (session.songNames(), divider + 1);
    return "Track " + juce::String (song + 1) + (name.isNotEmpty() ? ", " + name + "," : juce::String()) +
           " starts at " + formatClock ((double) dividers[(size_t) divider] / session.sampleRate(), true) +
           "  (drag; right-click to remove)";
}

// ---------------------------------------------------------------------------------------------
// Refresh

WaveformView::DrawnState WaveformView::drawnNow() const
{
    DrawnState d;
    d.playhead = session.playheadPosition();
    const auto take = viewTake();
    d.frames = take != nullptr ? take->frames() : 0;
    d.offset = zoom->offset;
    d.samplesPerPixel = zoom->samplesPerPixel;
    d.editedClip = isEditedClip();
    // Other clips leave the highlight at its defaults, so a changed selection doesn't repaint
    // them.
    if (d.editedClip)
    {
        const auto h = reads::highlight (session);
        d.highlightStart = h.first;
        d.highlightEnd = h.second;
        d.selection = session.selectionVolume();
    }
    else
    {
        d.selection = {};
    }
    d.edit = viewEdit();
    if (const auto* c = viewClip())
    {
        d.clipPitch = c->clipPitch;
        d.clipKeepTempo = c->clipKeepTempo;
        d.clipSpeed = c->clipSpeed;
        d.clipStart = c->offset;
    }
    const auto& tape = reads::tape (session);
    const int track = laneMode ? trackIndex : 0;
    if (track >= 0 && track < (int) tape.tracks.size())
        d.trackRate = tape.tracks[(size_t) track].mix.rateFactor();
    d.transport = reads::transport (session);
    d.scissors = reads::scissors (session);
    d.take = take.get();
    return d;
}

void WaveformView::refresh()
{
    const auto w = waveArea();
    if (! laneMode)
    {
        const void* take = viewTake().get();
        // A different take, told by its address, resets the zoom to fit before follow runs.
        if (take != lastTake)
        {
            lastTake = take;
            ownZoom.zoomToFit (session, w.getWidth());
        }
        ownZoom.follow (session, w.getWidth());
    }

    auto now = drawnNow();
    if (now == lastDrawn)
        return;

    // A reference to lastDrawn, so it has to be read before the assignment at the end.
    const auto& was = lastDrawn;
    // Light means that nothing has changed except perhaps the playhead, the number of frames or
    // the edit, so repainting strips can be enough.
    const bool light = now.offset == was.offset && now.samplesPerPixel == was.samplesPerPixel &&
                       now.highlightStart == was.highlightStart && now.highlightEnd == was.highlightEnd &&
                       now.transport == was.transport && now.take == was.take && now.editedClip == was.editedClip &&
                       now.clipStart == was.clipStart && now.trackRate == was.trackRate &&
                       now.clipPitch == was.clipPitch && now.clipKeepTempo == was.clipKeepTempo &&
                       now.clipSpeed == was.clipSpeed && now.selection == was.selection && now.scissors == was.scissors;
    const bool growing = trackBeingRecorded() && now.frames >= was.frames;
    // A changed edit is accepted while the take grows, as the stretch between the old and the new
    // trimOut is repainted below.
    if (light && (now.edit == was.edit || growing))
    {
        const auto strip = [this] (juce::int64 playhead)
        {
            const auto x = (int) std::floor (timelineToX ((double) playhead));
            // Covers x - 8 to x + 8. The old place is repainted as well, or the playhead would
            // leave a trace there.
            repaint (x - 8, 0, 17, getHeight());
        };
        if (now.playhead != was.playhead)
        {
            strip (was.playhead);
            strip (now.playhead);
        }
        if (growing && now.frames != was.frames)
        {
            const auto x1 = (int) std::floor (editedToX ((double) was.edit.trimOut)) - 2;
            const auto x2 = (int) std::ceil (editedToX ((double) now.edit.trimOut)) + 9;
            repaint (x1, 0, std::max (x2 - x1, 0), getHeight());
        }
    }
    else
    {
        repaint();
    }
    lastDrawn = std::move (now);
    updateScrollBar();
}

// ---------------------------------------------------------------------------------------------
// Zoom and scroll

void WaveformView::resized()
{
    if (laneMode)
        return;
    const auto s = screenArea();
    scrollBar.setBounds ((int) std::round (s.getX() + 2.0f), (int) std::round (s.getBottom() - 13.0f),
                         (int) std::round (s.getWidth() - 4.0f), 12);
    // As long as the fit holds, a new width needs a new scale.
    if (zoom->fitWhole)
        zoomToFit();
}

void WaveformView::zoomToFit()
{
    zoom->zoomToFit (session, waveArea().getWidth());
    updateScrollBar();
    repaint();
}

void WaveformView::zoomBy (double factor, double x)
{
    if (! session.hasAudio())
        return;
    const auto w = waveArea();
    // A negative x means that no anchor was given: the zoom then holds the playhead in place if it
    // is in view, otherwise the middle.
    if (x < 0.0)
    {
        const auto px = timelineToX ((double) session.playheadPosition());
        x = px >= w.getX() && px <= w.getRight() ? px : (double) w.getCentreX();
    }
    zoom->zoomAround (session, w.getWidth(), factor, x - (double) w.getX());
    updateScrollBar();
    repaint();
}

void WaveformView::updateScrollBar()
{
    if (laneMode)
        return;
    const double extent = TimelineZoom::extent (session);
    const double visible = (double) waveArea().getWidth() * zoom->samplesPerPixel;
    // The 0.999 keeps rounding from showing the bar when everything fits: with an extent of
    // 1000000 and 999500 visible it stays hidden.
    const bool show = session.hasAudio() && visible < 0.999 * extent && ! reads::recordingOrPaused (session);
    if (show)
    {
        // Silent, as a notification would reach scrollBarMoved and end fitWhole.
        scrollBar.setRangeLimits (0.0, extent, juce::dontSendNotification);
        scrollBar.setCurrentRange (zoom->offset, visible, juce::dontSendNotification);
    }
    scrollBar.setVisible (show);
}

void WaveformView::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    // Scrolling by hand ends the fit, or the next resize would undo it.
    zoom->offset = newRangeStart;
    zoom->fitWhole = false;
    repaint();
}

} // namespace spoolbox::ui
