#pragma once

#include "editor/TimelineZoom.h"
#include "editor/WaveformSettings.h"
#include "session/Session.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace spoolbox::ui
{

// The audio of one clip as a waveform, edited with the mouse: trims, fades, clip volume and
// pitch, the highlight with its temporary volume and fades, album dividers and (in a lane) the
// clip's position. Whole-take mode (the Simple deck) shows clip 0 of track 0 with a bezel, a time
// ruler and a scroll bar and owns its zoom; lane mode shows one clip of a track on the lanes'
// shared zoom. Message thread only.
class WaveformView : public juce::Component, public juce::ScrollBar::Listener
{
public:
    enum class Target : int
    {
        none = 0,
        ruler = 1,
        waveform = 2,
        fadeInHandle = 3,
        fadeOutHandle = 4,
        gainHandle = 5,
        trimStartHandle = 6,
        trimEndHandle = 7,
        pitchHandle = 8,
        selectionFadeInHandle = 9,
        selectionFadeOutHandle = 10,
        selectionVolumeHandle = 11,
        selectionStartEdge = 12,
        selectionEndEdge = 13,
        clipTitle = 14,
        albumDivider = 15
    };

    // Set by the track lanes: dragging the clip title reports here instead of moving the clip.
    std::function<void (int track, juce::int64 newStart, juce::Point<int> position, bool released)> onClipDrag;

    // Whole-take mode.
    explicit WaveformView (Session& session);
    // Lane mode: one clip of a track on the lanes' shared zoom.
    WaveformView (Session& session, int trackIndex, TimelineZoom& sharedZoom, int clipIndex);
    ~WaveformView() override;

    // Once per deck tick (or by the lanes after their follow step): repaints what changed.
    void refresh();
    // The whole extent in view (the F key, the menu).
    void zoomToFit();
    // Zooms around x (view pixels); x below 0: around the playhead when it is in view, else the
    // wave area's centre.
    void zoomBy (double factor, double x);

    TimelineZoom& timelineZoom() noexcept { return *zoom; }
    const TimelineZoom& timelineZoom() const noexcept { return *zoom; }
    int track() const noexcept { return trackIndex; }
    int clip() const noexcept { return clipIndex; }
    bool isLaneView() const noexcept { return laneMode; }

    // Areas in view coordinates.
    juce::Rectangle<float> screenArea() const;
    juce::Rectangle<float> rulerArea() const;
    juce::Rectangle<float> waveArea() const;
    juce::Rectangle<float> clipArea() const;
    juce::Rectangle<float> titleArea() const;

    // Conversions between view x, timeline samples and edited positions of this view's clip.
    double timelineToX (double t) const;
    double xToTimeline (double x) const;
    double editedToX (double e) const;

    Target hitTestTarget (juce::Point<float> point) const;
    juce::Point<float> handlePosition (Target target) const;
    juce::String hoverText() const;
    // The album divider whose line and flag zone hold the point, -1 for none.
    int dividerAt (juce::Point<float> point) const;
    // The hover text of a divider.
    juce::String dividerText (int divider) const;
    // The song a divider starts (index into the song names, from 1), -1 when it lies outside the
    // take; and a song's display name, empty when out of range.
    static int songIndexForDivider (const std::vector<int>& songNameIndices, int divider);
    static juce::String songName (const std::vector<SongInfo>& songs, int k);
    // A major tick's label on the ruler at t seconds, for a major step of step seconds.
    static juce::String rulerLabel (double t, double step);

    // The exact-value panel of a handle (null when nothing may be edited), and its call-out box.
    std::unique_ptr<juce::Component> createHandleSettings (Target target);
    void openHandleSettings (Target target);
    // The current values of a handle's target, as the panel shows them.
    WaveformSettings::Values handleValues (Target target) const;

    // The right-click menu: what it was opened on, the menu itself, and what a choice does.
    struct MenuContext
    {
        Target target = Target::none;
        bool fadeMenu = false;
        bool fadeInMenu = false;
        juce::int64 pointer = 0;         // the timeline sample under the pointer at opening
        juce::int64 editedPointer = 0;   // the edited position under it
        int divider = -1;                // the divider to remove, -1 for none
        juce::int64 dividerPosition = 0; // where that divider stood at opening
        const void* take = nullptr;
        int clip = 0;
        TapeState::Ptr tape; // the published tape at opening
    };
    MenuContext menuContext (Target target, juce::Point<float> pointer) const;
    juce::PopupMenu buildMenu (const MenuContext& context) const;
    void menuChosen (int id, const MenuContext& context);
    void showContextMenu (Target target);

    // The ruler above a waveform, shared with the track lanes.
    static void paintTimeRuler (juce::Graphics& g, juce::Rectangle<float> area, const Session& session,
                                const TimelineZoom& zoom, float waveLeft);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool hitTest (int x, int y) override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    // What a repaint depends on; the refresh compares it tick by tick.
    struct DrawnState
    {
        juce::int64 playhead = -1;
        juce::int64 frames = -1;
        double offset = -1.0;
        double samplesPerPixel = -1.0;
        juce::int64 highlightStart = 0;
        juce::int64 highlightEnd = 0;
        EditState edit;
        float clipPitch = 0.0f;
        bool clipKeepTempo = true;
        float clipSpeed = 1.0f;
        SelectionVolume selection;
        juce::int64 clipStart = 0;
        float trackRate = 1.0f;
        TransportState transport = TransportState::empty;
        bool editedClip = false;
        bool scissors = false;
        const void* take = nullptr;

        bool operator== (const DrawnState&) const = default;
    };

private:
    struct Painter;

    Session& session;
    int trackIndex = 0;
    int clipIndex = 0;
    bool laneMode = false;
    TimelineZoom ownZoom;
    TimelineZoom* zoom = &ownZoom;
    juce::ScrollBar scrollBar { false };
    const void* lastTake = nullptr;
    Target pressedTarget = Target::none;
    Target hoveredTarget = Target::none;
    juce::int64 pressAnchor = 0;
    bool dragStarted = false;
    bool dragOut = false;
    EditState pressEdit;
    float pressY = 0.0f;
    float pressSelectionDb = 0.0f;
    float pressPitch = 0.0f;
    bool pressKeepTempo = true;
    float pressSpeed = 1.0f;
    juce::int64 pressClipStart = 0;
    TimeRange pressSelection { 0, 0 };
    int hoverDivider = -1;
    juce::Point<float> lastMouse;
    DrawnState lastDrawn;

    // Which clip this view shows, read from the published tape.
    bool isEditedClip() const;
    int shownClip() const;
    juce::int64 sampleAt (float x) const; // the timeline sample under a view x
    const Clip* viewClip() const;
    EditState viewEdit() const;
    Take::Ptr viewTake() const;
    bool trackBeingRecorded() const;
    DrawnState drawnNow() const;
    void updateScrollBar();
    void setCursorFor (Target target, juce::int64 pointerSample);
    void highlightDrag (const juce::MouseEvent&, juce::int64 m);
    void startDragOut();
    void editDrag (const juce::MouseEvent&, juce::int64 m);
    void pan (float delta);

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveformView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformView)
};

} // namespace spoolbox::ui
