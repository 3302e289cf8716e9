// The deck's keyboard, the name badge, dragging a section out, the PLAY mode menu and the quit
// question.

#include "DeckBase.h"
#include "SessionReads.h"
#include "app/Program.h"
#include "look/TapeFader.h"
#include "look/TapeKnob.h"

namespace spoolbox::ui
{

bool takesArrowKeys (const juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<const juce::TextEditor*> (c) != nullptr || dynamic_cast<const juce::Slider*> (c) != nullptr ||
            dynamic_cast<const juce::ComboBox*> (c) != nullptr || dynamic_cast<const juce::Button*> (c) != nullptr ||
            dynamic_cast<const TapeKnob*> (c) != nullptr || dynamic_cast<const TapeFader*> (c) != nullptr)
            return true;
    return false;
}

namespace
{
int letterOf (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
}
} // namespace

// Space, P, V and L toggle: the window system's auto-repeat sends them again while held, and
// those presses are used but do nothing.
bool DeckBase::keyActsOncePerPress (int code)
{
    if (code != juce::KeyPress::spaceKey && code != 'P' && code != 'V' && code != 'L')
        return true;
    return heldKeys.insert (code).second;
}

bool DeckBase::keyStateChanged (bool isKeyDown)
{
    if (! isKeyDown)
        for (auto it = heldKeys.begin(); it != heldKeys.end();)
            it = juce::KeyPress::isKeyCurrentlyDown (*it) ? std::next (it) : heldKeys.erase (it);
    return false;
}

void DeckBase::focusLost (FocusChangeType)
{
    heldKeys.clear();
}

bool DeckBase::keyPressed (const juce::KeyPress& key)
{
    if (! keyboardShortcutsEnabled)
        return true;

    const auto mods = key.getModifiers();
    const bool ctrl = mods.isCtrlDown(), shift = mods.isShiftDown(), alt = mods.isAltDown();
    const bool plain = ! ctrl && ! shift && ! alt;
    const int code = letterOf (key);
    const bool advanced = isAdvancedDeck();

    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        if (ctrl || alt || takesArrowKeys (juce::Component::getCurrentlyFocusedComponent()))
            return false;
        const double seconds = shift ? 30.0 : 5.0;
        session.skip (code == juce::KeyPress::leftKey ? -seconds : seconds);
        return true;
    }

    const auto once = [&] (auto action)
    {
        if (keyActsOncePerPress (code))
            action();
        return true;
    };

    if (code == juce::KeyPress::spaceKey && plain)
        return once ([this] { session.playOrStop(); });
    if (code == 'R' && ! ctrl)
        return session.record(), true;
    if (code == 'P' && ! ctrl)
        return once ([this] { session.pause(); });
    if (code == juce::KeyPress::homeKey && plain)
        return session.goToStart(), true;
    if (code == juce::KeyPress::endKey && plain)
        return session.goToEnd(), true;
    if ((code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) && plain)
        return session.deleteSelection(), true;
    if (code == 'K' && ! ctrl)
        return session.keepSelection(), true;
    if (code == 'N' && ! ctrl)
        return session.normalize(), true;
    if (code == juce::KeyPress::upKey)
        return session.changeSelectionGain (shift ? 3.0f : 1.0f), true;
    if (code == juce::KeyPress::downKey)
        return session.changeSelectionGain (shift ? -3.0f : -1.0f), true;
    if (code == 'V' && advanced && ! ctrl)
        return once ([this] { session.reverseSelection(); });
    if (code == 'L' && advanced && ! ctrl)
        return once ([this] { session.setLoop (! reads::loop (session)); });
    if (code == 'Z' && ctrl)
        return (shift ? session.redo() : session.undo()), true;
    if (code == 'Y' && ctrl)
        return session.redo(), true;
    if (code == 'A' && ctrl)
        return session.selectAll(), true;
    if (code == 'S' && ctrl)
        return true; // the SAVE menu comes with the deck menus
    if (code == 'S' && ! alt)
        return session.splitAtPlayhead(), true;
    if (code == 'O' && ctrl)
        return true; // so does the file chooser
    if (code == 'G' && ! ctrl)
        return zoomBy (1.6), true;
    if (code == 'H' && ! ctrl)
        return zoomBy (0.625), true;
    if (code == 'F' && ! ctrl)
        return zoomToFit(), true;
    if (code == juce::KeyPress::escapeKey && plain)
    {
        if (reads::scissors (session))
        {
            reads::setScissors (session, false);
            session.sendChangeMessage();
        }
        else if (reads::hasHighlight (session))
        {
            TimeRange none { 0, 0 };
            session.setSelection (none);
        }
        else
        {
            session.stop();
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
void DeckBase::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (badgeBounds().contains (e.getPosition()) ? juce::MouseCursor::PointingHandCursor
                                                             : juce::MouseCursor::NormalCursor);
}

void DeckBase::mouseDown (const juce::MouseEvent& e)
{
    if (badgeBounds().contains (e.getPosition()) && onBadgeClicked)
        onBadgeClicked (localAreaToGlobal (badgeBounds()));
}

void DeckBase::dragSectionOut()
{
    juce::String error;
    const auto file = session.dragOutSelection (error);
    if (file == juce::File())
    {
        session.setStatus (error, true);
        return;
    }
    if (! performExternalDragDropOfFiles ({ juce::URL (file).toString (false) }, false, &sectionGrip))
        session.setStatus ("The system could not start the file drag. Try again while holding the mouse button.", true);
}

void DeckBase::showPlayModeMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("PLAY mode");
    const char* const names[] = { "Normal play", "Loop highlighted section", "Loop selected clip",
                                  "Always play from cursor point" };
    for (int i = 0; i < 4; ++i)
        menu.addItem (i + 1, names[i], true, reads::playMode (session) == i);
    juce::Component::SafePointer<DeckBase> deck (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&playKey),
                        [deck] (int result)
                        {
                            if (deck != nullptr && result >= 1 && result <= 4)
                                deck->session.setPlayMode (result - 1);
                        });
}

