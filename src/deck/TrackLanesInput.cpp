/*
 * Turns mouse positions in the lanes into scrolls, zooms, playhead moves, clip moves and drop
 * places. The conversions share laneLeft, zoom and rowScroll with the layout, so pointer and
 * picture agree. During a clip drag, dragClip stores the target row and the corrected start in the
 * drag fields, ghost derives the floating clip from them for painting, and the release hands the
 * same values to the session and clears the rows. Row scrolling is left to layOutRows to limit, so
 * the handlers here add to rowScroll freely.
 */
#include "SessionReads.h"
#include "TrackLanes.h"
#include "editor/SessionReads.h"

#include <cmath>

// The lanes' mouse: the wheel, clicks on the ruler and in empty lanes, clip drags between tracks
// and the places of dropped files.

namespace spoolbox::ui
{

namespace
{
float factorOf (const TapeState& tape, int track)
{
    // A target one past the last track, meaning a new track, has no mix yet and gets the factor 1.
    return track >= 0 && track < (int) tape.tracks.size() ? tape.tracks[(size_t) track].mix.rateFactor() : 1.0f;
}

double usable (double ratio)
{
    // The result is used as a divisor, so zero, negative, infinite and NaN ratios all become 1.
    return std::isfinite (ratio) && ratio > 0.0 ? ratio : 1.0;
}
} // namespace

juce::int64 TrackLanes::sampleAtX (int x) const
{
    // The inverse of the ruler's placing: x 276 at 480 samples per pixel and offset 0 is sample
    // 48000. Left of the lanes the result can be negative, so mouseDrag clamps it.
    return (juce::int64) std::llround ((double) (x - laneLeft()) * zoom.samplesPerPixel + zoom.offset);
}

bool TrackLanes::wheelMayMoveTimeline() const
{
    // Also gates presses in mouseDown, so changing this changes more than the wheel.
    return session.hasAudio() && ! reads::recordingOrPaused (session);
}

// ---------------------------------------------------------------------------------------------
// Wheel, scroll bars and clicks

void TrackLanes::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Tested before the timeline's gate, so rows can be scrolled on an empty tape and during a
    // recording. A deltaY of 0.25 moves them 50 pixels. With no row bar, Alt is ignored and the
    // wheel acts as usual.
    if (e.mods.isAltDown() && rowBar.isVisible())
    {
        rowScroll -= juce::roundToInt (wheel.deltaY * 200.0f);
        layOutRows();
        return;
    }
    if (! wheelMayMoveTimeline())
        return;
    // The stronger axis wins, so a slightly slanted sideways swipe pans and doesn't zoom. The zoom
    // factors 0.8 and 1.25 cancel each other out. The anchor is held at the lane's left edge or
    // beyond, because zoomBy takes a negative one as a request for the playhead.
    if (std::abs (wheel.deltaX) > std::abs (wheel.deltaY))
        pan (wheel.deltaX);
    else if (e.mods.isShiftDown())
        pan (wheel.deltaY);
    else if (wheel.deltaY != 0.0f)
        zoomBy (wheel.deltaY > 0.0f ? 0.8 : 1.25, std::max ((double) laneLeft(), (double) e.position.x));
}

void TrackLanes::pan (double delta)
{
    const auto width = (float) laneWidth();
    // Left set, the next resize would fit the whole tape again and undo the pan.
    zoom.fitWhole = false;
    // A delta of 1 moves the view by 0.4 of its width, a positive one towards the start. With 1250
    // pixels at 480 samples, 0.5 gives 120000 samples. The offset may overshoot here and is
    // clamped on the next line.
    zoom.offset -= (double) width * delta * zoom.samplesPerPixel * 0.4;
    zoom.clampOffset (session, width);
    repaint();
}

void TrackLanes::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    // The row bar counts in pixels and the time bar in samples, as layOutRows and refreshTimeBar
    // set their ranges.
    if (bar == &rowBar)
    {
        rowScroll = (int) newRangeStart;
        layOutRows();
        return;
    }
    zoom.offset = newRangeStart;
    zoom.fitWhole = false;
    repaint();
}

