/*
 * Draws one track row's header and turns presses on it into calls on the Session. The header holds
 * no track data: it looks the track up by index each time it needs it, and a user's change goes to
 * the Session and comes back through refresh, which the lanes call on every tick. refresh copies
 * the state into the child controls and repaints only when a remembered value differs, while paint
 * reads the live state. A press on the grip passes through mouseDown, mouseDrag and mouseUp to
 * gripDrag, which needs refresh to keep ticking it.
 */
#include "TrackHeader.h"

#include "SessionReads.h"
#include "editor/SessionReads.h"
#include "look/Fonts.h"
#include "look/Skin.h"

namespace spoolbox::ui
{

namespace
{
// Null for an index outside the track list. The pointer reaches into the session's own list, so
// fetch it anew in each method and don't keep it across a call that may add, move or remove
// tracks.
const Track* trackOf (const Session& session, int index)
{
    const auto& tracks = polled::tape (session).tracks;
    return index >= 0 && index < (int) tracks.size() ? &tracks[(size_t) index] : nullptr;
}

// Outside the advanced deck the selection counts as track 0, whatever the session has stored.
int shownSelectedTrack (const Session& session)
{
    return polled::advanced (session) ? reads::selectedTrack (session) : 0;
}
} // namespace

float trackMeterLevel (const Session& session, int track)
{
    // The bound is maxTracks and not the present number of tracks, so an index without a track
    // still reads its meter slot.
    return track >= 0 && track < maxTracks ? session.trackMeter()[(size_t) track] : 0.0f;
}

TrackHeader::TrackHeader (Session& s, int index) : session (s), trackIndex (index)
{
    addAndMakeVisible (nameLabel);
    // The three flags: a single click doesn't edit, a double click does, and losing the focus
    // keeps the typed name instead of discarding it.
    nameLabel.setEditable (false, true, false);
    nameLabel.setFont (uiFont (13.0f, juce::Font::bold));
    nameLabel.setTooltip ("Double-click to rename the track");
    nameLabel.onTextChange = [this] { session.renameTrack (trackIndex, nameLabel.getText()); };
    // The label would otherwise swallow its presses. Listening to it lets a press on the name
    // reach mouseDown and select the track too.
    nameLabel.addMouseListener (this, false);
    applySkinColours();

    for (auto* key : { &armKey, &muteKey, &soloKey })
        addAndMakeVisible (*key);
    addAndMakeVisible (meter);
    // R doesn't flip itself on a click: refresh lights it from the session's armed track. M and S
    // differ, as toggleMuteSolo reads the state their click left.
    armKey.setClickingTogglesState (false);
    armKey.setTooltip ("Arm this track: REC records onto it, from the playhead");
    muteKey.setTooltip ("Mute the track");
    soloKey.setTooltip ("Solo: hear only the soloed tracks");
    armKey.onClick = [this] { session.armTrack (trackIndex); };
    muteKey.onClick = [this] { toggleMuteSolo (true); };
    soloKey.onClick = [this] { toggleMuteSolo (false); };
    refresh (0.0, true);
}

TrackHeader::~TrackHeader()
{
    nameLabel.removeMouseListener (this);
}

bool TrackHeader::trackExists() const
{
    return trackOf (session, trackIndex) != nullptr;
}

void TrackHeader::applySkinColours()
{
    // Runs on every refresh, so it first compares the two skin colours the label uses and leaves
    // when both match, which avoids setting colours and repainting the label on each tick. A
    // further skin colour used here needs its place in this test.
    const auto& skin = currentSkin();
    if (nameLabel.findColour (juce::Label::textColourId) == skin.cream &&
        nameLabel.findColour (juce::Label::outlineWhenEditingColourId) == skin.wave)
        return;
    nameLabel.setColour (juce::Label::textColourId, skin.cream);
    nameLabel.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::black);
    nameLabel.setColour (juce::Label::textWhenEditingColourId, skin.cream);
    nameLabel.setColour (juce::Label::outlineWhenEditingColourId, skin.wave);
}

// The armed caption (0 none, 1 armed, 2 armed while another track records, 3 recording here) and
// whether the grip shows, in one number: a change of either repaints the header.
int TrackHeader::marksNow() const
{
    const auto* track = trackOf (session, trackIndex);
    if (track == nullptr)
        return 0;
    int caption = 0;
    if (session.armedTrack() == trackIndex)
    {
        const bool recording = reads::recordingOrPaused (session);
        caption = recording ? (reads::recordingTrack (session) == trackIndex ? 3 : 2) : 1;
    }
    // The caption takes the upper part and the grip the lowest bit, so no two combinations share a
    // number: armed while another track records, with audio, gives 2 * 2 + 1 = 5.
    return caption * 2 + (track->hasAudio() ? 1 : 0);
}

