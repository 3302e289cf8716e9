/*
 * Turns mouse input on the waveform into calls on the session and the zoom. A press hit-tests the
 * pointer, records the target in pressedTarget and copies the values the drag will need. The drag
 * then recomputes its result from those copies and the current pointer, and the release settles
 * clicks, closes the gesture and clears pressedTarget. Presses that open a menu, cut with the
 * scissors or are refused leave pressedTarget at none, so the drag that follows does nothing.
 */
#include "deck/MixDragOut.h"
#include "editor/SessionReads.h"
#include "editor/WaveformText.h"
#include "editor/WaveformView.h"

#include <cmath>

namespace spoolbox::ui
{

namespace
{
// The handles for which mouseDown opens a gesture without further conditions. mouseUp uses this
// list to decide whether to close one, so the two must stay in step.
bool isClipEditHandle (WaveformView::Target t)
{
    using T = WaveformView::Target;
    return t == T::fadeInHandle || t == T::fadeOutHandle || t == T::gainHandle || t == T::trimStartHandle ||
           t == T::trimEndHandle || t == T::pitchHandle;
}

bool transportHoldsEdits (const Session& s)
{
    const auto t = reads::transport (s);
    return reads::recordingOrPaused (t) || t == TransportState::loading || t == TransportState::busy;
}
} // namespace

juce::int64 WaveformView::sampleAt (float x) const
{
    return std::llround (xToTimeline (x));
}

void WaveformView::setCursorFor (Target target, juce::int64 m)
{
    using C = juce::MouseCursor;
    switch (target)
    {
    case Target::ruler:
        setMouseCursor (C::PointingHandCursor);
        break;
    case Target::waveform:
    {
        // The highlight is half open: with 100 to 200 highlighted, sample 199 shows the dragging
        // hand and sample 200 the text cursor. mouseDown makes the same test when it decides
        // between dragging out and highlighting.
        const auto h = reads::highlight (session);
        setMouseCursor (h.second > h.first && h.first <= m && m < h.second ? C::DraggingHandCursor : C::IBeamCursor);
        break;
    }
    case Target::gainHandle:
    case Target::pitchHandle:
    case Target::selectionVolumeHandle:
        setMouseCursor (C::UpDownResizeCursor);
        break;
    case Target::clipTitle:
        setMouseCursor (C::DraggingHandCursor);
        break;
    case Target::none:
        setMouseCursor (C::NormalCursor);
        break;
    // What is left are the handles that move along the time axis, such as fades, trims, selection
    // edges and album dividers.
    default:
        setMouseCursor (C::LeftRightResizeCursor);
        break;
    }
}

void WaveformView::mouseMove (const juce::MouseEvent& e)
{
    lastMouse = e.position;
    const auto target = hitTestTarget (e.position);
    if (laneMode && reads::scissors (session) && clipArea().contains (e.position) &&
        ! reads::recordingOrPaused (session))
    {
        // The dashed cut line is drawn at lastMouse, so each move repaints here, even when the
        // target under the pointer stays the same.
        setMouseCursor (juce::MouseCursor::CrosshairCursor);
        hoveredTarget = Target::none;
        repaint();
        return;
    }
    setCursorFor (target, sampleAt (e.position.x));
    const int divider = target == Target::albumDivider ? dividerAt (e.position) : -1;
    if (target == hoveredTarget && divider == hoverDivider)
        return;
    hoveredTarget = target;
    // During a press the index stays as mouseDown stored it, because mouseDrag passes it to
    // moveDivider.
    if (pressedTarget == Target::none)
        hoverDivider = divider;
    repaint();
}

void WaveformView::mouseExit (const juce::MouseEvent&)
{
    hoveredTarget = Target::none;
    repaint();
}

void WaveformView::mouseDown (const juce::MouseEvent& e)
{
    lastMouse = e.position;
    auto t = hitTestTarget (e.position);
    if (laneMode)
    {
        if (t == Target::clipTitle)
            session.selectClip (trackIndex, clipIndex, true);
        else if (reads::advanced (session) && ! isEditedClip())
        {
            // Selecting this clip can change what lies under the pointer, so the hit test is
            // repeated before the target is used.
            session.selectClip (trackIndex, clipIndex, false);
            t = hitTestTarget (e.position);
        }
    }
    if (e.mods.isPopupMenu())
    {
        // The menu comes after the selection, so it opens with the clip under the pointer already
        // selected.
        showContextMenu (t);
        return;
    }
    const auto m = sampleAt (e.position.x);
    // The scissors take the whole press, even outside the clip area, so no handle can be grabbed
    // while they are on.
    if (laneMode && reads::scissors (session))
    {
        if (clipArea().contains (e.position))
            session.splitClip (trackIndex, clipIndex, m);
        return;
    }
    if (transportHoldsEdits (session) || (! laneMode && ! session.hasAudio()))
        return;

    dragStarted = false;
    dragOut = false;
    switch (t)
    {
    case Target::ruler:
    {
        pressedTarget = t;
        TimeRange none { 0, 0 };
        session.setSelection (none);
        session.setPlayhead (m);
        break;
    }
    case Target::waveform:
    {
        // Leaving here keeps pressedTarget at none, so a drag over an empty view makes no
        // highlight.
        if (! session.hasAudio())
            break;
        pressedTarget = t;
        pressAnchor = std::max<juce::int64> (m, 0);
        const auto h = reads::highlight (session);
        // A press inside the existing highlight of the edited clip drags that section out.
        // Anywhere else the same press starts a new highlight from pressAnchor.
        dragOut = isEditedClip() && h.second > h.first && h.first <= pressAnchor && pressAnchor < h.second &&
                  session.canEdit();
        break;
    }
    case Target::pitchHandle:
        if (const auto* c = viewClip())
        {
            // Pitch is set together with tempo keeping and speed, so all three are remembered and
            // the drag hands the last two back unchanged. The fall through adds the edit copy and
            // the gesture shared by the clip handles.
            pressPitch = c->clipPitch;
            pressKeepTempo = c->clipKeepTempo;
            pressSpeed = c->clipSpeed;
        }
        [[fallthrough]];
    case Target::fadeInHandle:
    case Target::fadeOutHandle:
    case Target::gainHandle:
    case Target::trimStartHandle:
    case Target::trimEndHandle:
        pressedTarget = t;
        // Each drag step starts again from this copy. Moving back to the press point therefore
        // restores the first value, even after a limit was hit on the way.
        pressEdit = viewEdit();
        pressY = e.position.y;
        session.beginGesture();
        break;
    case Target::selectionFadeInHandle:
    case Target::selectionFadeOutHandle:
        pressedTarget = t;
        break;
    case Target::selectionVolumeHandle:
        pressedTarget = t;
        pressEdit = viewEdit();
        pressY = e.position.y;
        pressSelectionDb = session.selectionVolume().db;
        break;
    case Target::selectionStartEdge:
    case Target::selectionEndEdge:
        pressedTarget = t;
        pressSelection = reads::highlight (session);
        break;
    case Target::clipTitle:
        pressedTarget = t;
        if (const auto* c = viewClip())
            pressClipStart = c->offset;
        // With onClipDrag set, the receiver is told about the moves and no gesture is opened here.
        // mouseUp makes the same test before it ends one.
        if (! onClipDrag)
            session.beginGesture();
        break;
    case Target::albumDivider:
        pressedTarget = t;
        hoverDivider = dividerAt (e.position);
        break;
    default:
        break;
    }
    repaint();
}

void WaveformView::mouseDrag (const juce::MouseEvent& e)
{
    lastMouse = e.position;
    const auto m = sampleAt (e.position.x);
    switch (pressedTarget)
    {
    case Target::none:
        return;
    case Target::waveform:
        if (dragOut)
        {
            // Eight pixels of travel separate a drag from a shaky click. startDragOut sets
            // dragStarted, so it runs once per press.
            if (! dragStarted && e.getDistanceFromDragStart() >= 8)
                startDragOut();
        }
        else
        {
            highlightDrag (e, m);
        }
        return;
    case Target::ruler:
        session.setPlayhead (std::max<juce::int64> (m, 0));
        break;
    case Target::selectionFadeInHandle:
    case Target::selectionFadeOutHandle:
    case Target::selectionVolumeHandle:
    {
        auto v = session.selectionVolume();
        const auto h = reads::highlight (session);
        // A fade may use only the room the opposite fade leaves. With 1000 to 5000 highlighted and
        // a fade out of 1000, a pointer at 4500 asks for 3500 and gets 3000. The volume below
        // rises as the pointer goes up: 20 pixels give 3 dB, or 0.6 dB with Shift.
        if (pressedTarget == Target::selectionFadeInHandle)
            v.fadeIn = m < h.first ? 0 : std::min (m - h.first, h.second - h.first - v.fadeOut);
        else if (pressedTarget == Target::selectionFadeOutHandle)
            v.fadeOut = m > h.second ? 0 : std::min (h.second - m, h.second - h.first - v.fadeIn);
        else
            v.db = juce::jlimit (-60.0f, 24.0f,
                                 pressSelectionDb - (e.position.y - pressY) * (e.mods.isShiftDown() ? 0.03f : 0.15f));
        session.setSelectionVolume (v);
        break;
    }
    case Target::selectionStartEdge:
    {
        // The start stops one sample short of the end held since the press, so the edges can't
        // cross or leave an empty range: with 100 to 200 pressed, a pointer at 250 gives 199 to
        // 200.
        TimeRange r { m < 0 ? 0 : std::min (m, pressSelection.second - 1), pressSelection.second };
        session.setSelection (r);
        break;
    }
    case Target::selectionEndEdge:
    {
        TimeRange r { pressSelection.first, std::max (pressSelection.first + 1, m) };
        session.setSelection (r);
        break;
    }
    case Target::clipTitle:
    {
        // The clip moves by the distance dragged, not to the pointer, so it doesn't jump when
        // grabbed in the middle of its title. At 100 samples per pixel, 30 pixels to the right add
        // 3000 samples.
        const auto newStart = pressClipStart + std::llround (e.getDistanceFromDragStartX() * zoom->samplesPerPixel);
        if (onClipDrag)
            onClipDrag (trackIndex, newStart, e.position.roundToInt(), false);
        else
            session.setClipPosition (trackIndex, newStart, clipIndex);
        break;
    }
    case Target::albumDivider:
        session.moveDivider (hoverDivider, std::max<juce::int64> (m, 0));
        break;
    default:
        editDrag (e, m);
        break;
    }
    repaint();
}

void WaveformView::editDrag (const juce::MouseEvent& e, juce::int64 m)
{
    // Trims and fades are counted in edited samples, so the timeline position is converted and
    // held within 0 and the edited length.
    const auto n = pressEdit.length();
    const auto o =
        holdTo<juce::int64> (std::llround (session.timelineToEdited (trackIndex, (double) m, shownClip())), 0, n);
    const auto take = viewTake();
    const double rate = take != nullptr ? take->sampleRate : 48000.0;
    // A trim keeps at least 10 ms, which is 480 samples at 48000 Hz. A clip already shorter than
    // that keeps its present length as the limit, so touching a handle doesn't stretch it.
    const auto minLen = std::max<juce::int64> (
        1, std::min<juce::int64> ((juce::int64) std::llround (0.01 * rate), pressEdit.trimOut - pressEdit.trimIn));
    EditState edit = pressEdit;
    const bool fine = e.mods.isShiftDown();
    const float dy = e.position.y - pressY;
    switch (pressedTarget)
    {
    case Target::fadeInHandle:
        edit.fadeInOrigin = -1;
        // The fade out takes room away only while its origin is negative. Trimmed to 1000 and 9000
        // with such a fade out of 3000, a pointer at 8000 asks for 7000 and gets 5000.
        edit.fadeIn = o < edit.trimIn
                          ? 0
                          : std::min (o - edit.trimIn,
                                      std::max<juce::int64> (
                                          edit.trimOut - edit.trimIn - (edit.fadeOutOrigin < 0 ? edit.fadeOut : 0), 0));
        break;
    case Target::fadeOutHandle:
        edit.fadeOutOrigin = -1;
        edit.fadeOut = o > edit.trimOut
                           ? 0
                           : std::min (edit.trimOut - o,
                                       std::max<juce::int64> (
                                           edit.trimOut - edit.trimIn - (edit.fadeInOrigin < 0 ? edit.fadeIn : 0), 0));
        break;
    case Target::gainHandle:
        // Screen y grows downwards, so dy is subtracted: 10 pixels up add 2 dB, or 0.3 dB with
        // Shift.
        edit.gain = juce::jlimit (-60.0f, 24.0f, pressEdit.gain - dy * (fine ? 0.03f : 0.2f));
        break;
    case Target::trimStartHandle:
        edit.trimIn = std::min (o, edit.trimOut - minLen);
        break;
    case Target::trimEndHandle:
        edit.trimOut = o < edit.trimIn + minLen ? edit.trimIn + minLen : std::min (o, n);
        break;
    case Target::pitchHandle:
    {
        const float semitones = juce::jlimit (-12.0f, 12.0f, pressPitch - dy * (fine ? 0.01f : 0.1f));
        // The value is rounded to hundredths of a semitone. Pitch has its own call, so this case
        // returns before setEdit.
        session.setClipPitch (std::round (semitones * 100.0f) / 100.0f, pressKeepTempo, pressSpeed);
        return;
    }
    default:
        return;
    }
    session.setEdit (edit);
}

void WaveformView::highlightDrag (const juce::MouseEvent& e, juce::int64 m)
{
    if (! dragStarted)
    {
        // Less than three pixels sideways still counts as a click, which mouseUp turns into a
        // playhead move.
        if (std::abs (e.getDistanceFromDragStartX()) < 3)
            return;
        TimeRange none { 0, 0 };
        session.setSelection (none);
        dragStarted = true;
    }
    const auto p = std::max<juce::int64> (m, 0);
    // Ordering the two ends lets the drag run to either side of the anchor: from 500 back to 200
    // gives 200 to 500.
    TimeRange r { std::min (p, pressAnchor), std::max (p, pressAnchor) };
    session.setSelection (r);
    // Past an edge the view scrolls by 0.4 of the overshoot at each drag event: 50 pixels too far
    // at 100 samples per pixel shift it by 2000 samples. The offset is clamped afterwards, before
    // the scroll bar is updated.
    if (! zoom->fitWhole)
    {
        const auto w = waveArea();
        if (e.position.x > w.getRight())
            zoom->offset += (e.position.x - w.getRight()) * zoom->samplesPerPixel * 0.4;
        else if (e.position.x < w.getX())
            zoom->offset += (e.position.x - w.getX()) * zoom->samplesPerPixel * 0.4;
        zoom->clampOffset (session, w.getWidth());
        updateScrollBar();
    }
    repaint();
}

void WaveformView::startDragOut()
{
    // Set before the file is made, so that a failure is not retried at each further drag event and
    // the release is not taken for a click.
    dragStarted = true;
    const auto file = sectionFileForDrag (session);
    if (file == juce::File())
        return;
    session.setStatus ("Dragging " + file.getFileName() + " - drop it in a folder, or on a track in Cubase.", false);
    startFileDragOut (session, *this, file);
}

void WaveformView::mouseUp (const juce::MouseEvent& e)
{
    lastMouse = e.position;
    switch (pressedTarget)
    {
    case Target::waveform:
        if (! dragStarted)
        {
            // A press without a drag clears the selection and puts the playhead where the button
            // went down, not where it came up.
            TimeRange none { 0, 0 };
            session.setSelection (none);
            session.setPlayhead (pressAnchor);
        }
        else if (! dragOut && reads::transport (session) != TransportState::playing)
        {
            // A new highlight moves the playhead to its start, unless playback is running and
            // would be made to jump.
            session.setPlayhead (reads::highlight (session).first);
        }
        dragOut = false;
        break;
    case Target::clipTitle:
        // The last argument is true here and false during the drag, which tells the receiver that
        // the clip has been dropped.
        if (onClipDrag)
            onClipDrag (trackIndex,
                        pressClipStart + std::llround (e.getDistanceFromDragStartX() * zoom->samplesPerPixel),
                        e.position.roundToInt(), true);
        else
            session.endGesture();
        break;
    default:
        if (isClipEditHandle (pressedTarget))
            session.endGesture();
        break;
    }
    pressedTarget = Target::none;
    repaint();
}

void WaveformView::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Tested before the scissors, so a double click on the title selects the clip even while they
    // are on.
    if (laneMode && titleArea().contains (e.position))
    {
        session.selectClip (trackIndex, clipIndex, true);
        return;
    }
    if (laneMode && reads::scissors (session))
        return;
    const auto t = hitTestTarget (e.position);
    switch (t)
    {
    case Target::fadeInHandle:
    case Target::fadeOutHandle:
    case Target::gainHandle:
    case Target::pitchHandle:
    case Target::selectionFadeInHandle:
    case Target::selectionFadeOutHandle:
    case Target::selectionVolumeHandle:
        // Any open gesture is closed and the press dropped before the settings open, so no drag
        // state stays behind them.
        if (session.gestureOpen())
            session.endGesture();
        pressedTarget = Target::none;
        openHandleSettings (t);
        return;
    default:
        break;
    }
    if (waveArea().contains (e.position) && session.canEdit())
        session.selectAll();
}

