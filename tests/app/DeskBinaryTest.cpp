// The real program with its desk: record a tone from an output, hear it back, and close.

#include "RunningDesk.h"
#include "common/Fixtures.h"
#include "common/SoundServer.h"
#include "platform/SystemHotkeys.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using spoolbox::testing::DeskDisplay;
using spoolbox::testing::RunningDesk;
using spoolbox::testing::toolOutput;

// Lists the take files written under the program's private home. Calling it again shows new files,
// so the tests count recordings by its size.
juce::Array<juce::File> takesIn (const juce::File& home)
{
    return home.getChildFile ("data/Fernwhistle/Spoolbox/Takes")
        .findChildFiles (juce::File::findFiles, false, "Take *.wav");
}
} // namespace

TEST (DeskProgram, RecordsAnOutputPlaysItBackAndAsksBeforeClosing)
{
    if (! spoolbox::testing::prepareTestDisplay())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";
    NEED_SERVER();

    spoolbox::testing::TempFolder temp;
    DeskDisplay display;
    // A failed display ends the test here, before any key or click is sent.
    ASSERT_TRUE (display.name.isNotEmpty()) << "no display of our own";
    RunningDesk desk (temp.path(), display);
    ASSERT_TRUE (desk.pid.containsOnly ("0123456789") && desk.pid.isNotEmpty());
    ASSERT_TRUE (desk.findWindow().isNotEmpty()) << "no window appeared";
    EXPECT_EQ (desk.title(), "Spoolbox by Fernwhistle");

    // RECORD FROM: the first item is the system default, the next one the output itself.
    desk.click (desk.screenPoint (895, 39));
    // The open list is a window of its own, so more than one window means that it is showing and
    // exactly one, after Return, that it has closed.
    ASSERT_TRUE (spoolbox::testing::eventually ([&] { return desk.windowsShowing() > 1; }, 8000)) << "no list";
    desk.key ("Down");
    desk.key ("Return");
    EXPECT_TRUE (spoolbox::testing::eventually ([&] { return desk.windowsShowing() == 1; }, 8000));
    const auto settings = temp.path().getChildFile ("fresh.settings");

    // Held by pointer so that it can be ended in the middle of the test, before the take is played
    // back.
    auto tone = std::make_unique<spoolbox::testing::TonePlayer> (temp.path(), "toneplayer", "Tone", 440.0,
                                                                 "spoolbox_test_a", 48000, 0.5, 30.0);
    // Gives the tone time to sound before the recording starts.
    juce::Thread::sleep (500);
    desk.key ("r");
    ASSERT_TRUE (spoolbox::testing::eventually ([&] { return takesIn (temp.path()).size() == 1; }, 10000));
    const auto take = takesIn (temp.path())[0];
    // The size is noted once the file exists and compared three seconds later, which shows that
    // audio is written during the recording and not just at its end.
    const auto early = take.getSize();
    juce::Thread::sleep (3000);
    EXPECT_GT (take.getSize(), early) << "the take's file grows while recording";
    desk.key ("space");

    // The " *" at the end marks the unsaved take. The title is kept to show later that Cancel
    // changed nothing.
    const auto title = desk.title();
    EXPECT_TRUE (title.startsWith ("Spoolbox by Fernwhistle - Take ") && title.endsWith (" *")) << title;
    EXPECT_TRUE (take.getFileName().startsWith ("Take ")) << take.getFullPathName();
    // The player uses the same output that is listened to below. Were it still sounding, the 440
    // Hz found there would prove nothing about the take.
    tone.reset();
    juce::Thread::sleep (500);

    // PLAY is heard on the output.
    spoolbox::testing::MonitorRecording heard ("spoolbox_test_a", temp.path().getChildFile ("heard.raw"));
    // Listening starts before PLAY, so the beginning of the take is not missed.
    juce::Thread::sleep (300);
    desk.key ("space");
    heard.waitFor (2.5);
    const auto audio = heard.stop();
    EXPECT_FALSE (spoolbox::testing::windowsHolding (audio, 440.0, 0.5).empty()) << "the take was not heard";
    desk.key ("space");

    // Closing asks; Cancel keeps the window and the take.
    desk.askToClose();
    ASSERT_TRUE (desk.questionShows());
    desk.onScreen ({ "xdotool", "key", "Escape" });
    juce::Thread::sleep (800);
    EXPECT_TRUE (desk.process.isRunning());
    EXPECT_EQ (desk.title(), title);

    // During a recording closing stops it first, then asks; Close ends the program with 0.
    desk.key ("r");
    juce::Thread::sleep (800); // the question before replacing the unsaved take
    // Return accepts the question, and the new recording begins.
    desk.onScreen ({ "xdotool", "key", "Return" });
    juce::Thread::sleep (1500);
    // Replacing the take on the deck leaves its file in the folder, so there are now two.
    EXPECT_EQ (takesIn (temp.path()).size(), 2);
    desk.askToClose();
    ASSERT_TRUE (desk.questionShows());
    EXPECT_EQ (takesIn (temp.path()).size(), 2);
    desk.onScreen ({ "xdotool", "key", "Return" });
    ASSERT_TRUE (desk.process.waitForProcessToFinish (8000));
    EXPECT_EQ (desk.process.getExitCode(), 0u);
    // Read after the program has ended, when its settings are on disk.
    EXPECT_TRUE (settings.loadFileAsString().contains ("spoolbox_test_a")) << "RECORD FROM kept the output";
}

