#pragma once

#include "MixDragOut.h"
#include "look/MeterBar.h"
#include "look/ToggleKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox
{
class Session;
}

namespace spoolbox::ui
{

// The head of one row of the track lanes: the track's name (double-click renames it), R to arm,
// M and S, its level meter, a summary of its clips and the DRAG grip that drags the track out as
// a WAV file. Every press selects the track; a right press opens the row menu.
class TrackHeader : public juce::Component
{
public:
    TrackHeader (Session& session, int trackIndex);
    ~TrackHeader() override;

    // Reads the track's state into the controls; repaints only when what the header draws
    // changed (or when forced).
    void refresh (double elapsedSeconds, bool force);
    void showMenu();
    // The M (mute true) and S click handlers: each click is one undo step.
    void toggleMuteSolo (bool mute);

    // The row menu of the track, and what one of its items does to the track it was opened for.
    juce::PopupMenu buildMenu() const;
    void menuChosen (int id, int forTrack);
    // The DRAG grip: the track as a WAV file dragged to another program (started once the file is
    // ready while the button is held).
    void dragTrackOut();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    static constexpr int width = 170, height = 92;
    static juce::Rectangle<int> gripArea() { return { 100, 46, 50, 22 }; }

    Session& session;
    int trackIndex = 0;
    juce::Label nameLabel;
    ToggleKey armKey { "R", juce::Colour (0xffe0463f) };
    ToggleKey muteKey { "M", juce::Colour (0xfff2b04a) };
    ToggleKey soloKey { "S", juce::Colour (0xff6fe08a) };
    MeterBar meter;
    MixDragOut gripDrag { session, *this }; // the track's file is rendered as a job
    bool gripDragStarted = false, gripDragArmed = false;

    // What the header drew last.
    bool shownSelected = false;
    juce::String shownTakeName;
    int shownMarks = -1; // the armed caption and the grip, as marksNow gives them

private:
    bool trackExists() const;
    int marksNow() const;
    void applySkinColours();

    JUCE_DECLARE_WEAK_REFERENCEABLE (TrackHeader)
    JUCE_DECLARE_NON_COPYABLE (TrackHeader)
};

// The track's level since the previous deck tick, as the deck's refresh stored it (0 for an index
// outside the tracks).
float trackMeterLevel (const Session& session, int track);

} // namespace spoolbox::ui
