/*
 * Builds the shared part of a tape deck window and ties its controls to a Session that must
 * outlive it. The constructor sizes the deck, sets up tooltips and callbacks, and signs up for the
 * Session's change messages; the destructor takes that back. User actions run from a control's
 * callback to the Session, to a menu or to a zoom method the subclass supplies, and news returns
 * as change messages and timer ticks. The 60 Hz timer runs while the deck is visible. The RECORD
 * FROM list is rebuilt on showing and before each opening, so its item ids last until the next
 * rebuild.
 */
#include "DeckBase.h"

#include "SessionReads.h"
#include "SourceList.h"
#include "editor/FxPanel.h"
#include "editor/TimerPanel.h"
#include "look/KeyBasics.h"
#include "look/Skin.h"
#include "look/Textures.h"

namespace spoolbox::ui
{

DeckBase::SectionGrip::SectionGrip() : SmallKey ("DRAG SECTION")
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void DeckBase::SectionGrip::mouseDown (const juce::MouseEvent& e)
{
    // Each press starts with a clean flag, so a new drag is possible after an earlier one went
    // out.
    dragStarted = false;
    SmallKey::mouseDown (e);
}

void DeckBase::SectionGrip::mouseDrag (const juce::MouseEvent& e)
{
    SmallKey::mouseDrag (e);
    // A movement of 7 pixels still passes for an unsteady click; at 8 the drag goes out.
    if (! dragStarted && e.mods.isLeftButtonDown() && e.getDistanceFromDragStart() > 7)
    {
        // Set before the callback runs, so drag events that arrive during it cannot start a second
        // drag.
        dragStarted = true;
        if (onDragOut)
            onDragOut();
    }
}

void DeckBase::SourceBox::showPopup()
{
    // The list has to be refreshed first, because the base class builds its popup from the items
    // the box holds at that moment.
    if (onBeforePopup)
        onBeforePopup();
    juce::ComboBox::showPopup();
}

// transportKeys fixes the left-to-right order that layOutTransportKeys uses. A virtual call made
// during this constructor does not reach a subclass, so setSize here cannot run a subclass's
// resized; the subclass has to place its controls itself.
DeckBase::DeckBase (Session& s, int width, int height)
    : session (s), designWidth (width), designHeight (height), recKey ("REC", 0, true), playKey ("PLAY", 1, false),
      pauseKey ("PAUSE", 2, false), stopKey ("STOP", 3, false), startKey ("START", 6, false), endKey ("END", 7, false),
      ejectKey ("EJECT", 8, false), loadKey ("LOAD", 9, false),
      saveKey ("SAVE", 10, false), transportKeys { &recKey, &playKey,  &pauseKey, &stopKey, &startKey,
                                                   &endKey, &ejectKey, &loadKey,  &saveKey }
{
    setSize (designWidth, designHeight);
    setWantsKeyboardFocus (true);
    brushedTexture = makeBrushedTexture (designWidth, designHeight);
    wireControls();
    session.addChangeListener (this);
    lastTickMs = juce::Time::getMillisecondCounterHiRes();
}

// The deck must leave the Session's listener list before it goes, or the Session would later call
// a destroyed object. The timer stops first, so no tick meets a half-dismantled deck.
DeckBase::~DeckBase()
{
    stopTimer();
    coverWhileChoosing (false);
    session.removeChangeListener (this);
}

// Called once, from the constructor. The callbacks capture this without a guard, which holds
// because the controls are members of the deck and go when it goes.
void DeckBase::wireControls()
{
    struct Tip
    {
        juce::Button& control;
        const char* text;
    };
    const Tip tips[] = {
        { sectionGrip, "Highlight a section, then drag this grip to your desktop, a folder or an app that accepts WAV "
                       "files. No Save dialog needed." },
        { recKey, "Record what your PC is playing (R)" },
        { playKey, "Play (Space). Right-click: normal, loop highlight, loop clip, or always restart from your cursor "
                   "point." },
        { pauseKey, "Hold playing or recording; press again to carry on (P)" },
        { stopKey, "Stop (Space while playing)" },
        { startKey, "Back to the start (Home). Left arrow: back 5 seconds; Shift: 30 seconds. Hold to repeat." },
        { endKey, "On to the end (End). Right arrow: forward 5 seconds; Shift: 30 seconds. Hold to repeat." },
        { ejectKey, "Scrap the take - Ctrl+Z brings it back" },
        { loadKey, "Open a sound file, a saved tape, or one of your earlier takes (Ctrl+O)" },
        { saveKey, "Save as WAV or MP3, with your edits (Ctrl+S)" },
        { cutKey, "Take the selection out (Delete)" },
        { keepKey, "Keep only the selection - the rest is greyed out, and can be dragged back (K)" },
        { normalizeKey, "Set the volume: the loudest moment to -1 dBFS (N), or as loud as Spotify, YouTube or Apple "
                        "Music play (LUFS)" },
        { louderKey, "Permanently turn the selected audio up 1 dB, Shift: 3 dB (Up arrow). The gold waveform handle "
                     "changes only the temporary preview/export level." },
        { quieterKey, "Permanently turn the selected audio down 1 dB, Shift: 3 dB (Down arrow). Undo restores it." },
        { reverseKey, "Play the selection backwards; again turns it back (V)" },
        { undoKey, "Undo (Ctrl+Z)" },
        { redoKey, "Redo (Ctrl+Y)" },
        { zoomOutKey, "Zoom out (G)" },
        { zoomInKey, "Zoom in (H)" },
        { fitKey, "Show everything (F)" },
        { pitchFxKey, "Slowed + reverb: slow the take and put it in a hall - the usual settings as presets, heard at "
                      "once" },
        { albumKey, "A whole album in one take: find the gaps between the songs, and save each song as its own file" },
        { cleanUpKey, "Clean up the take: take out mains hum, clicks and crackle, and hiss" },
        { timerKey, "Record at a set time, and stop at a set time or after so long" },
        { recSetupKey, "How REC works: wait for sound, stop or split at silence, name the songs from what is playing, "
                       "keep the seconds before REC, and REC from any program" },
        { autoRecLamp, "Sound-activated: REC waits for sound and keeps half a second from before it. REC SETUP sets "
                       "when it stops by itself." },
        { loopLamp, "Play the selection round and round (L)" },
        { colorsKey, "The deck's colors and finish: Silver, Walnut, Cherry, 8-Track and more - or your own color "
                     "files" },
    };
    for (const auto& tip : tips)
    {
        tip.control.setTooltip (tip.text);
        makeFaceControl (tip.control);
    }
    makeFaceControl (fullLevelLamp);
    makeFaceControl (modeSwitch);
    modeSwitch.setTooltip ("Simple: one take. Advanced: tracks, a mixer and more. The take on track 1 is the same in "
                           "both.");

    addAndMakeVisible (cassette);
    addAndMakeVisible (leftMeter);
    addAndMakeVisible (rightMeter);
    addAndMakeVisible (counter);
    addAndMakeVisible (sectionGrip);
    sectionGrip.onClick = [this] {
        session.setStatus ("Highlight a section, then drag DRAG SECTION out to a folder, desktop or audio app.", false);
    };
    // The grip decides when a drag begins; dragSectionOut fetches the file and starts the
    // transfer.
    sectionGrip.onDragOut = [this] { dragSectionOut(); };

    for (auto* key : transportKeys)
        addAndMakeVisible (*key);
    recKey.onClick = [this] { session.record(); };
    playKey.onClick = [this] { session.play(); };
    playKey.onRightClick = [this] { showPlayModeMenu(); };
    pauseKey.onClick = [this] { session.pause(); };
    stopKey.onClick = [this] { session.stop(); };
    startKey.onClick = [this] { session.goToStart(); };
    endKey.onClick = [this] { session.goToEnd(); };

    for (auto* key : { &cutKey, &keepKey, &normalizeKey, &louderKey, &quieterKey, &reverseKey, &undoKey, &redoKey,
                       &zoomOutKey, &zoomInKey, &fitKey, &pitchFxKey, &albumKey, &cleanUpKey, &timerKey, &recSetupKey })
        addAndMakeVisible (*key);
    cutKey.onClick = [this] { session.cutSelection(); };
    keepKey.onClick = [this] { session.keepSelection(); };
    // Shift is read at the moment of the click: 3 dB with it, 1 dB without. The keyboard gets the
    // same steps through perform.
    louderKey.onClick = [this]
    { session.changeSelectionGain (juce::ModifierKeys::currentModifiers.isShiftDown() ? 3.0f : 1.0f); };
    quieterKey.onClick = [this]
    { session.changeSelectionGain (juce::ModifierKeys::currentModifiers.isShiftDown() ? -3.0f : -1.0f); };
    reverseKey.onClick = [this] { session.reverseSelection(); };
    undoKey.onClick = [this] { session.undo(); };
    redoKey.onClick = [this] { session.redo(); };
    // The two factors are reciprocals (1.6 x 0.625 = 1), so one zoom in cancels one zoom out. The
    // keyboard shortcuts use the same pair, so change them together.
    zoomOutKey.onClick = [this] { zoomBy (1.6); };
    zoomInKey.onClick = [this] { zoomBy (0.625); };
    fitKey.onClick = [this] { zoomToFit(); };
    timerKey.onClick = [this] { TimerPanel::launch (session, timerKey); };
    pitchFxKey.onClick = [this]
    { FxPanel::launch (session, polled::advanced (session) ? session.selectedTrack() : 0, pitchFxKey); };

    addAndMakeVisible (sourceBox);
    sourceBox.setTooltip ("What Spoolbox records");
    sourceBox.setWantsKeyboardFocus (false);
    sourceBox.onBeforePopup = [this] { rebuildSourceList(); };
    sourceBox.onChange = [this]
    {
        // An id that is not in the map, such as 0 for no selection, leaves the Session's source as
        // it was.
        if (const auto found = sourceById.find (sourceBox.getSelectedId()); found != sourceById.end())
            session.setSource (found->second);
        updateSourceHelp();
        // Takes the focus back to the deck, so that its keyboard shortcuts answer again after a
        // choice.
        grabKeyboardFocus();
    };

    addAndMakeVisible (fullLevelLamp);
    fullLevelLamp.setClickingTogglesState (true);
    // Starts the lamp from the stored setting without a notification, since this is a reading of
    // the setting and not a change to it.
    fullLevelLamp.setToggleState (polled::restoreFullLevel (session), juce::dontSendNotification);
    // The lamp has already flipped when onClick runs, so its toggle state is the new value to pass
    // on.
    fullLevelLamp.onClick = [this]
    {
        session.setRestoreFullLevel (fullLevelLamp.getToggleState());
        updateSourceHelp();
    };
    // addChildComponent leaves AUTO REC and LOOP hidden, unlike the controls around them, until
    // something makes them visible.
    addChildComponent (autoRecLamp);
    autoRecLamp.setClickingTogglesState (true);
    autoRecLamp.onClick = [this] { session.setAutoRecord (autoRecLamp.getToggleState()); };
    addChildComponent (loopLamp);
    loopLamp.setClickingTogglesState (true);
    loopLamp.onClick = [this] { session.setLoop (loopLamp.getToggleState()); };

    addAndMakeVisible (modeSwitch);
    modeSwitch.onModeChange = [this] (bool advanced)
    { session.setMode (advanced ? Session::advancedDeck : Session::simpleDeck); };
    addAndMakeVisible (colorsKey);
    colorsKey.onClick = [this] { showSkinMenu(); };
    saveKey.onClick = [this] { showSaveMenu(); };
    loadKey.onClick = [this] { showLoadMenu(); };
    ejectKey.onClick = [this] { showEjectMenu(); };
    albumKey.onClick = [this] { showAlbumMenu(); };
}

// Lays the keys out from left to right, with REC and PLAY as wide as two keys and the gap between
// them. With keyWidth 60 and gap 6 those two are 126 wide and the rest 60, so the row fills eleven
// single-key places. The caption boxes are rebuilt in the same order as transportKeys, each 4
// pixels wider on both sides and ending 5 pixels above its key.
void DeckBase::layOutTransportKeys (int x, int y, int keyWidth, int gap, int height)
{
    keyCaptionBoxes.clear();
    for (auto* key : transportKeys)
    {
        const int width = key == &recKey || key == &playKey ? 2 * keyWidth + gap : keyWidth;
        key->setBounds (x, y, width, height);
        keyCaptionBoxes.emplace_back (x - 4, y - 21, width + 8, 16);
        x += width + gap;
    }
}

// Feeds the meters 90 steps of 1/60 s, which is 1.5 seconds of meter time in one go, so the
// needles can come to rest without the timer. The right channel gets 80 percent of the left.
void DeckBase::settleMeters (float gain, float peak)
{
    for (int i = 0; i < 90; ++i)
    {
        leftMeter.setLevel (gain, peak, 1.0 / 60.0);
        rightMeter.setLevel (gain * 0.8f, peak * 0.8f, 1.0 / 60.0);
    }
}

// mouseMove and mouseDown both test against this rectangle, so the hand cursor and the clickable
// area agree. Wooden cheeks push it 30 pixels to the right.
juce::Rectangle<int> DeckBase::badgeBounds() const
{
    return { currentSkin().woodCheeks ? 42 : 12, 14, 250, 42 };
}

void DeckBase::lookChanged()
{
    // These images depend on the skin, and emptying them keeps the old look from being drawn
    // again. brushedTexture stays, as it is made from the design size alone.
    woodTexture = {};
    hammeredTexture = {};
    faceImage = {};
    repaint();
    // A child that is buffered to an image would keep its old picture if just the parent were
    // repainted.
    for (auto* child : getChildren())
        child->repaint();
}

void DeckBase::visibilityChanged()
{
    if (isVisible())
    {
        rebuildSourceList();
        updateSourceHelp();
        // Restarts the clock, so the time spent hidden is not counted as part of the next tick.
        lastTickMs = juce::Time::getMillisecondCounterHiRes();
        startTimerHz (60);
    }
    else
    {
        stopTimer();
    }
}

void DeckBase::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (isVisible())
        repaint();
}

