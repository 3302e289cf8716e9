// The tool panels in two skins, against reviewed references (tests/editor/reference). Set
// SPOOLBOX_WRITE_REFERENCES=1 to write new references, then look at them before keeping them.

#include "editor/CleanUpPanel.h"
#include "editor/FxPanel.h"
#include "editor/SongNamesPanel.h"
#include "editor/TimerPanel.h"
#include "look/ControlTesting.h"
#include "look/Skin.h"
#include "session/SessionFixture.h"

#include <gtest/gtest.h>

namespace spoolbox::ui
{
namespace
{

class PanelPicturesTest : public testing::SessionTest
{
protected:
    void TearDown() override
    {
        // The skin is shared by the whole program, not held by a panel, so it is put back for the
        // tests that run after this one.
        setCurrentSkin (0);
        SessionTest::TearDown();
    }

    // Takes a function rather than a finished panel, because each skin needs a fresh one. The
    // reference name joins the panel and the skin number, as in "TimerPanelSkin3".
    template <typename Panel>
    void compareInTwoSkins (const juce::String& name, const std::function<std::unique_ptr<Panel>()>& make)
    {
        for (int skin : { 0, 3 })
        {
            // The skin has to be set before make() runs, so that whatever a panel takes from the
            // skin while it is built matches what it is drawn with.
            setCurrentSkin (skin);
            auto panel = make();
            testing::expectLikeReference ("editor", name + "Skin" + juce::String (skin), testing::render (*panel));
        }
    }
};

TEST_F (PanelPicturesTest, CleanUpTimerFxAndSongNames)
{
    // Months count from 0, so this is 10 June 2026 at 18:00 local time. A fixed clock keeps the
    // timer panel's "today" or "tomorrow" the same on each run.
    now = juce::Time (2026, 5, 10, 18, 0, 0, 0, true);
    auto& s = open();
    // Samples in a minute at 48 kHz. Dividers at one and two minutes cut the three-minute take
    // into three songs, so index 1 is the middle one.
    const juce::int64 minute = 48000 * 60;
    testing::holdTake (s, testing::makeTake (3 * minute));
    s.addDivider (minute);
    s.addDivider (2 * minute);
    auto song = s.songNames()[1];
    song.title = "The second song";
    song.artist = "Someone";
    s.setSongName (1, song);

    compareInTwoSkins<CleanUpPanel> ("CleanUpPanel",
                                     [&]
                                     {
                                         auto p = std::make_unique<CleanUpPanel> (s);
                                         p->choose (2, 2);
                                         return p;
                                     });
    compareInTwoSkins<TimerPanel> ("TimerPanel", [&] { return std::make_unique<TimerPanel> (s); });
    compareInTwoSkins<FxPanel> ("FxPanel",
                                [&]
                                {
                                    auto p = std::make_unique<FxPanel> (s, 0);
                                    p->applyPreset (FxPanel::builtInPresets[2]);
                                    // Only the text is needed for the picture, so the box's
                                    // listeners are not told.
                                    p->nameBox.setText ("Late night", juce::dontSendNotification);
                                    return p;
                                });
    compareInTwoSkins<SongNamesPanel> ("SongNamesPanel",
                                       [&]
                                       {
                                           auto p = std::make_unique<SongNamesPanel> (s);
                                           // Runs the layout directly, since nothing here changes
                                           // the panel's size.
                                           p->resized();
                                           return p;
                                       });
}

} // namespace
} // namespace spoolbox::ui
