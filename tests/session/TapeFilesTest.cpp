/*
 * Saves and opens tape files through a Session and checks what each outcome leaves behind: the
 * tape, the status text, the deck, the undo history and the unsaved marks. Saving and opening run
 * as jobs: the call returns with the work still under way, and its result is read after finish.
 * Where unsaved work would be lost, openTape first hands a question and a continuation to the
 * confirm handler, and the test plays the user by calling the continuation. An opening that fails
 * is expected to leave everything as it was.
 */
#include "common/AllocationCounter.h"
#include "session/SessionFixture.h"

using namespace spoolbox;

namespace
{
class TapeFilesTest : public spoolbox::testing::TakeSessionTest
{
protected:
    // The take has 4800 frames; the first test looks for the same number in the tape it opens
    // again.
    TapeFilesTest() : TakeSessionTest (4800) {}
};
} // namespace

TEST_F (TapeFilesTest, SaveThenOpenGivesTheTapeOnTheAdvancedDeck)
{
    auto& s = withTake();
    const auto file = folder.getChildFile ("Live.spoolbox");
    s.saveTape (file);
    EXPECT_EQ (s.statusText(), "Saving Live.spoolbox...");
    finish (s);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_FALSE (s.tapeUnsaved());

    auto& fresh = open(); // the first Session saves its settings as it goes
    EXPECT_EQ (readSettings()->getValue ("tapeFolder"), folder.getFullPathName());
    ASSERT_EQ (fresh.mode(), Session::simpleDeck);
    // The fresh Session starts on the Simple deck, so the Advanced deck seen afterwards comes from
    // opening the tape.
    fresh.openTape (file);
    EXPECT_EQ (fresh.state(), TransportState::loading);
    EXPECT_EQ (fresh.statusText(), "Opening Live.spoolbox...");
    finish (fresh);
    EXPECT_EQ (fresh.statusText(), "Opened the tape Live.spoolbox: 3 tracks.");
    EXPECT_EQ (fresh.mode(), Session::advancedDeck);
    ASSERT_EQ (fresh.tape()->tracks.size(), 3u); // one track saved, two empty ones added
    EXPECT_EQ (fresh.tape()->tracks[0].firstClip.take->frames(), 4800);
    EXPECT_EQ (fresh.tape()->tracks[0].firstClip.takeName, "Take 1");
    EXPECT_TRUE (fresh.undoStack().empty());
    EXPECT_FALSE (fresh.tapeUnsaved());
    EXPECT_EQ (fresh.tapeName(), "Live");
    EXPECT_EQ (fresh.state(), TransportState::stopped);
}

TEST_F (TapeFilesTest, DamagedFileChangesNothing)
{
    // Whether the question was answered yes first or never asked, a file that fails to open
    // leaves the tape, its undo history and both unsaved marks as they were.
    const struct
    {
        int deck;
        bool asks;
        const char* question;
    } cases[] = {
        { Session::simpleDeck, false, "" },
        { Session::simpleDeck, true,
          "Open Broken.spoolbox?\n\nThe take you have has not been saved. (Ctrl+Z won't bring it back.)" },
        { Session::advancedDeck, true,
          "Open Broken.spoolbox?\n\nThe tape you have has not been saved. (Ctrl+Z won't bring it back.)" },
    };
    const auto bad = folder.getChildFile ("Broken.spoolbox");
    bad.replaceWithText ("not a zip at all");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "deck " << c.deck << (c.asks ? ", answered yes" : ", not asked"));
        auto& s = withTake();
        s.setMode (c.deck);
        // Puts at least one step on the undo stack, so an opening that emptied the history would
        // show in its depth.
        s.pushUndo();
        ASSERT_TRUE (s.takeUnsaved() && s.tapeUnsaved());
        juce::String asked;
        std::function<void()> yes;
        // With no handler set, openTape asks nobody and goes straight to loading, even with
        // unsaved work; the first case relies on this.
        if (c.asks)
            s.setConfirm (
                [&] (const juce::String& question, std::function<void()> continuation)
                {
                    asked = question;
                    yes = std::move (continuation);
                });
        // The tape is compared as a pointer: the Session must still hold the very same tape
        // object, not a copy with equal contents.
        const auto tapeBefore = s.tape();
        const auto depth = s.undoStack().size();

        s.openTape (bad);
        if (c.asks)
        {
            EXPECT_EQ (asked, c.question);
            EXPECT_EQ (s.state(), TransportState::stopped); // nothing happens before the answer
            ASSERT_TRUE (yes);
            // Only the continuation starts the loading. Until it is called the Session stays
            // stopped, so a question left unanswered keeps the work.
            yes();
        }
        EXPECT_EQ (s.state(), TransportState::loading);
        finish (s);
        EXPECT_TRUE (s.statusIsWarning());
        EXPECT_EQ (s.statusText(), "Broken.spoolbox is not a Spoolbox tape.");
        EXPECT_EQ (s.tape(), tapeBefore);
        EXPECT_EQ (s.undoStack().size(), depth);
        EXPECT_TRUE (s.takeUnsaved());
        EXPECT_TRUE (s.tapeUnsaved());
        EXPECT_EQ (s.mode(), c.deck);
        EXPECT_EQ (s.state(), TransportState::stopped);

        // The work still counts as unsaved, so the next opening asks again.
        asked.clear();
        // Where a handler is set, the continuation is not called this time, so no loading begins.
        // In the case without one the file is loaded and fails again, and nothing is asked.
        s.openTape (bad);
        EXPECT_EQ (asked, c.question);
        finish (s);
    }
}

