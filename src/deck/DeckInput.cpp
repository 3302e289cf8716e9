// The deck's keyboard, the name badge, dragging a section out, the PLAY mode menu and the quit
// question.

#include "DeckBase.h"
#include "MixDragOut.h"
#include "SessionReads.h"
#include "app/Program.h"
#include "look/TapeFader.h"
#include "look/TapeKnob.h"

namespace spoolbox::ui
{

// Looks at the component and then at each parent, since the focus may sit on a part inside a
// control. Null, meaning nothing has the focus, gives false.
bool takesArrowKeys (const juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<const juce::TextEditor*> (c) != nullptr || dynamic_cast<const juce::Slider*> (c) != nullptr ||
            dynamic_cast<const juce::ComboBox*> (c) != nullptr || dynamic_cast<const juce::Button*> (c) != nullptr ||
            dynamic_cast<const TapeKnob*> (c) != nullptr || dynamic_cast<const TapeFader*> (c) != nullptr)
            return true;
    return false;
}

// The first matching row wins, so the order counts: Ctrl+S must be tested before plain S. Nothing
// is carried out here; perform does that.
DeckKey deckKeyFor (const juce::KeyPress& key, bool advancedDeck, bool arrowsTaken)
{
    // Comes before every other test, so with shortcuts off even keys the deck has no use for count
    // as used, and keyPressed returns true for them.
    if (! keyboardShortcutsEnabled)
        return DeckKey::swallowed;

    const auto mods = key.getModifiers();
    const bool ctrl = mods.isCtrlDown(), shift = mods.isShiftDown(), alt = mods.isAltDown();
    const bool plain = ! ctrl && ! shift && ! alt;
    int code = key.getKeyCode();
    // Brings lower-case codes to upper case so that one comparison per letter is enough: 'r' is
    // 114, and 114 - 32 = 82 is 'R'.
    if (code >= 'a' && code <= 'z')
        code += 'A' - 'a'; // letters by key code: Shift does not change them

    using K = juce::KeyPress;
    if (code == K::leftKey || code == K::rightKey)
    {
        // Answering none makes keyPressed return false, which leaves the arrow to other
        // components.
        if (ctrl || alt || arrowsTaken)
            return DeckKey::none;
        if (code == K::leftKey)
            return shift ? DeckKey::back30 : DeckKey::back5;
        return shift ? DeckKey::forward30 : DeckKey::forward5;
    }
    if (code == K::spaceKey && plain)
        return DeckKey::playOrStop;
    // This row rules out Ctrl but not Shift or Alt, so Shift+R records as well. The keys tested
    // with plain need all three modifiers up.
    if (code == 'R' && ! ctrl)
        return DeckKey::record;
    if (code == 'P' && ! ctrl)
        return DeckKey::pause;
    if (code == 'M' && ! ctrl)
        return DeckKey::mark;
    if (code == K::homeKey && plain)
        return DeckKey::toStart;
    if (code == K::endKey && plain)
        return DeckKey::toEnd;
    if ((code == K::deleteKey || code == K::backspaceKey) && plain)
        return DeckKey::deleteSelection;
    if (code == 'K' && ! ctrl)
        return DeckKey::keep;
    if (code == 'N' && ! ctrl)
        return DeckKey::normalize;
    if (code == K::upKey)
        return shift ? DeckKey::louder3 : DeckKey::louder1;
    if (code == K::downKey)
        return shift ? DeckKey::quieter3 : DeckKey::quieter1;
    // Reverse and loop exist on the Advanced deck alone; on the Simple deck V and L fall through
    // to none.
    if (code == 'V' && advancedDeck && ! ctrl)
        return DeckKey::reverse;
    if (code == 'L' && advancedDeck && ! ctrl)
        return DeckKey::loop;
    // Redo has two shortcuts, Ctrl+Shift+Z here and Ctrl+Y below.
    if (code == 'Z' && ctrl)
        return shift ? DeckKey::redo : DeckKey::undo;
    if (code == 'Y' && ctrl)
        return DeckKey::redo;
    if (code == 'A' && ctrl)
        return DeckKey::selectAll;
    if (code == 'S' && ctrl)
        return DeckKey::saveMenu;
    // Ctrl+S has already returned saveMenu above, so S arrives here without Ctrl.
    if (code == 'S' && ! alt)
        return DeckKey::split;
    if (code == 'O' && ctrl)
        return DeckKey::chooseFile;
    if (code == 'G' && ! ctrl)
        return DeckKey::zoomOut;
    if (code == 'H' && ! ctrl)
        return DeckKey::zoomIn;
    if (code == 'F' && ! ctrl)
        return DeckKey::fit;
    if (code == K::escapeKey && plain)
        return DeckKey::escape;
    return DeckKey::none;
}

