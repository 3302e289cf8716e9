// The real program's tool panels: each opens from its key, takes typing, closes on a click
// outside without pressing what lies under it, and leaves its keys in the settings file.

#include "ProgramTesting.h"
#include "TestDisplay.h"
#include "common/Fixtures.h"
#include "common/PrivateDisplay.h"
#include "common/SoundServer.h"
#include "formats/MediaTestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

namespace
{
using spoolbox::testing::eventually;

// The program on a display of the test's own, driven with xdotool. Every step waits for what it
// should bring about: the sanitizer builds are slow.
class PanelProgram
{
public:
    PanelProgram (const juce::File& home, const juce::File& take) : settings (home.getChildFile ("panels.settings"))
    {
        if (display.name.isEmpty())
            return;
        display.run ({ "/usr/bin/python3", spoolbox::testing::windowCloser(), "--prepare" });
        pid = spoolbox::testing::startWithItsNumber (
            process, { "/usr/bin/env", "DISPLAY=" + display.name,
                       "XDG_DATA_HOME=" + home.getChildFile ("data").getFullPathName(),
                       "XDG_CONFIG_HOME=" + home.getChildFile ("config").getFullPathName(),
                       spoolbox::testing::spoolboxProgram().getFullPathName(), "--settings", settings.getFullPathName(),
                       take.getFullPathName() });
    }

    ~PanelProgram()
    {
        if (process.isRunning())
            process.kill();
    }

    juce::String run (const juce::StringArray& command) const { return display.run (command); }

    juce::StringArray windows() const
    {
        return juce::StringArray::fromLines (run ({ "xdotool", "search", "--onlyvisible", "--pid", pid, "" }));
    }

    juce::Rectangle<int> geometry (const juce::String& window) const
    {
        return spoolbox::testing::windowGeometryFrom (run ({ "xdotool", "getwindowgeometry", window }));
    }

    juce::String title() const { return run ({ "xdotool", "getwindowname", main }); }

    // The main window once the take is on the deck.
    bool waitForTheTake()
    {
        return eventually (
            [this]
            {
                const auto found =
                    run ({ "xdotool", "search", "--onlyvisible", "--pid", pid, "--name", "^Spoolbox by Fernwhistle" });
                main = juce::StringArray::fromLines (found)[0];
                return main.isNotEmpty() && title().startsWith ("Spoolbox by Fernwhistle - ");
            },
            60000);
    }

    // A point of the deck's design area on the screen.
    juce::Point<int> onDeck (int x, int y) const
    {
        return spoolbox::testing::designPointOnScreen (geometry (main), 1200.0, 780.0, x, y);
    }

    void click (juce::Point<int> p) const
    {
        run ({ "xdotool", "mousemove", "--sync", juce::String (p.x), juce::String (p.y) });
        run ({ "xdotool", "click", "1" });
    }

    // The call-out box of a panel of that size, once it shows and stands still: its panel's top
    // left on the screen.
    std::optional<juce::Point<int>> panelOfSize (int width, int height)
    {
        std::optional<juce::Point<int>> found, before;
        eventually (
            [&]
            {
                before = found;
                found.reset();
                for (const auto& w : windows())
                    if (const auto g = geometry (w); g.getWidth() == width + 40 && g.getHeight() == height + 40)
                    {
                        found = g.getPosition() + juce::Point<int> (20, 20);
                        box = w;
                    }
                return found.has_value() && found == before;
            },
            20000);
        return found;
    }

    bool panelGone (int width, int height) const
    {
        return eventually (
            [&]
            {
                for (const auto& w : windows())
                    if (const auto g = geometry (w); g.getWidth() == width + 40 && g.getHeight() == height + 40)
                        return false;
                return true;
            },
            20000);
    }

    // Clicks into a text box of the panel, selects what it holds once the box has the keyboard,
    // and types over it.
    void typeInto (juce::Point<int> textBox, const juce::String& text) const
    {
        click (textBox);
        eventually ([this] { return run ({ "xdotool", "getwindowfocus" }) == box; }, 10000);
        run ({ "xdotool", "key", "--clearmodifiers", "ctrl+a" });
        run ({ "xdotool", "type", "--delay", "30", text });
    }

    juce::String settingsText() const { return settings.loadFileAsString(); }

    spoolbox::testing::PrivateDisplay display { false, "1280x800x24" };
    juce::File settings;
    juce::ChildProcess process;
    juce::String pid, main;
    juce::String box; // the window of the call-out box found last
};

} // namespace