// ---------------------------------------------------------------------------------------------
// RECORD FROM

void DeckBase::rebuildSourceList()
{
    // Gathers what can be recorded, lets buildSourceList turn it into rows, then fills the box.
    // Without audio devices the outputs are one fixed entry, "Speakers". Programs are looked up on
    // the Advanced deck alone, and just where program capture is supported.
    SourceChoices choices;
    choices.advancedDeck = isAdvancedDeck();
    choices.current = session.shownSource();
    if (polled::withAudio (session))
        choices.outputs = listOutputs();
    else
        choices.outputs = { { {}, "Speakers", true } };
    if (choices.advancedDeck)
    {
        choices.programCapture = polled::withAudio (session) && supportsProgramCapture();
        if (choices.programCapture)
            choices.programs = listPlayingPrograms();
    }
    choices.inputs = availableInputs (session);

    const auto list = buildSourceList (choices);
    // Clearing and selecting are both silent; otherwise onChange would set the Session's source
    // and take the focus each time the list is rebuilt.
    sourceBox.clear (juce::dontSendNotification);
    for (const auto& item : list.items)
    {
        if (item.heading)
            sourceBox.addSectionHeading (item.text);
        else
            sourceBox.addItem (item.text, item.id);
        // Headings are skipped here because they were added without an id to address them by.
        if (! item.heading && ! item.enabled)
            sourceBox.setItemEnabled (item.id, false);
    }
    // Must come from the same list as the items, because onChange turns a selected id into a
    // source through this map.
    sourceById = list.byId;
    sourceBox.setSelectedId (list.chosenId, juce::dontSendNotification);
}

// Reads the lamp and not the stored setting, so the lamp must be up to date before this is called.
// Both tooltips change together, as each depends on the source and its volume.
void DeckBase::updateSourceHelp()
{
    const auto help = sourceHelp (session.shownSource(), session.sourceOutputVolume(), fullLevelLamp.getToggleState());
    sourceBox.setTooltip (help.box);
    fullLevelLamp.setTooltip (help.fullLevel);
}

} // namespace spoolbox::ui