// ---------------------------------------------------------------------------------------------
juce::String quitQuestion (const Session& session)
{
    juce::StringArray parts;
    if (session.hasAudio() && reads::workUnsaved (session))
        parts.add (reads::advanced (session)
                       ? juce::String ("The tape has not been saved. (SAVE > Save the whole tape keeps every track and "
                                       "the mix.)")
                       : "\"" + session.takeName() +
                             "\" has not been saved. (A recording stays in LOAD > Earlier takes, without your edits.)");

    // On the Simple deck the other tracks stay on the tape and wait in Advanced.
    if (! reads::advanced (session) && reads::tapeUnsaved (session))
    {
        const auto& tracks = reads::tape (session).tracks;
        if (std::any_of (tracks.begin() + std::min<size_t> (1, tracks.size()), tracks.end(),
                         [] (const Track& t) { return t.hasAudio(); }))
            parts.add ("Your other tracks have not been saved. (They wait in Advanced, where SAVE > Save the whole "
                       "tape keeps every track.)");
    }

    if (reads::transport (session) == TransportState::busy)
    {
        const auto& kind = reads::jobKind (session);
        if (kind == "cleanup")
            parts.add ("Spoolbox is still cleaning up the take. Closing now stops it and the take stays as it was.");
        else if (kind == "loudness")
            parts.add ("Spoolbox is still measuring the loudness. Closing now stops it.");
        else
            parts.add ("Spoolbox is still saving " + reads::jobTarget (session).getFileName() +
                       ". Closing now stops it and that file is not written.");
    }

    if (parts.isEmpty())
        return {};
    return "Close Spoolbox?\n\n" + parts.joinIntoString ("\n\n");
}

void DeckBase::requestQuit (std::function<void()> then)
{
    const auto t = reads::transport (session);
    if (t == TransportState::recording || t == TransportState::recordingPaused)
        session.stop();

    const auto question = quitQuestion (session);
    if (question.isEmpty())
    {
        if (then)
            then();
        return;
    }
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle ("Spoolbox")
                       .withMessage (question)
                       .withButton ("Close")
                       .withButton ("Cancel")
                       .withAssociatedComponent (this);
    juce::AlertWindow::showAsync (options,
                                  [then] (int result)
                                  {
                                      if (result == 1 && then)
                                          then();
                                  });
}

} // namespace spoolbox::ui