TEST (PanelProgram, EachPanelOpensFromItsKeyTakesTypingAndClosesOnAClickOutside)
{
    if (! spoolbox::testing::prepareTestDisplay())
        GTEST_SKIP() << "needs a display: run under scripts/with-test-services";
    NEED_SERVER();

    spoolbox::testing::TempFolder temp;
    const auto tone = temp.path().getChildFile ("tone.wav");
    // Three seconds of a quiet tone, for a take to clean up.
    ASSERT_TRUE (spoolbox::testing::writeWav (
        tone, 48000.0, 1, 3 * 48000, [] (int, juce::int64 i, double) { return 0.1f * std::sin ((float) i * 0.13f); }));
    PanelProgram desk (temp.path(), tone);
    ASSERT_TRUE (desk.display.name.isNotEmpty()) << "no display of our own";
    ASSERT_TRUE (desk.pid.containsOnly ("0123456789") && desk.pid.isNotEmpty());
    ASSERT_TRUE (desk.waitForTheTake()) << "no window with the take";
    const auto rec = desk.onDeck (116, 721); // REC lies under every click outside

    // PITCH / FX: a name typed into its box, and Return keeps the preset at once.
    desk.click (desk.onDeck (788, 626));
    const auto fx = desk.panelOfSize (420, 372);
    ASSERT_TRUE (fx.has_value()) << "PITCH / FX opened no panel";
    desk.typeInto (*fx + juce::Point<int> (221, 323), "Night drive");
    desk.run ({ "xdotool", "key", "Return" });
    EXPECT_TRUE (eventually ([&] { return desk.settingsText().contains ("Night drive"); }, 20000))
        << "typing did not reach the name box";
    desk.click (rec);
    EXPECT_TRUE (desk.panelGone (420, 372));

    // CLEAN UP: a click on a key is stored.
    desk.click (desk.onDeck (952, 626));
    const auto cleanUp = desk.panelOfSize (440, 300);
    ASSERT_TRUE (cleanUp.has_value()) << "CLEAN UP opened no panel";
    desk.click (*cleanUp + juce::Point<int> (110 + 80 * 2 + 37, 50 + 14));
    desk.click (rec);
    EXPECT_TRUE (desk.panelGone (440, 300));

    // TIMER: both boxes typed, then SET THE TIMER closes the panel.
    desk.click (desk.onDeck (1031, 626));
    const auto timer = desk.panelOfSize (420, 236);
    ASSERT_TRUE (timer.has_value()) << "TIMER opened no panel";
    desk.typeInto (*timer + juce::Point<int> (271, 60), "21:30");
    desk.typeInto (*timer + juce::Point<int> (366, 110), "45");
    desk.click (*timer + juce::Point<int> (175, 182));
    EXPECT_TRUE (desk.panelGone (420, 236)) << "SET THE TIMER closes the panel";

    // The clicks that closed the panels went no further: REC recorded nothing.
    const auto takes = temp.path().getChildFile ("data/Fernwhistle/Spoolbox/Takes");
    EXPECT_TRUE (takes.findChildFiles (juce::File::findFiles, false, "Take *.wav").isEmpty())
        << "a click that closed a panel pressed REC";

    // REC SETUP drops its menu from the key; Escape closes it.
    const auto shown = desk.windows().size();
    desk.click (desk.onDeck (1114, 626));
    EXPECT_TRUE (eventually ([&] { return desk.windows().size() > shown; }, 20000)) << "REC SETUP dropped no menu";
    desk.run ({ "xdotool", "key", "Escape" });
    EXPECT_TRUE (eventually ([&] { return desk.windows().size() == shown; }, 20000));

    desk.run ({ "/usr/bin/python3", spoolbox::testing::windowCloser(), desk.main });
    if (eventually ([&] { return desk.windows().size() > 1 || ! desk.process.isRunning(); }, 10000) &&
        desk.process.isRunning())
        desk.run ({ "xdotool", "key", "Return" });
    ASSERT_TRUE (desk.process.waitForProcessToFinish (30000));
    const auto settings = desk.settingsText();
    EXPECT_TRUE (settings.contains ("Night drive")) << settings;
    EXPECT_TRUE (settings.contains ("name=\"cleanHum\" val=\"2\"")) << settings;
    EXPECT_TRUE (settings.contains ("name=\"timerStartAt\" val=\"21:30\"")) << settings;
    EXPECT_TRUE (settings.contains ("name=\"timerForValue\" val=\"45\"")) << settings;
}
