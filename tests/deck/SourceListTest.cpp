// RECORD FROM: the items, their ids, the chosen one and the help texts.

#include "deck/SourceList.h"

#include "DeckTesting.h"
#include "common/RecordSources.h"

using namespace spoolbox;
using namespace spoolbox::ui;
using namespace spoolbox::testing;

namespace
{
// Reduces a list to ids and texts so that it can be compared in one go, order included. Whether a
// row is a heading or enabled is not compared.
std::vector<std::pair<int, juce::String>> rows (const SourceList& list)
{
    std::vector<std::pair<int, juce::String>> out;
    for (const auto& item : list.items)
        out.emplace_back (item.id, item.text);
    return out;
}

// The name serves as the device's id as well, which is why the tests can look up an input source
// by its shown name.
InputDevice input (const juce::String& name, juce::StringArray channels, bool isDefault = false)
{
    return { name, name, channels, isDefault };
}

const std::vector<OutputDevice> twoOutputs { { "sink_a", "Speakers A", true }, { "sink_b", "Headphones", false } };
} // namespace

// Id 1 is the system default and the outputs follow from 2 in their order, so "sink_b", the second
// output, is chosen as 3. The heading has id 0. Inputs count from 20000, the rows of the default
// input first.
TEST (SourceListIds, SimpleDeckOutputsThenInputs)
{
    SourceChoices c;
    c.outputs = twoOutputs;
    c.inputs = { input ("USB Mic", { "Left", "Right" }, true) };
    c.current = outputSource ("sink_b");
    const auto list = buildSourceList (c);
    const std::vector<std::pair<int, juce::String>> expected {
        { 1, "System default (Speakers A)" },
        { 2, "Speakers A" },
        { 3, "Headphones" },
        { 0, "Microphone / audio interface" },
        { 20000, "Default input: USB Mic (mono)" },
        { 20001, "Default input: USB Mic (stereo 1-2)" },
        { 20002, "USB Mic: Left (mono)" },
        { 20003, "USB Mic: Left / Right (stereo)" },
        { 20004, "USB Mic: Right (mono)" },
    };
    EXPECT_EQ (rows (list), expected);
    EXPECT_EQ (list.chosenId, 3);
    // An empty name means whichever input is the default. The numbers after it are the first
    // channel, counted from 0, and how many channels are taken.
    EXPECT_EQ (list.byId.at (20001), inputSource ({}, 0, 2));
    EXPECT_EQ (list.byId.at (20003), inputSource ("USB Mic", 0, 2));
    EXPECT_EQ (list.byId.at (1), outputSource ({}));
}

// Stereo pairs begin at the first and third channel only, so there is no "2 / 3". Each pair is
// listed right after the mono row of its first channel. The device is not marked as default, so it
// gets no "Default input" rows.
TEST (SourceListIds, FourChannelsPairOnlyOneTwoAndThreeFour)
{
    SourceChoices c;
    c.inputs = { input ("Box", { "1", "2", "3", "4" }) };
    const auto list = buildSourceList (c);
    juce::StringArray inputs;
    for (const auto& item : list.items)
        if (item.id >= 20000)
            inputs.add (juce::String (item.id) + " " + item.text);
    EXPECT_EQ (inputs.joinIntoString ("|"), "20000 Box: 1 (mono)|20001 Box: 1 / 2 (stereo)|20002 Box: 2 (mono)|"
                                            "20003 Box: 3 (mono)|20004 Box: 3 / 4 (stereo)|20005 Box: 4 (mono)");
    EXPECT_EQ (list.chosenId, 1) << "the default output when nothing matches";
}

TEST (SourceListIds, AdvancedDeckWithAndWithoutProgramCapture)
{
    SourceChoices c;
    c.advancedDeck = true;
    c.outputs = twoOutputs;
    auto list = buildSourceList (c);
    EXPECT_TRUE (list.items[0].heading);
    EXPECT_EQ (list.items[0].text, "One output, all of it");
    // Without program capture the advanced deck numbers its outputs from 1000, the default first,
    // so the second output is 1002. Id 1 does not exist in this list.
    EXPECT_EQ (list.items[1].id, 1000);
    EXPECT_EQ (list.items[3].id, 1002);
    EXPECT_EQ (list.byId.count (1), 0u);
    EXPECT_EQ (list.chosenId, 1000);

    c.programCapture = true;
    c.programs = { { "player", "Player" }, { "radio", "Radio" } };
    list = buildSourceList (c);
    // With program capture id 1 stands for everything the PC plays, not for the default output as
    // on the Simple deck. Programs count from 100.
    EXPECT_EQ (list.items[0].id, 1);
    EXPECT_EQ (list.items[0].text, "Everything the PC plays (not Spoolbox)");
    EXPECT_EQ (list.items[2].id, 100);
    EXPECT_EQ (list.items[3].text, "Only Radio");

    // A stored program that no longer plays, and the hint when nothing plays.
    c.programs.clear();
    c.current = programSource ("gone", "Gone Player");
    list = buildSourceList (c);
    // A stored program that is not playing keeps a row of its own under id 99, so the choice is
    // still shown. That row also takes the place of the hint with id 98.
    EXPECT_EQ (list.chosenId, 99);
    EXPECT_EQ (list.byId.at (99), c.current);
    EXPECT_EQ (list.byId.count (98), 0u);
    c.current = outputSource ({});
    list = buildSourceList (c);
    const auto hint = std::find_if (list.items.begin(), list.items.end(), [] (auto& i) { return i.id == 98; });
    ASSERT_NE (hint, list.items.end());
    EXPECT_FALSE (hint->enabled);
    EXPECT_EQ (hint->text, "(start a program playing, and it shows here)");
}