// A repeat of these would undo or multiply the first press: play would stop again, loop would flip
// back, a second mark would follow. Skipping and gain steps are left out, so holding those keys
// repeats them.
bool actsOncePerPress (DeckKey k)
{
    return k == DeckKey::playOrStop || k == DeckKey::pause || k == DeckKey::mark || k == DeckKey::reverse ||
           k == DeckKey::loop;
}

// The toggling keys act once per press: the window system's auto-repeat sends them again while
// they are held, and those presses are used but do nothing.
bool DeckBase::keyStateChanged (bool isKeyDown)
{
    // The event does not say which key was released, so each remembered key is checked and those
    // no longer down are forgotten. erase returns the next iterator, which keeps the loop valid.
    if (! isKeyDown)
        for (auto it = heldKeys.begin(); it != heldKeys.end();)
            it = juce::KeyPress::isKeyCurrentlyDown (*it) ? std::next (it) : heldKeys.erase (it);
    // False lets other components see the key change too, as nothing is used up here.
    return false;
}

// A release that happens while the focus is elsewhere may not reach the deck. Without this the key
// would still count as held, and its next press would be ignored.
void DeckBase::focusLost (FocusChangeType)
{
    heldKeys.clear();
}

bool DeckBase::keyPressed (const juce::KeyPress& key)
{
    const auto action =
        deckKeyFor (key, isAdvancedDeck(), takesArrowKeys (juce::Component::getCurrentlyFocusedComponent()));
    if (action == DeckKey::none)
        return false;
    // insert reports false when the code is already in the set. Holding Space plays once: the
    // first press adds the code and acts, and the repeats stop here, still reported as used. Other
    // keys never enter the set, because the first condition fails for them.
    if (actsOncePerPress (action) && ! heldKeys.insert (key.getKeyCode()).second)
        return true;
    perform (action);
    return true;
}

// Carries out one action. The mouse reaches many of the same Session calls through the callbacks
// set in wireControls, so a changed step size or zoom factor has to be changed in both places.
void DeckBase::perform (DeckKey action)
{
    switch (action)
    {
    case DeckKey::none:
    case DeckKey::swallowed:
        break;
    case DeckKey::saveMenu:
        showSaveMenu();
        break;
    case DeckKey::chooseFile:
        // False loads onto the present track and does not add a new one.
        chooseFileToLoad (false);
        break;
    case DeckKey::back5:
        session.skip (-5.0);
        break;
    case DeckKey::back30:
        session.skip (-30.0);
        break;
    case DeckKey::forward5:
        session.skip (5.0);
        break;
    case DeckKey::forward30:
        session.skip (30.0);
        break;
    case DeckKey::playOrStop:
        session.playOrStop();
        break;
    case DeckKey::record:
        session.record();
        break;
    case DeckKey::pause:
        session.pause();
        break;
    case DeckKey::mark:
        session.mark();
        break;
    case DeckKey::toStart:
        session.goToStart();
        break;
    case DeckKey::toEnd:
        session.goToEnd();
        break;
    case DeckKey::deleteSelection:
        session.deleteSelection();
        break;
    case DeckKey::keep:
        session.keepSelection();
        break;
    case DeckKey::normalize:
        session.normalize();
        break;
    case DeckKey::louder1:
        session.changeSelectionGain (1.0f);
        break;
    case DeckKey::louder3:
        session.changeSelectionGain (3.0f);
        break;
    case DeckKey::quieter1:
        session.changeSelectionGain (-1.0f);
        break;
    case DeckKey::quieter3:
        session.changeSelectionGain (-3.0f);
        break;
    case DeckKey::reverse:
        session.reverseSelection();
        break;
    case DeckKey::loop:
        session.setLoop (! polled::loop (session));
        break;
    case DeckKey::undo:
        session.undo();
        break;
    case DeckKey::redo:
        session.redo();
        break;
    case DeckKey::selectAll:
        session.selectAll();
        break;
    case DeckKey::split:
        session.splitAtPlayhead();
        break;
    case DeckKey::zoomOut:
        zoomBy (1.6);
        break;
    case DeckKey::zoomIn:
        zoomBy (0.625);
        break;
    case DeckKey::fit:
        zoomToFit();
        break;
    case DeckKey::escape:
        // Escape undoes one thing per press, in this order: it leaves scissors mode, then clears
        // the highlight, and stops the transport when neither is on. With both on, it takes a
        // third press to stop.
        if (polled::scissors (session))
        {
            polled::setScissors (session, false);
            // The flag is set through polled, so the change message is sent by hand to tell the
            // listeners, this deck among them.
            session.sendChangeMessage();
        }
        else if (polled::hasHighlight (session))
        {
            // An empty range stands for no selection.
            TimeRange none { 0, 0 };
            session.setSelection (none);
        }
        else
        {
            session.stop();
        }
        break;
    }
}

// ---------------------------------------------------------------------------------------------
void DeckBase::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (badgeBounds().contains (e.getPosition()) ? juce::MouseCursor::PointingHandCursor
                                                             : juce::MouseCursor::NormalCursor);
}

