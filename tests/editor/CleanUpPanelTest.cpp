/*
 * Checks the rows of keys with which the user picks how strongly to clean a take: how stored
 * settings light them, how a choice is stored and turned into processing settings, and how the
 * button hands it to the Session. Each test opens a Session through SessionTest and builds the
 * panel on it, or has the panel launched in a call-out box. The lit keys are compared with the
 * stored choices, so the display and the data cannot drift apart unnoticed. Clicks and the closing
 * of the box take effect through the message loop, so the tests pump it until the effect shows or
 * time runs out.
 */
#include "editor/CleanUpPanel.h"

#include "common/MessagePump.h"
#include "session/SessionFixture.h"

#include <gtest/gtest.h>

namespace spoolbox::ui
{
namespace
{

using testing::SessionTest;

class CleanUpPanelTest : public SessionTest
{
protected:
    // Which key of each row is lit.
    static std::array<int, 3> litKeys (CleanUpPanel& panel)
    {
        // -1 means that no key is lit, which tells such a row from one whose first key, 0, is lit.
        // There are three slots, so CleanUpPanel::rows must not exceed three.
        std::array<int, 3> lit { -1, -1, -1 };
        for (int row = 0; row < CleanUpPanel::rows; ++row)
            for (int k = 0; k < CleanUpPanel::keysPerRow; ++k)
                if (panel.key (row, k).getToggleState())
                {
                    EXPECT_EQ (lit[(size_t) row], -1) << "two keys lit in row " << row;
                    lit[(size_t) row] = k;
                }
        return lit;
    }
};

TEST_F (CleanUpPanelTest, StoredChoicesAreReadClampedAndLit)
{
    // With nothing stored the choices are 1, 0, 0. A stored 7 is limited to the last key, 3, and
    // -1 to key 0; clicks, absent in the third case, fall back to 0.
    const struct
    {
        juce::StringPairArray stored;
        std::array<int, 3> lit;
    } cases[] = {
        { {}, { 1, 0, 0 } },
        { []
          {
              juce::StringPairArray s;
              s.set ("cleanHum", "3");
              s.set ("cleanClicks", "2");
              s.set ("cleanHiss", "7");
              return s;
          }(),
          { 3, 2, 3 } },
        { []
          {
              juce::StringPairArray s;
              s.set ("cleanHum", "-1");
              s.set ("cleanHiss", "-1");
              return s;
          }(),
          { 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        // The Session is closed and its file deleted first, so that no value of the case before
        // survives and open() reads the newly written file.
        session.reset();
        settingsFile.deleteFile();
        writeSettings (c.stored);
        auto& s = open();
        CleanUpPanel panel (s);
        EXPECT_EQ (litKeys (panel), c.lit);
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ (panel.choice (row), c.lit[(size_t) row]);
    }
}

TEST_F (CleanUpPanelTest, AClickStoresTheChoiceAtOnceAndTheSettingsFollowTheKeys)
{
    auto& s = open();
    CleanUpPanel panel (s);
    // triggerClick only posts the click, so the choice changes once the message loop has run.
    panel.key (2, 2).triggerClick();
    testing::pumpUntil ([&] { return panel.choice (2) == 2; }, 2000);
    // The fallback -9 is no valid choice, so a missing key cannot pass for a stored one.
    EXPECT_EQ (s.settings().getIntValue ("cleanHiss", -9), 2);
    EXPECT_EQ (litKeys (panel), (std::array<int, 3> { 1, 0, 2 }));

    panel.choose (0, 2);
    panel.choose (1, 3);
    const auto settings = panel.settings();
    EXPECT_EQ (settings.humMode, 2);
    EXPECT_EQ (settings.humHarmonics, 8);
    EXPECT_EQ (settings.clickStrength, 3);
    EXPECT_FLOAT_EQ (settings.hissReduction, 12.0f);
    EXPECT_EQ (settings.hissFrom, 0);
    EXPECT_EQ (settings.hissTo, 0);
}

TEST_F (CleanUpPanelTest, CleanUpTheTakeHandsTheChoicesOnAndCloses)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display for the call-out box";
    const struct
    {
        bool withTake;
        const char* status;
    } cases[] = { { false, "Record or load a take first, then CLEAN UP." },
                  { true, "Choose what to take out first: hum, clicks or hiss." } };
    for (const auto& c : cases)
    {
        auto& s = open();
        if (c.withTake)
            testing::holdTake (s, testing::makeTake (48000));
        juce::Component target;
        target.setBounds (100, 100, 60, 20);
        auto& box = CleanUpPanel::launch (s, target);
        // The pointer turns null when the box is deleted, so the wait below can watch for the
        // closing without touching the dead `box` reference.
        juce::Component::SafePointer<juce::CallOutBox> watch (&box);
        auto* panel = dynamic_cast<CleanUpPanel*> (box.getChildComponent (0));
        ASSERT_NE (panel, nullptr);
        // Hum is the one row that is on by default, so switching it off leaves nothing chosen.
        panel->choose (0, 0); // everything off: the Session says what to choose
        panel->cleanUpButton().triggerClick();
        EXPECT_TRUE (testing::pumpUntil ([&] { return watch == nullptr; }, 4000));
        EXPECT_EQ (s.statusText(), c.status);
    }
}

} // namespace
} // namespace spoolbox::ui