TEST (SourceListIds, VanishedSourcesStayChosenAsUnavailable)
{
    SourceChoices c;
    c.outputs = twoOutputs;
    c.current = outputSource ("unplugged_sink");
    auto list = buildSourceList (c);
    // The missing output gets the next free id after the two present ones (2 and 3) and stays
    // chosen, rather than the list falling back to the default.
    EXPECT_EQ (list.chosenId, 4);
    EXPECT_EQ (list.items[3].text, "unplugged_sink (unavailable)");
    EXPECT_EQ (list.byId.at (4), c.current);
    EXPECT_EQ (list.items.back().text, "No microphone or interface inputs found");
    EXPECT_FALSE (list.items.back().enabled);
    // The hint that there are no inputs takes an id from the input range but is disabled, so it
    // cannot be picked.
    EXPECT_EQ (list.items.back().id, 20000);

    c.current = inputSource ("Old Mic", 2, 2);
    c.inputs = { input ("USB Mic", { "Left" }) };
    list = buildSourceList (c);
    // The one-channel mic fills 20000 with its mono row, so the missing input follows as 20001.
    EXPECT_EQ (list.chosenId, 20001);
    EXPECT_EQ (list.items.back().text, "Old Mic (unavailable)");
    c.current = inputSource ({}, 0, 1);
    c.inputs.clear();
    list = buildSourceList (c);
    // Here the missing default input comes first and takes 20000, which moves the disabled hint on
    // to 20001. The hint's id is therefore not fixed.
    EXPECT_EQ (list.chosenId, 20000);
    EXPECT_EQ (list.items[list.items.size() - 2].text, "Default input (unavailable)");
    EXPECT_EQ (list.items.back().id, 20001);
}

TEST (SourceListHelp, ByKindAndVolume)
{
    // The values are: whether the volume is known, its level as a fraction, the same in dB,
    // whether it is muted, and whether the device turns its own volume down. The level 0.5 appears
    // in the text as 50%.
    OutputVolume unknown, half { true, 0.5f, -18.1f, false, false }, muted { true, 0.5f, -18.1f, true, false },
        hardware { true, 0.25f, -30.0f, false, true };
    EXPECT_TRUE (sourceHelp (inputSource ("m"), unknown, true).box.startsWith ("Records the selected mic"));
    // For a program source the volume of the output plays no part in the text, although it is
    // known here.
    EXPECT_TRUE (sourceHelp (everythingSource(), half, true).fullLevel.startsWith ("Recording a program"));
    // With the volume unknown the text explains the rule in general and gives no figures.
    EXPECT_EQ (sourceHelp (outputSource ({}), unknown, true).fullLevel,
               "FULL LEVEL: when the system volume turns the output down, Spoolbox turns the recording back up.");
    EXPECT_TRUE (sourceHelp (outputSource ({}), half, true)
                     .fullLevel.startsWith ("The system volume has this output at 50% (-18.1 dB)."));
    // The last argument is whether FULL LEVEL is on. The same output at the same volume gets
    // another text when it is off.
    EXPECT_TRUE (sourceHelp (outputSource ({}), half, false).fullLevel.startsWith ("Off: Spoolbox records"));
    EXPECT_TRUE (sourceHelp (outputSource ({}), muted, true).fullLevel.startsWith ("The system has this output MUTED"));
    EXPECT_EQ (sourceHelp (outputSource ({}), hardware, true).fullLevel,
               "This output turns its own volume down (now 25%), so Spoolbox always hears the full level.");
}

TEST_F (DeckTest, RebuildingTheListNeverChangesTheSource)
{
    session->setSource (outputSource ("unplugged_sink"));
    const auto before = session->shownSource();
    // All stored values are joined into one text, so a rebuild that wrote any setting would show
    // as a difference.
    const auto settingsBefore = polled::settings (*session).getAllProperties().getAllValues().joinIntoString ("|");
    deck->rebuildSourceList();
    EXPECT_EQ (deck->sourceBox.getText(), "unplugged_sink (unavailable)");
    EXPECT_EQ (session->shownSource(), before);
    EXPECT_EQ (polled::settings (*session).getAllProperties().getAllValues().joinIntoString ("|"), settingsBefore);

    // Without audio one "Speakers" output; a choice of the output stores it.
    EXPECT_EQ (deck->sourceBox.getItemText (0), "System default (Speakers)");
    // The synchronous notification runs the change handler before the call returns, so the next
    // line can already see the new source.
    deck->sourceBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (session->shownSource(), outputSource ({}));

    // An id without a source (the no-inputs hint) changes nothing.
    deck->sourceById.erase (1);
    session->setSource (outputSource ("x"));
    // The id is selected silently and the handler then called by hand, so it runs with the id that
    // has no source and must leave the current one alone.
    deck->sourceBox.setSelectedId (1, juce::dontSendNotification);
    deck->sourceBox.onChange();
    EXPECT_EQ (session->shownSource(), outputSource ("x"));
}
