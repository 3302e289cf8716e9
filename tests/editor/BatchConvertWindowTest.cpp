// The Batch Convert window on the test display: one window per Session, its size, and the
// question before closing while a real conversion is held inside a file.

#include "editor/BatchConvertWindow.h"

#include "BatchPanelTesting.h"
#include "common/MessagePump.h"
#include "look/ControlTesting.h"

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
// Runs the message loop for 50 ms, so that work put off until after the current event, such as
// deleting a closed window, is done before the next check.
void pumpMessages()
{
    pumpFor (50);
}

class WindowTest : public PanelTest
{
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, but TearDown still runs, so
        // deleteBatchConvertWindow is also called when no window was made.
        if (! MouseWindow::available())
            GTEST_SKIP() << "needs a display: run under scripts/with-test-services";
    }
    void TearDown() override
    {
        // The window was built on the fixture's session, so it has to go before that member is
        // destroyed, also when an ASSERT ended the test early.
        ui::deleteBatchConvertWindow (session);
        pumpMessages();
    }
};
} // namespace

TEST_F (WindowTest, OneWindowPerSessionAtItsSize)
{
    auto& window = ui::showBatchConvertWindow (session);
    EXPECT_EQ (&ui::showBatchConvertWindow (session), &window);
    EXPECT_EQ (ui::batchConvertWindowOf (session), &window);
    EXPECT_EQ (window.getName(), "Batch Convert - Spoolbox");
    EXPECT_TRUE (window.isVisible());
    ASSERT_NE (window.panel, nullptr);
    EXPECT_EQ (window.getContentComponent(), window.panel);

    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // The lower bound wins over the screen margin: a user area 1920 wide gives 960, one 900 wide
    // gives 860, and one 800 wide gives 760, which is raised to 800.
    EXPECT_EQ (window.getWidth(), juce::jmax (800, juce::jmin (960, area.getWidth() - 40)));
    EXPECT_EQ (window.getHeight(), juce::jmax (540, juce::jmin (760, area.getHeight() - 60)));

    // Closing while idle hides it at once and deletes it after the current event; the next call
    // builds a new one with an empty list.
    window.panel->items.push_back ({});
    window.closeButtonPressed();
    EXPECT_FALSE (window.isVisible());
    EXPECT_NE (ui::batchConvertWindowOf (session), nullptr);
    // The reference `window` is dead after this call; from here on the window may only be looked
    // up through the Session.
    pumpMessages();
    EXPECT_EQ (ui::batchConvertWindowOf (session), nullptr);
    EXPECT_TRUE (ui::showBatchConvertWindow (session).panel->items.empty());
}

TEST_F (WindowTest, StopAndCloseCancelsAndLeavesNoOutput)
{
    const auto source = temp.file ("long.wav");
    writeTone (source, 3.0);
    const auto out = temp.file ("out");
    out.createDirectory();
    // Stored before the window is opened, because the new panel is expected to start with this
    // folder as its destination.
    stored().setValue ("batchFolder", out.getFullPathName());
    stored().setValue ("batchFormat", 6);

    auto& window = ui::showBatchConvertWindow (session);
    auto& panel = *window.panel;
    EXPECT_EQ (panel.destination, out);
    panel.addFiles ({ source });
    tickUntilIdle (panel);

    // A recording holds the real conversion inside the file.
    session.setTransport (TransportState::recording);
    panel.timerCallback();
    panel.startConverting();
    // Waits until a file is really being converted, so that the close below has something to ask
    // about.
    ASSERT_TRUE (eventually ([&panel] { return panel.converter.current().has_value(); }));

    juce::String question;
    int answer = 0;
    // `answer` is captured by reference, so setting it to 1 later changes the second reply. The
    // reply codes are not the button indexes: 1 means "Stop and close", which is button 0, and 0
    // means "Keep converting".
    window.ask = [&] (const juce::MessageBoxOptions& options, std::function<void (int)> reply)
    {
        question = options.getMessage();
        EXPECT_EQ (options.getButtonText (0), "Stop and close");
        EXPECT_EQ (options.getButtonText (1), "Keep converting");
        reply (answer);
    };
    window.closeButtonPressed();
    EXPECT_EQ (question,
               "Stop converting and close? The files done so far are kept; the one being converted is left out.");
    EXPECT_TRUE (window.isVisible()); // Keep converting
    EXPECT_TRUE (panel.converter.converting);

    answer = 1;
    window.closeButtonPressed();
    EXPECT_FALSE (window.isVisible());
    // `panel` refers into the hidden window, so these checks must come before pumpMessages lets
    // the window be deleted.
    ASSERT_TRUE (eventually ([&panel] { return ! panel.converter.converting; }));
    EXPECT_EQ (panel.converter.items()[0].status, batch::ItemStatus::cancelled);
    // Folders and files are both counted, so a partly written file left behind would show up too.
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    pumpMessages();
    EXPECT_EQ (ui::batchConvertWindowOf (session), nullptr);
}