void TrackHeader::refresh (double elapsed, bool force)
{
    // These two steps come before the test for a missing track, so the grip's job is ticked even
    // when the row's track has gone.
    gripDrag.trackIndex = trackIndex;
    gripDrag.tick();
    const auto* track = trackOf (session, trackIndex);
    if (track == nullptr)
        return;
    applySkinColours();
    // A name being typed must not be overwritten by the tick. Setting the text without
    // notification keeps onTextChange from sending the name back as a rename.
    if (! nameLabel.isBeingEdited() && nameLabel.getText() != track->name)
        nameLabel.setText (track->name, juce::dontSendNotification);

    const bool recording = reads::recordingOrPaused (session);
    // The keys are set without notification, since a notified change would run their onClick and
    // alter the session from within a refresh.
    armKey.setToggleState (session.armedTrack() == trackIndex, juce::dontSendNotification);
    armKey.setEnabled (! recording);
    muteKey.setToggleState (track->mix.mute, juce::dontSendNotification);
    soloKey.setToggleState (track->mix.solo, juce::dontSendNotification);
    meter.setLevel (trackIndex >= 0 && trackIndex < maxTracks ? trackMeterLevel (session, trackIndex) : 0.0f, elapsed);

    const bool selected = shownSelectedTrack (session) == trackIndex;
    const auto& takeName = track->firstClip.take != nullptr ? track->firstClip.takeName : juce::String();
    const int marks = marksNow();
    // The clip count in the summary isn't compared here. TrackLanes notices a changed count and
    // calls refresh with force, which covers it.
    if (force || selected != shownSelected || takeName != shownTakeName || marks != shownMarks)
    {
        shownSelected = selected;
        shownTakeName = takeName;
        shownMarks = marks;
        repaint();
    }
}

void TrackHeader::toggleMuteSolo (bool mute)
{
    const auto* track = trackOf (session, trackIndex);
    if (track == nullptr)
        return;
    // Works on a copy of the whole mix, so that the other settings go back unchanged. The new flag
    // is the key's state after the click and not the reverse of the track's flag, so a call
    // without a click writes whatever the key shows.
    TrackMix mix = track->mix;
    (mute ? mix.mute : mix.solo) = (mute ? muteKey : soloKey).getToggleState();
    session.beginGesture();
    session.setTrackMix (trackIndex, mix);
    session.endGesture();
}

// ---------------------------------------------------------------------------------------------
// Layout and painting

void TrackHeader::resized()
{
    // The grip is painted and not a child, so its place must be kept free by hand: S ends at x 92,
    // the grip takes 100 to 150, and the meter starts at 156 when the header is 170 wide.
    const int w = getWidth(), h = getHeight();
    nameLabel.setBounds (6, 4, w - 28, 22);
    armKey.setBounds (10, 46, 26, 22);
    muteKey.setBounds (38, 46, 26, 22);
    soloKey.setBounds (66, 46, 26, 22);
    meter.setBounds (w - 14, 6, 8, h - 12);
}

void TrackHeader::paint (juce::Graphics& g)
{
    const auto& skin = currentSkin();
    const float w = (float) getWidth(), h = (float) getHeight();
    const bool selected = shownSelectedTrack (session) == trackIndex;
    g.fillAll (juce::Colour (selected ? 0xff2b251d : 0xff191714));
    if (selected)
    {
        g.setColour (skin.wave);
        g.fillRect (0.0f, 0.0f, 3.0f, h);
    }
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawHorizontalLine (getHeight() - 1, 0.0f, w);
    g.drawVerticalLine (getWidth() - 1, 0.0f, h);

    const auto* track = trackOf (session, trackIndex);
    if (track == nullptr)
        return;
    // Several clips give their number, a single one its take name, and a track without a first
    // take "empty", in a fainter colour.
    const int clips = track->clipCount();
    const bool hasTake = track->firstClip.take != nullptr;
    const juce::String summary =
        clips > 1 ? juce::String (clips) + " clips" : (hasTake ? track->firstClip.takeName : juce::String ("empty"));
    g.setColour (skin.wave.withAlpha (hasTake ? 0.75f : 0.35f));
    g.setFont (uiFont (10.0f));
    g.drawText (summary, juce::Rectangle<float> (9.0f, 26.0f, w - 30.0f, 14.0f), juce::Justification::centredLeft,
                true);

    // The same condition sets the low bit in marksNow, and mouseDown tests it too. All three must
    // agree, or the grip would show where it can't be dragged.
    if (track->hasAudio())
    {
        g.setColour (juce::Colour (0xff3a342b));
        g.fillRoundedRectangle (gripArea().toFloat(), 3.0f);
        g.setColour (skin.cream.withAlpha (0.75f));
        for (int i = 0; i < 3; ++i)
            g.fillRect (106.0f, 53.0f + 3.5f * (float) i, 8.0f, 1.2f);
        g.setFont (uiFont (9.5f, juce::Font::bold));
        g.drawText ("DRAG", juce::Rectangle<float> (117.0f, 46.0f, 33.0f, 22.0f), juce::Justification::centredLeft,
                    false);
    }

    if (session.armedTrack() == trackIndex)
    {
        const bool recording = reads::recordingOrPaused (session);
        const bool here = recording && reads::recordingTrack (session) == trackIndex;
        // An armed track whose recording runs elsewhere still reads "ARMED" but at full strength,
        // which is why marksNow gives it a number of its own.
        g.setColour (juce::Colour (0xffff6b5e).withAlpha (recording ? 1.0f : 0.7f));
        g.setFont (uiFont (9.5f, juce::Font::bold));
        g.drawText (here ? "RECORDING" : "ARMED", juce::Rectangle<float> (10.0f, 72.0f, 80.0f, 14.0f),
                    juce::Justification::centredLeft, false);
    }
}