namespace
{
// Whether another program could take Ctrl+Alt+Shift+R on the display now.
bool recKeyIsFree (const DeskDisplay& display)
{
    // DISPLAY is changed for this process just while the function runs, so that open() reaches the
    // desk's display and not the one the tests run on.
    spoolbox::testing::ScopedEnvironment onDisplay ("DISPLAY", display.name);
    spoolbox::SystemHotkeys other;
    // open() returns its error as text, empty on success. X11 refuses a combination that another
    // client already holds, so a successful grab shows that Spoolbox does not have it.
    return other.open().isEmpty() && other.grab (1, { "r", true, true, true });
}
} // namespace

TEST (DeskProgram, SystemWideRecRecordsWhileAnotherProgramHasTheKeyboard)
{
    if (! spoolbox::testing::prepareTestDisplay())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";
    NEED_SERVER();

    spoolbox::testing::TempFolder temp;
    DeskDisplay display;
    ASSERT_TRUE (display.name.isNotEmpty()) << "no display of our own";
    RunningDesk desk (temp.path(), display);
    ASSERT_TRUE (desk.findWindow().isNotEmpty()) << "no window appeared";
    EXPECT_FALSE (recKeyIsFree (display)) << "Spoolbox holds the REC key";

    // Another program's window has the keyboard.
    juce::ChildProcess other;
    // The env command gives DISPLAY to this child alone. The 0 asks for none of its output.
    ASSERT_TRUE (other.start (juce::StringArray { "/usr/bin/env", "DISPLAY=" + display.name, "xmessage", "-title",
                                                  "Another program", "Hello" },
                              0));
    // "--sync" waits for the window and "timeout" ends that wait after 15 seconds. With no line
    // printed, index 0 of the StringArray gives an empty string, which the next check catches.
    const auto otherWindow = juce::StringArray::fromLines (
        desk.onScreen ({ "timeout", "15", "xdotool", "search", "--sync", "--name", "^Another program$" }))[0];
    ASSERT_TRUE (otherWindow.isNotEmpty());
    // Waits until the focus has really moved; a key sent earlier could still reach Spoolbox as an
    // ordinary key press.
    desk.onScreen ({ "xdotool", "windowfocus", "--sync", otherWindow });

    // The output plays nothing: a recording of its silence grows all the same.
    desk.onScreen ({ "xdotool", "key", "ctrl+alt+shift+r" });
    ASSERT_TRUE (spoolbox::testing::eventually ([&] { return takesIn (temp.path()).size() == 1; }, 10000));
    const auto take = takesIn (temp.path())[0];
    const auto early = take.getSize();
    juce::Thread::sleep (2500);
    EXPECT_GT (take.getSize(), early) << "the take's file grows while recording";

    desk.onScreen ({ "xdotool", "key", "ctrl+alt+shift+r" });
    juce::Thread::sleep (1500);
    // The first wait lets the recording finish its file, the second one shows that nothing is
    // added afterwards.
    const auto stopped = take.getSize();
    juce::Thread::sleep (1500);
    EXPECT_EQ (take.getSize(), stopped) << "the second press stops the recording";
    EXPECT_TRUE (desk.title().endsWith (" *")) << desk.title();
    other.kill();
}

