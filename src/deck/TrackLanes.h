#pragma once

#include "TrackHeader.h"
#include "editor/TimelineZoom.h"
#include "editor/WaveformView.h"
#include "look/SmallKey.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

namespace spoolbox::ui
{

// The multitrack area of the Advanced deck: a time ruler, one 92-pixel row per track (a header
// and the track's clips as lane-mode waveform views on one shared zoom), "+ ADD TRACK" under the
// last row and two scroll bars. It moves clips between tracks when a clip title is dragged onto
// another row and shows where files dragged in from other programs will land. The deck creates
// it on the Session, places it and calls refresh on every tick; everything else it does itself.
class TrackLanes : public juce::Component, public juce::ScrollBar::Listener
{
public:
    struct DropTarget
    {
        int track = 0; // the track count means a new track below the last
        double seconds = 0.0;
    };

    // The dragged clip as it is drawn over the rows: its area in the lanes, its colour's meaning
    // and its text. Empty area when no ghost shows.
    struct Ghost
    {
        juce::Rectangle<float> area;
        bool overlaps = false;
        juce::String text;
    };

    explicit TrackLanes (Session& session);
    ~TrackLanes() override;

    // The width of the lanes on the Advanced deck with 0, 1 or 2 channel strips shown (1432, 1236,
    // 1044), and the setter the deck calls when it shows or hides a strip.
    static int widthFor (int shownStrips);
    void setWidth (int width);

    // Once per deck tick, after the deck has stored the track meters.
    void refresh (double elapsedSeconds);
    // The deck's ZOOM and FIT; anchorX below 0: the playhead when it shows, else the middle.
    void zoomBy (double factor, double anchorX = -1.0);
    void zoomToFit();

    // Files dragged in from other programs: where they go, and the highlight while they hover.
    DropTarget dropTargetAt (juce::Point<int> position) const;
    void setDropHighlight (juce::Point<int> position, bool on);

    // A lane view's clip-title drag (position in the view's coordinates), and once more when it is
    // released: moves the clip to the row under the pointer.
    void dragClip (WaveformView& view, int sourceTrack, juce::int64 newStart, juce::Point<int> position, bool released);
    Ghost ghost() const;

    void rebuildRows();
    void layOutRows();
    int laneWidth() const;

    // Geometry in the lanes' coordinates.
    int laneLeft() const;
    juce::Rectangle<int> rulerArea() const;
    juce::Rectangle<int> rowsArea() const;
    int rowAt (int y) const;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

    static constexpr int margin = 6, rulerHeight = 22, headerWidth = 170, rowHeight = 92, addRowHeight = 30,
                         barThickness = 12;

    Session& session;
    TimelineZoom zoom;
    juce::Component content;
    std::vector<std::unique_ptr<TrackHeader>> headers;
    std::vector<std::unique_ptr<WaveformView>> laneViews;
    std::vector<std::unique_ptr<WaveformView>> extraClipViews;
    std::vector<int> clipCounts;
    SmallKey addTrackKey { "+ ADD TRACK" };
    juce::ScrollBar timeBar { false }, rowBar { true };
    int rowScroll = 0;
    int dropRow = -1;
    int dragSourceTrack = -1, dragTargetTrack = -1, dragClipIndex = 0;
    juce::int64 dragNewStart = 0;
    bool hadAudio = false;

    // What the ruler showed when it was last repainted.
    juce::int64 shownPlayhead = -1;
    double shownOffset = -1.0, shownSamplesPerPixel = -1.0;
    TimeRange shownHighlight { 0, 0 };
    int shownTransport = -1;

private:
    bool rulerPressed = false;

    std::unique_ptr<WaveformView> makeView (int track, int clip);
    bool shapeChanged() const;
    void refreshRuler();
    void refreshTimeBar();
    void bringSelectedClipToFront();
    void pan (double delta);
    juce::int64 sampleAtX (int x) const;
    bool wheelMayMoveTimeline() const;

    JUCE_DECLARE_NON_COPYABLE (TrackLanes)
};

// The lanes among a deck's children, or null (the Simple deck has none).
TrackLanes* trackLanesOf (juce::Component& deck);

} // namespace spoolbox::ui