// ---------------------------------------------------------------------------------------------
// Mouse, the DRAG grip and the row menu

void TrackHeader::mouseDown (const juce::MouseEvent& event)
{
    // The event may come from the name label with the label's coordinates, so it is converted
    // before it is compared with the grip's area.
    const auto e = event.getEventRelativeTo (this);
    session.selectTrack (trackIndex);
    const auto* track = trackOf (session, trackIndex);
    // Decided once at the press: a drag that starts elsewhere and wanders over the grip stays
    // disarmed.
    gripDragArmed = gripArea().contains (e.getMouseDownPosition()) && track != nullptr && track->hasAudio();
    gripDragStarted = false;
    if (gripDragArmed)
        gripDrag.pressed();
    if (e.mods.isPopupMenu())
        showMenu();
}

void TrackHeader::mouseDrag (const juce::MouseEvent& event)
{
    const auto e = event.getEventRelativeTo (this);
    // Six pixels of movement separate a drag from a shaky click, and gripDragStarted lets
    // dragTrackOut run once per press, however many drag events follow.
    if (! gripDragArmed || gripDragStarted || e.getDistanceFromDragStart() < 6)
        return;
    gripDragStarted = true;
    dragTrackOut();
}

void TrackHeader::mouseUp (const juce::MouseEvent&)
{
    gripDragArmed = gripDragStarted = false;
    gripDrag.released();
}

void TrackHeader::dragTrackOut()
{
    gripDrag.trackIndex = trackIndex;
    gripDrag.begin();
}

juce::PopupMenu TrackHeader::buildMenu() const
{
    // The ids here are the cases of menuChosen and must change together. A missing track gives an
    // empty menu.
    juce::PopupMenu menu;
    const auto* track = trackOf (session, trackIndex);
    if (track == nullptr)
        return menu;
    const int tracks = (int) polled::tape (session).tracks.size();
    const bool recording = reads::recordingOrPaused (session);
    menu.addSectionHeader (track->name);
    menu.addItem (1, "Rename...");
    // With three tracks, row 0 can only move down and row 2 only up. menuChosen doesn't test this
    // again.
    menu.addItem (2, "Move up", trackIndex > 0);
    menu.addItem (3, "Move down", trackIndex < tracks - 1);
    menu.addSeparator();
    menu.addItem (4, "Remove all clips from track", track->firstClip.take != nullptr && ! recording);
    // The last remaining track can't be removed, and neither removal is offered during a
    // recording.
    menu.addItem (5, "Remove the track", tracks >= 2 && ! recording);
    menu.addSeparator();
    menu.addItem (6, "To bring it into Cubase: drag the DRAG grip onto a track there", false);
    return menu;
}

void TrackHeader::showMenu()
{
    if (! trackExists())
        return;
    // The menu answers later, when rebuildRows may have deleted this header; the weak reference
    // then reads null and the answer is dropped. Dismissing the menu gives 0, which menuChosen
    // ignores.
    buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                               [weak = juce::WeakReference<TrackHeader> (this), index = trackIndex] (int result)
                               {
                                   if (weak != nullptr)
                                       weak->menuChosen (result, index);
                               });
}

void TrackHeader::menuChosen (int id, int index)
{
    switch (id)
    {
    case 1:
        // Renaming opens this header's own label and ignores the index; the typed name then goes
        // through onTextChange.
        nameLabel.showEditor();
        break;
    case 2:
        session.moveTrack (index, index - 1);
        break;
    case 3:
        session.moveTrack (index, index + 1);
        break;
    case 4:
        session.scrapTake (index);
        break;
    case 5:
        session.removeTrack (index);
        break;
    default:
        break;
    }
}

} // namespace spoolbox::ui