void TrackLanes::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const auto ruler = rulerArea();
    const bool onRuler = p.x >= laneLeft() && p.x < laneLeft() + std::max (0, ruler.getRight() - laneLeft()) &&
                         p.y >= ruler.getY() && p.y < ruler.getBottom();
    const bool inLanes = rowsArea().contains (p) && p.x >= laneLeft();
    // Set before the early return, so that a press elsewhere clears the mark of an earlier ruler
    // press and its drag doesn't move the playhead.
    rulerPressed = onRuler;
    if ((! onRuler && ! inLanes) || ! wheelMayMoveTimeline())
        return;
    if (inLanes)
    {
        const int row = rowAt (p.y);
        // Below the last track no row is selected, but the playhead still moves there.
        if (row >= 0 && row < (int) polled::tape (session).tracks.size())
            session.selectTrack (row);
    }
    TimeRange none { 0, 0 };
    session.setSelection (none);
    session.setPlayhead (sampleAtX (p.x));
}

void TrackLanes::mouseDrag (const juce::MouseEvent& e)
{
    // The pointer can leave the lanes to the left during a drag: x 100 at offset 0 and 480 samples
    // per pixel would give -36480, which becomes 0.
    if (rulerPressed && session.hasAudio())
        session.setPlayhead (std::max<juce::int64> (0, sampleAtX (e.getPosition().x)));
}

// ---------------------------------------------------------------------------------------------
// Moving a clip to another track

void TrackLanes::dragClip (WaveformView& view, int sourceTrack, juce::int64 newStart, juce::Point<int> position,
                           bool released)
{
    // The position arrives in the view's coordinates, and rowAt expects those of the lanes.
    const auto p = getLocalPoint (&view, position);
    const auto rows = rowsArea();
    const auto& tape = polled::tape (session);
    const int tracks = (int) tape.tracks.size();
    // The track count itself stands for a new track below the last. Outside the rows the target is
    // -1, and a release there leaves the clip where it was.
    int target = rows.contains (p) ? std::min (rowAt (p.y), tracks) : -1;
    // Refuses a new track beyond maxTracks, and tests the source index before it is used on the
    // track list.
    if (target >= maxTracks || sourceTrack < 0 || sourceTrack >= tracks ||
        tape.tracks[(size_t) sourceTrack].firstClip.take == nullptr)
        target = -1;

    dragSourceTrack = sourceTrack;
    dragTargetTrack = target;
    dragClipIndex = view.clip();
    dragNewStart = newStart;
    if (target >= 0 && dragClipIndex < tape.tracks[(size_t) sourceTrack].clipCount())
    {
        // The first audible sample stays where the pointer put it, at the target track's rate.
        const Clip& clip = tape.tracks[(size_t) sourceTrack].clip (dragClipIndex);
        // The two ratios are the clip's at the source track's rate and at the target's. They are
        // equal within one track, which leaves the start unchanged but for the lower limit.
        const double r1 = usable (clip.resampleRatio (tape.rate, factorOf (tape, sourceTrack)));
        const double r2 = usable (clip.resampleRatio (tape.rate, factorOf (tape, target)));
        const double t = (double) clip.edit.trimIn;
        // With t 48000, r1 1, r2 2 and newStart 10000, the first audible sample lies at 58000. The
        // new start is 58000 - 24000 = 34000, which puts it there again. The lower limit, here
        // -24000, lets the start be negative only as far as the trimmed part reaches, so audible
        // sound can't begin before zero.
        dragNewStart = std::max ((juce::int64) std::llround (t / r1 + (double) newStart - t / r2),
                                 (juce::int64) std::ceil (-t / r2));
    }

    if (released)
    {
        // The move can change the track list, so tape and anything taken from it must not be read
        // after this call.
        if (target >= 0)
            session.moveClip (sourceTrack, target, dragNewStart, dragClipIndex);
        dragSourceTrack = dragTargetTrack = -1;
    }
    else if (rowBar.isVisible())
    {
        // Within 18 pixels of the rows' top, or 12 of their bottom, each drag event scrolls 12
        // pixels. There is no timer, so a pointer held still doesn't scroll.
        if (p.y < margin + 40)
        {
            rowScroll -= 12;
            layOutRows();
        }
        else if (p.y > rows.getY() + rows.getHeight() - 12)
        {
            rowScroll += 12;
            layOutRows();
        }
    }
    repaint();
}