TEST (DeskProgram, AWindowOfTheAutomationOptionsTakesNoSystemWideKeys)
{
    if (! spoolbox::testing::prepareTestDisplay())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";

    spoolbox::testing::TempFolder temp;
    DeskDisplay display;
    ASSERT_TRUE (display.name.isNotEmpty()) << "no display of our own";
    RunningDesk desk (temp.path(), display, { "--qa-play" });
    // The key is tested after the window has appeared, so that "free" does not merely mean that
    // the program had not started yet.
    ASSERT_TRUE (desk.findWindow().isNotEmpty()) << "no window appeared";
    EXPECT_TRUE (recKeyIsFree (display));
}

namespace
{
// Opens the file anew at each call, so it shows what is on disk at that moment. The format is
// given as XML so that saving here writes XML.
std::unique_ptr<juce::PropertiesFile> settingsIn (const juce::File& home)
{
    juce::PropertiesFile::Options o;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return std::make_unique<juce::PropertiesFile> (home.getChildFile ("fresh.settings"), o);
}

double aspectOf (const RunningDesk& desk)
{
    const auto g = desk.geometry();
    // A window without height gives 0, which fails the comparisons without a division by zero.
    return g.getHeight() > 0 ? (double) g.getWidth() / g.getHeight() : 0.0;
}
} // namespace

TEST (DeskProgram, TheAdvancedDeckKeepsItsStripsAcrossARestartAndSwitchesBackToSimple)
{
    if (! spoolbox::testing::prepareTestDisplay())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";

    spoolbox::testing::TempFolder temp;
    DeskDisplay display;
    ASSERT_TRUE (display.name.isNotEmpty()) << "no display of our own";
    {
        // The block ends this object before the program starts, so the two do not have the
        // settings open together.
        auto settings = settingsIn (temp.path());
        settings->setValue ("view", "advanced");
        ASSERT_TRUE (settings->save());
    }
    // The button is a switch: the same click hides the strip in the first run and shows it in the
    // second.
    const auto hideMaster = [] (RunningDesk& desk) { desk.click (desk.screenPoint (1382, 37)); };
    {
        RunningDesk desk (temp.path(), display);
        desk.designWidth = 1500.0;
        desk.designHeight = 846.0;
        ASSERT_TRUE (desk.findWindow().isNotEmpty()) << "no window appeared";
        // 1500 / 846 is about 1.773 and the Simple deck's 1200 / 780 about 1.538, so a tolerance
        // of 0.01 tells the two decks apart at whatever size the window has.
        EXPECT_NEAR (aspectOf (desk), 1500.0 / 846.0, 0.01) << "the window fits the Advanced deck";
        hideMaster (desk);
        desk.askToClose(); // nothing recorded: no question
        ASSERT_TRUE (desk.process.waitForProcessToFinish (20000));
    }
    // The default is the opposite of the expected value, so a missing entry fails the test. The
    // check for true at the end uses false for the same reason.
    EXPECT_FALSE (settingsIn (temp.path())->getBoolValue ("showMasterStrip", true));
    {
        RunningDesk desk (temp.path(), display);
        desk.designWidth = 1500.0;
        desk.designHeight = 846.0;
        ASSERT_TRUE (desk.findWindow().isNotEmpty()) << "no window appeared";
        hideMaster (desk);                       // it reads SHOW MASTER now: the master strip comes back
        desk.click (desk.screenPoint (445, 37)); // SIMPLE
        // The window changes its shape some time after the click, so its geometry is asked for
        // again until it fits or 20 seconds pass.
        EXPECT_TRUE (
            spoolbox::testing::eventually ([&] { return std::abs (aspectOf (desk) - 1200.0 / 780.0) < 0.01; }, 20000))
            << "the window fits the Simple deck";
        desk.askToClose();
        ASSERT_TRUE (desk.process.waitForProcessToFinish (20000));
    }
    const auto settings = settingsIn (temp.path());
    EXPECT_TRUE (settings->getBoolValue ("showMasterStrip", false));
    EXPECT_EQ (settings->getValue ("view"), "simple");
}
