#pragma once

// A Simple deck on a Session without audio, shown in a window that takes simulated events.

#include "common/MessagePump.h"
#include "deck/SessionReads.h"
#include "deck/SimpleDeck.h"
#include "formats/SaveFormat.h"
#include "look/ControlTesting.h"
#include "session/SessionFixture.h"

#include <memory>

namespace spoolbox::testing
{

// Runs the messages waiting on the loop (modal loops are off in the tests).
inline void pumpMessages()
{
    for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Answers the box now showing with a button's result; false when none shows.
inline bool answerBox (int result)
{
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    if (box == nullptr)
        return false;
    box->exitModalState (result);
    pumpMessages();
    return true;
}

class DeckTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        if (! MouseWindow::available())
            GTEST_SKIP() << "needs a display: run under scripts/with-test-services";
        open();
        deck = std::make_unique<ui::SimpleDeck> (*session);
        window = std::make_unique<MouseWindow> (*deck, 1200, 780);
        deck->gestures.clock = [this] { return gestureMs; };
    }

    void TearDown() override
    {
        window.reset();
        deck.reset();
        SessionTest::TearDown();
    }

    // A take of the seconds on the deck, with its edit list.
    void holdSeconds (double seconds)
    {
        holdTake (*session, makeTake ((juce::int64) (seconds * 48000.0)));
        deck->tick (0.0);
    }

    // The centre of a control in the window's coordinates.
    juce::Point<float> centreOf (const juce::Component& c) const { return c.getBounds().getCentre().toFloat(); }

    // A drag of a knob upwards by the pixels.
    void turn (ui::TapeKnob& knob, float pixels) { window->dragUp (centreOf (knob), pixels); }

    // Saves the take as "Take 1.wav" (it keeps its name), or the whole tape, as the SAVE menu would.
    void saveTake()
    {
        session->saveTo (folder.getChildFile ("Take 1.wav"), SaveOptions(), false);
        runUntilIdle (*session);
    }
    void saveWholeTape()
    {
        session->saveTape (folder.getChildFile ("Tape.spoolbox"));
        runUntilIdle (*session);
    }

    size_t undoDepth() const { return session->undoStack().size(); }
    float gain() const { return session->currentEdit().gain; }

    std::unique_ptr<ui::SimpleDeck> deck;
    std::unique_ptr<MouseWindow> window;
    double gestureMs = 5000.0;
};

// A Session without audio on the Advanced deck, for its views in windows that take simulated
// events.
class AdvancedSessionTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        if (! MouseWindow::available())
            GTEST_SKIP() << "needs a display: run under scripts/with-test-services";
        openAdvanced();
    }

    // A fresh Session, on the Advanced deck.
    void openAdvanced()
    {
        open();
        session->setMode (Session::advancedDeck);
    }
};

} // namespace spoolbox::testing