TrackLanes::Ghost TrackLanes::ghost() const
{
    const auto& tape = polled::tape (session);
    const int tracks = (int) tape.tracks.size();
    // The tape may have changed since the last drag event, so the stored indexes are tested again
    // before use.
    if (dragSourceTrack < 0 || dragSourceTrack >= tracks || dragTargetTrack < 0 ||
        dragClipIndex >= tape.tracks[(size_t) dragSourceTrack].clipCount())
        return {};
    const Clip& clip = tape.tracks[(size_t) dragSourceTrack].clip (dragClipIndex);
    const float f = factorOf (tape, dragTargetTrack);
    // The clip still has its old offset until the release, so both ends are computed from that and
    // then shifted to the new start.
    const double shift = (double) dragNewStart - (double) clip.offset;
    const double start = clip.editedToTimeline ((double) clip.edit.trimIn, tape.rate, f) + shift;
    const double end = clip.editedToTimeline ((double) clip.edit.trimOut, tape.rate, f) + shift;
    const double spp = zoom.samplesPerPixel;

    Ghost g;
    const auto x = (float) ((start - zoom.offset) / spp + laneLeft());
    // Row 2 without scroll lies at 2 * 92 + 28 = 212. The width below is at least 4 pixels, so a
    // very short clip stays visible.
    const auto y = (float) (dragTargetTrack * rowHeight + rowsArea().getY() - rowScroll);
    g.area = { x, y, (float) std::max (4.0, (end - start) / spp), (float) rowHeight };
    // A new track has nothing to overlap, and its index would be outside the list.
    if (dragTargetTrack < tracks)
    {
        // The test runs on a copy placed at the new start, so the tape stays untouched. The clip's
        // own index goes along when it stays on its track, so that its old place doesn't count
        // against it.
        Clip moved = clip;
        moved.offset = dragNewStart;
        g.overlaps = tape.tracks[(size_t) dragTargetTrack].overlaps (
            moved, tape.rate, dragTargetTrack == dragSourceTrack ? dragClipIndex : -1);
    }
    g.text = g.overlaps ? juce::String ("Clips overlap - choose a gap") : clip.takeName;
    return g;
}

// ---------------------------------------------------------------------------------------------
// Files dropped from other programs

TrackLanes::DropTarget TrackLanes::dropTargetAt (juce::Point<int> p) const
{
    const auto& tape = polled::tape (session);
    DropTarget target;
    target.track = juce::jlimit (0, (int) tape.tracks.size(), rowAt (p.y));
    // A drop on the headers has no time of its own and takes the playhead's.
    const double position = p.x < laneLeft() ? (double) session.playheadPosition()
                                             : (double) (p.x - laneLeft()) * zoom.samplesPerPixel + zoom.offset;
    const double rate = session.sampleRate();
    // Position 48000 at a rate of 48000 gives 1 second; a position before the start or a rate of
    // zero gives 0.
    target.seconds = position > 0.0 && rate > 0.0 ? position / rate : 0.0;
    return target;
}

void TrackLanes::setDropHighlight (juce::Point<int> p, bool on)
{
    int row = -1;
    if (on)
    {
        const auto& tracks = polled::tape (session).tracks;
        row = juce::jlimit (0, (int) tracks.size(), rowAt (p.y));
        // The highlight passes over rows that hold a clip: with tracks 0 and 1 filled and 2 empty,
        // hovering over 0 marks 2. With none empty it ends at the track count, the place below the
        // last row.
        while (row < (int) tracks.size() && tracks[(size_t) row].firstClip.take != nullptr)
            ++row;
    }
    // Hovering calls this repeatedly, so an unchanged row skips the repaint.
    if (row == dropRow)
        return;
    dropRow = row;
    repaint();
}

} // namespace spoolbox::ui