void DeckBase::mouseDown (const juce::MouseEvent& e)
{
    // The callback gets the badge's place in screen coordinates. It is optional, and calling an
    // empty std::function would throw.
    if (badgeBounds().contains (e.getPosition()) && onBadgeClicked)
        onBadgeClicked (localAreaToGlobal (badgeBounds()));
}

juce::String dragUriFor (const juce::File& file)
{
    // False leaves out any query parameters, so the result is just the address, with a blank in
    // the name written as %20.
    return juce::URL (file).toString (false);
}

void DeckBase::dragSectionOut()
{
    // A default-constructed File means there is nothing to drag, and then no drag starts.
    if (const auto file = sectionFileForDrag (session); file != juce::File())
        startFileDragOut (session, sectionGrip, file);
}

void DeckBase::showPlayModeMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("PLAY mode");
    const char* const names[] = { "Normal play", "Loop highlighted section", "Loop selected clip",
                                  "Always play from cursor point" };
    // Ids are the mode plus one, because a menu result of 0 means it was dismissed. "Loop selected
    // clip" is mode 2 with id 3, and the callback takes the one off again. The names must stay in
    // the order of the mode numbers.
    for (int i = 0; i < 4; ++i)
        menu.addItem (i + 1, names[i], true, polled::playMode (session) == i);
    // The menu answers later, and the deck may be gone by then; the SafePointer turns null in that
    // case.
    juce::Component::SafePointer<DeckBase> deck (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&playKey),
                        [deck] (int result)
                        {
                            if (deck != nullptr && result >= 1 && result <= 4)
                                deck->session.setPlayMode (result - 1);
                        });
}

// ---------------------------------------------------------------------------------------------
void askInBox (juce::Component& owner, const juce::String& question, const juce::String& goOn,
               std::function<void()> onGoOn)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle ("Spoolbox")
                       .withMessage (question)
                       .withButton (goOn)
                       .withButton ("Cancel")
                       .withAssociatedComponent (&owner);
    // Returns at once, before the user has answered. The callback is moved into the lambda so that
    // it lives until then, and an empty one is tolerated.
    juce::AlertWindow::showAsync (options,
                                  [go = std::move (onGoOn)] (int result)
                                  {
                                      if (result == 1 && go)
                                          go();
                                  });
}

// Gathers one paragraph per reason to ask, so several can appear together, such as an unsaved take
// and unsaved other tracks. It changes nothing in the Session.
juce::String quitQuestion (const Session& session)
{
    juce::StringArray parts;
    if (session.hasAudio() && polled::workUnsaved (session))
        parts.add (polled::advanced (session)
                       ? juce::String ("The tape has not been saved. (SAVE > Save the whole tape keeps every track and "
                                       "the mix.)")
                       : "\"" + session.takeName() +
                             "\" has not been saved. (A recording stays in LOAD > Earlier takes, without your edits.)");

    // On the Simple deck the other tracks stay on the tape and wait in Advanced.
    if (! polled::advanced (session) && polled::tapeUnsaved (session))
    {
        // The first track is skipped because the take's own paragraph above covers it. The size
        // test comes first, so std::next never steps past the end of an empty list.
        const auto& tracks = polled::tape (session).tracks;
        if (tracks.size() > 1 &&
            std::any_of (std::next (tracks.begin()), tracks.end(), [] (const Track& t) { return t.hasAudio(); }))
            parts.add ("Your other tracks have not been saved. (They wait in Advanced, where SAVE > Save the whole "
                       "tape keeps every track.)");
    }

    // Cleanup and loudness have texts of their own; any other job kind is described as a save,
    // with the name of its target file.
    if (polled::transport (session) == TransportState::busy)
    {
        const auto& kind = polled::jobKind (session);
        if (kind == "cleanup")
            parts.add ("Spoolbox is still cleaning up the take. Closing now stops it and the take stays as it was.");
        else if (kind == "loudness")
            parts.add ("Spoolbox is still measuring the loudness. Closing now stops it.");
        else
            parts.add ("Spoolbox is still saving " + polled::jobTarget (session).getFileName() +
                       ". Closing now stops it and that file is not written.");
    }

    // No reasons give an empty string, which requestQuit takes as leave to close without asking.
    if (parts.isEmpty())
        return {};
    return "Close Spoolbox?\n\n" + parts.joinIntoString ("\n\n");
}

// With nothing to ask, then runs before this returns. Otherwise it runs later, from the question
// box, or not at all after Cancel, so callers must not count on it having run.
void DeckBase::requestQuit (std::function<void()> then)
{
    const auto t = polled::transport (session);
    // The recording is ended before the question is built, so that quitQuestion judges the deck as
    // the stop leaves it.
    if (t == TransportState::recording || t == TransportState::recordingPaused)
        session.stop();

    const auto question = quitQuestion (session);
    if (question.isEmpty())
    {
        if (then)
            then();
        return;
    }
    askInBox (*this, question, "Close", std::move (then));
}

} // namespace spoolbox::ui