void WaveformView::pan (float delta)
{
    const auto w = waveArea();
    // A positive delta moves the view towards earlier samples. In a view 1000 pixels wide at 100
    // samples per pixel, 0.1 moves it by 4000 samples.
    zoom->offset -= (double) delta * (double) w.getWidth() * zoom->samplesPerPixel * 0.4;
    zoom->fitWhole = false;
    zoom->clampOffset (session, w.getWidth());
    updateScrollBar();
    repaint();
}

void WaveformView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (laneMode)
    {
        juce::Component::mouseWheelMove (e, wheel); // the lanes zoom and pan
        return;
    }
    if (! session.hasAudio() || reads::recordingOrPaused (session))
        return;
    // The stronger axis decides, so a slightly slanted sideways swipe pans and doesn't zoom. The
    // zoom factors 0.8 and 1.25 multiply to 1, so a step up and a step down cancel out.
    if (std::abs (wheel.deltaX) > std::abs (wheel.deltaY))
        pan (wheel.deltaX);
    else if (e.mods.isShiftDown())
        pan (wheel.deltaY);
    else if (wheel.deltaY > 0.0f)
        zoomBy (0.8, e.position.x);
    else if (wheel.deltaY < 0.0f)
        zoomBy (1.25, e.position.x);
}

} // namespace spoolbox::ui
