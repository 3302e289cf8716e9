/*
 * Keeps one header and one first-clip view per track, plus a view for every further clip, in step
 * with the session's tape, and lays them out under a ruler. The deck's tick drives it: refresh
 * rebuilds the rows if their shape changed, settles the zoom, then updates the views, headers,
 * ruler and time bar from that one zoom. Layout runs through layOutRows, which also keeps
 * rowScroll within range, so code that changes the scroll calls it afterwards. Headers and views
 * sit inside content and use its coordinates, while the ruler, the bars and the mouse use those of
 * the lanes.
 */
#include "TrackLanes.h"

#include "SessionReads.h"
#include "editor/SessionReads.h"

#include <cmath>

// The lanes' rows, their layout and the per-tick refresh (TrackLanesInput.cpp takes the mouse,
// the clip drags and the file drops; TrackLanesPaint.cpp paints).

namespace spoolbox::ui
{

TrackLanes::TrackLanes (Session& s) : session (s)
{
    // Presses on empty parts of content fall through to the lanes' own mouseDown, while the
    // headers, views and key inside still get theirs.
    content.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (content);
    content.addAndMakeVisible (addTrackKey);
    addTrackKey.setTooltip ("Add an empty track (up to 16)");
    addTrackKey.onClick = [this] { session.addTrack(); };
    for (auto* bar : { &timeBar, &rowBar })
    {
        // The bars must not hide or show themselves: layOutRows decides for rowBar and
        // refreshTimeBar for timeBar, and laneWidth relies on rowBar's visibility.
        bar->setAutoHide (false);
        bar->addListener (this);
        addChildComponent (*bar);
    }
    rebuildRows();
}

TrackLanes::~TrackLanes()
{
    timeBar.removeListener (this);
    rowBar.removeListener (this);
}

int TrackLanes::widthFor (int shownStrips)
{
    // Each strip takes 192 pixels and the 4 come off once: one strip gives 1432 - 192 - 4 = 1236,
    // two give 1044, and a higher count is treated as two.
    return shownStrips <= 0 ? 1432 : 1432 - 192 * std::min (shownStrips, 2) - 4;
}

void TrackLanes::setWidth (int width)
{
    setSize (std::max (0, width), getHeight());
}

// ---------------------------------------------------------------------------------------------
// Geometry

int TrackLanes::laneLeft() const
{
    return margin + headerWidth;
}

juce::Rectangle<int> TrackLanes::rulerArea() const
{
    return { margin, margin, std::max (0, getWidth() - 2 * margin), rulerHeight };
}

juce::Rectangle<int> TrackLanes::rowsArea() const
{
    // Of the 48 pixels, 28 are the margin and ruler above and 20 are left below for the time bar.
    // At a height of 400 the rows run from 28 to 380 and the bar from 381 to 393.
    return { margin, margin + rulerHeight, std::max (0, getWidth() - 2 * margin), std::max (0, getHeight() - 48) };
}

int TrackLanes::laneWidth() const
{
    // Depends on whether rowBar shows, so a caller changing that must do so before asking. At a
    // width of 1432 it gives 1250, or 1238 with the bar.
    return std::max (0, getWidth() - 2 * margin) - (rowBar.isVisible() ? barThickness : 0) - headerWidth;
}

int TrackLanes::rowAt (int y) const
{
    // With no scroll, y 130 gives (130 - 28) / 92 = row 1. The division rounds towards zero, so a
    // point on the ruler can also give row 0, and a point below the last track gives a row that
    // doesn't exist. Callers check the area or clamp the result.
    return (y - (margin + rulerHeight) + rowScroll) / rowHeight;
}

// ---------------------------------------------------------------------------------------------
// Rows

std::unique_ptr<WaveformView> TrackLanes::makeView (int track, int clip)
{
    auto view = std::make_unique<WaveformView> (session, track, zoom, clip);
    // The raw pointer is held by a callback that belongs to the view itself, so it can't outlive
    // the view.
    view->onClipDrag = [this, v = view.get()] (int sourceTrack, juce::int64 newStart, juce::Point<int> p, bool released)
    { dragClip (*v, sourceTrack, newStart, p, released); };
    content.addAndMakeVisible (*view);
    return view;
}

void TrackLanes::rebuildRows()
{
    const auto& tracks = polled::tape (session).tracks;
    const int n = (int) tracks.size();
    // Rows are dropped and added at the end only, so the remaining headers and first-clip views
    // survive. headers and laneViews must stay equally long, since layOutRows indexes both with
    // one counter.
    while ((int) headers.size() > n)
    {
        headers.pop_back();
        laneViews.pop_back();
    }
    while ((int) headers.size() < n)
    {
        const int i = (int) headers.size();
        headers.push_back (std::make_unique<TrackHeader> (session, i));
        content.addAndMakeVisible (*headers.back());
        laneViews.push_back (makeView (i, 0));
    }
    for (int i = 0; i < n; ++i)
    {
        headers[(size_t) i]->trackIndex = i;
        headers[(size_t) i]->refresh (0.0, true);
        laneViews[(size_t) i]->repaint();
    }

    // A drag that ran on a view deleted here gets no release: the next drag event starts it anew.
    dragSourceTrack = dragTargetTrack = -1;
    extraClipViews.clear();
    clipCounts.clear();
    for (int i = 0; i < n; ++i)
    {
        const int count = tracks[(size_t) i].clipCount();
        clipCounts.push_back (count);
        // Starts at 1 because clip 0 lives in laneViews. Tracks with three and two clips give the
        // extra views (0, 1), (0, 2) and (1, 1).
        for (int j = 1; j < count; ++j)
            extraClipViews.push_back (makeView (i, j));
    }
    addTrackKey.toFront (false);
    timeBar.toFront (false);
    rowBar.toFront (false);
    layOutRows();
}

bool TrackLanes::shapeChanged() const
{
    const auto& tracks = polled::tape (session).tracks;
    // Comparing the sizes first keeps the indexing below in range. Two tracks with equal clip
    // counts may swap places without counting as a change: the rows go by index and pick up the
    // new contents on refresh.
    if (headers.size() != tracks.size() || clipCounts.size() != tracks.size())
        return true;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (clipCounts[i] != tracks[i].clipCount())
            return true;
    return false;
}

void TrackLanes::layOutRows()
{
    const auto rows = rowsArea();
    const int rowsHeight = rows.getHeight();
    // Four tracks need 4 * 92 + 30 = 398 pixels. In 352 pixels of rows the bar shows and the
    // scroll may go up to 46; when everything fits, the scroll returns to 0.
    const int contentHeight = (int) headers.size() * rowHeight + addRowHeight;
    const bool barNeeded = rowsHeight < contentHeight;
    // Must come before laneWidth is read below, or the lanes would be laid out for the bar's
    // former state.
    rowBar.setVisible (barNeeded);
    rowScroll = ! barNeeded || rowScroll < 0 ? 0 : std::min (rowScroll, contentHeight - rowsHeight);

    content.setBounds (rows.getX(), rows.getY(), std::max (0, rows.getWidth() - (barNeeded ? barThickness : 0)),
                       rowsHeight);
    const int lanes = laneWidth();
    for (size_t i = 0; i < headers.size(); ++i)
    {
        const int top = (int) i * rowHeight - rowScroll;
        // A row counts as visible while one pixel of it shows: a top of -91 still does, -92
        // doesn't.
        const bool visible = top >= -(rowHeight - 1) && top < rowsHeight;
        headers[i]->setBounds (0, top, headerWidth, rowHeight);
        headers[i]->setVisible (visible);
        laneViews[i]->setBounds (headerWidth, top, lanes, rowHeight);
        laneViews[i]->setVisible (visible);
    }
    for (auto& view : extraClipViews)
    {
        // Further clips lie exactly over their track's first view, so this loop has to follow the
        // one that places laneViews.
        const auto& row = *laneViews[(size_t) view->track()];
        view->setBounds (row.getBounds());
        view->setVisible (row.isVisible());
    }
    addTrackKey.setBounds (10, (int) headers.size() * rowHeight - rowScroll + 4, 120, 22);

    if (barNeeded)
    {
        rowBar.setBounds (getWidth() - 18, rows.getY(), barThickness, rowsHeight);
        rowBar.setRangeLimits (0.0, (double) contentHeight, juce::dontSendNotification);
        // Without notification, as scrollBarMoved would otherwise call back into this method.
        rowBar.setCurrentRange ((double) rowScroll, (double) rowsHeight, juce::dontSendNotification);
    }
    timeBar.setBounds (laneLeft(), rows.getY() + rowsHeight + 1, lanes, barThickness);
}

void TrackLanes::resized()
{
    layOutRows();
    // Only a view that showed the whole tape is fitted again; a zoom the user chose stays. The
    // layout comes first because it settles the lane width.
    if (zoom.fitWhole)
        zoom.zoomToFit (session, (float) laneWidth());
}

// ---------------------------------------------------------------------------------------------
// The tick

void TrackLanes::refresh (double elapsed)
{
    // Comes first, because the loops below need views that match the present tracks and clips.
    if (shapeChanged())
        rebuildRows();
    const auto width = (float) laneWidth();
    const bool audio = polled::tape (session).hasAudio();
    // Fits the view once when the tape gains its first audio or loses its last, not on every tick.
    if (audio != hadAudio)
    {
        hadAudio = audio;
        zoom.zoomToFit (session, width);
    }
    zoom.follow (session, width);

    for (auto& view : laneViews)
        view->refresh();
    for (auto& view : extraClipViews)
        view->refresh();
    bringSelectedClipToFront();
    for (auto& header : headers)
        header->refresh (elapsed, false);

    refreshRuler();
    refreshTimeBar();
    addTrackKey.setEnabled ((int) polled::tape (session).tracks.size() < maxTracks &&
                            ! reads::recordingOrPaused (session));
}

void TrackLanes::bringSelectedClipToFront()
{
    const int track = polled::advanced (session) ? reads::selectedTrack (session) : 0;
    // The selection may point past the rows, so it is tested before it indexes laneViews.
    if (track < 0 || track >= (int) laneViews.size())
        return;
    const int clip = session.selectedClipIndex();
    // All views of a track share the same bounds, so the selected clip's view must be on top to
    // get the presses first.
    if (clip == 0)
    {
        laneViews[(size_t) track]->toFront (false);
        return;
    }
    for (auto& view : extraClipViews)
        if (view->track() == track && view->clip() == clip)
            view->toFront (false);
}

void TrackLanes::refreshRuler()
{
    const auto playhead = session.playheadPosition();
    const TimeRange highlight { polled::highlightStart (session), polled::highlightEnd (session) };
    const int transport = polled::transportCode (session);
    // A playing tape moves the playhead on nearly every tick, so a change in that alone is told
    // apart from one that needs the whole ruler.
    const bool sameView = zoom.offset == shownOffset && zoom.samplesPerPixel == shownSamplesPerPixel &&
                          highlight == shownHighlight && transport == shownTransport;
    if (sameView && playhead == shownPlayhead)
        return;
    if (sameView)
    {
        // Only the playhead moved: the strips around its old and its new place.
        const auto strip = [this] (juce::int64 position)
        {
            // With offset 0 and 480 samples per pixel, position 48000 lies at 100 + 176 = 276, and
            // the strip covers 268 to 284, wide enough for a marker 8 pixels to either side.
            const auto x = (int) (((double) position - zoom.offset) / zoom.samplesPerPixel + laneLeft());
            repaint (x - 8, margin, 17, rulerHeight);
        };
        strip (shownPlayhead);
        strip (playhead);
    }
    else
    {
        repaint (rulerArea());
    }
    shownPlayhead = playhead;
    shownOffset = zoom.offset;
    shownSamplesPerPixel = zoom.samplesPerPixel;
    shownHighlight = highlight;
    shownTransport = transport;
}

void TrackLanes::refreshTimeBar()
{
    const double extent = TimelineZoom::extent (session);
    const double visible = (double) laneWidth() * zoom.samplesPerPixel;
    // The 0.999 keeps a fitted view from showing the bar through rounding. A lane of 1250 pixels
    // at 480 samples each shows 600000, so with an extent of 1000000 the bar appears.
    const bool show = session.hasAudio() && visible < 0.999 * extent && ! reads::recordingOrPaused (session);
    if (show)
    {
        timeBar.setRangeLimits (0.0, extent, juce::dontSendNotification);
        // A notified change would reach scrollBarMoved, which clears fitWhole and so would end the
        // fit on a mere refresh.
        timeBar.setCurrentRange (zoom.offset, visible, juce::dontSendNotification);
    }
    timeBar.setVisible (show);
}

// ---------------------------------------------------------------------------------------------
// Zoom

void TrackLanes::zoomBy (double factor, double anchorX)
{
    if (! session.hasAudio())
        return;
    const double left = laneLeft(), width = laneWidth();
    if (anchorX < 0.0)
    {
        // Playhead 96000 at 480 samples per pixel and offset 0 gives x 376, which is used. One at
        // 960000 gives 2176, beyond a lane that ends at 1426, so the middle, 801, is taken.
        anchorX = ((double) session.playheadPosition() - zoom.offset) / zoom.samplesPerPixel + left;
        if (anchorX < left || anchorX > left + width)
            anchorX = left + width * 0.5;
    }
    // The zoom counts from the lane's left edge, hence the subtraction.
    zoom.zoomAround (session, (float) width, factor, anchorX - left);
    repaint();
}

void TrackLanes::zoomToFit()
{
    zoom.zoomToFit (session, (float) laneWidth());
    repaint();
}

TrackLanes* trackLanesOf (juce::Component& deck)
{
    // Looks at direct children only, so lanes nested deeper in the deck aren't found.
    for (auto* child : deck.getChildren())
        if (auto* lanes = dynamic_cast<TrackLanes*> (child))
            return lanes;
    return nullptr;
}

} // namespace spoolbox::ui