TEST_F (TapeFilesTest, OpeningWithoutEnoughMemoryKeepsTheTape)
{
    auto& s = withTake();
    const auto file = folder.getChildFile ("Big.spoolbox");
    s.saveTape (file);
    finish (s);
    const auto tapeBefore = s.tape();
    {
        // finish has to stand inside this scope: openTape returns while the loading still runs,
        // and the take's blocks must be asked for while large allocations fail.
        spoolbox::testing::LargeAllocationsFail fail (100000); // a block of a take needs 256 kB
        s.openTape (file);
        finish (s);
    }
    EXPECT_EQ (s.statusText(), "There is not enough memory to open this tape.");
    EXPECT_TRUE (s.statusIsWarning());
    EXPECT_EQ (s.tape(), tapeBefore);
    EXPECT_EQ (s.mode(), Session::simpleDeck);
    EXPECT_EQ (s.state(), TransportState::stopped);
    EXPECT_FALSE (s.openingTape());

    // With the memory back, the same file opens.
    s.openTape (file);
    finish (s);
    EXPECT_EQ (s.statusText(), "Opened the tape Big.spoolbox: 3 tracks.");
}

TEST_F (TapeFilesTest, RefusedWhileBusyAndAsksBeforeUnsavedWorkGoes)
{
    auto& s = withTake();
    // The saving job waits for this flag on another thread while the test sets it, hence the
    // atomic. The job refers to a variable on the test's stack, so it must have ended before the
    // test returns.
    std::atomic<bool> release { false };
    SessionTestAccess::startSaving (s,
                                    [&] (auto&)
                                    {
                                        while (! release)
                                            juce::Thread::sleep (1);
                                        return juce::String();
                                    },
                                    folder.getChildFile ("x.wav"), "take", {});
    // No such file was made: the refusal comes from the save still running, before the file itself
    // matters.
    s.openTape (folder.getChildFile ("Any.spoolbox"));
    EXPECT_EQ (s.statusText(), "Stop first, then open the tape.");
    release = true;
    finish (s);

    // An unsaved take on the Simple deck is not thrown away without asking.
    auto& t = withTake();
    juce::String asked;
    std::function<void()> yes;
    t.setConfirm (
        [&] (const juce::String& question, std::function<void()> continuation)
        {
            asked = question;
            yes = std::move (continuation);
        });
    const auto file = folder.getChildFile ("Other.spoolbox");
    t.saveTape (file);
    finish (t);
    // Saving cleared the unsaved mark, so a changed copy of the tape is committed to raise it
    // again; otherwise openTape would have nothing to ask about.
    TapeState edited = *t.tape();
    edited.master.volume = -2.0f;
    t.commit (edited, true); // unsaved again
    t.openTape (file);
    EXPECT_EQ (asked, "Open Other.spoolbox?\n\nThe take you have has not been saved. (Ctrl+Z won't bring it back.)");
    EXPECT_NE (t.state(), TransportState::loading);
    ASSERT_TRUE (yes);
    yes();
    finish (t);
    EXPECT_EQ (t.statusText(), "Opened the tape Other.spoolbox: 3 tracks.");
}
