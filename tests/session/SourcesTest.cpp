/*
 * Checks how the choice of a record source travels between the Session, its settings file and the
 * texts on screen. setSource acts on the deck that is in use, and each deck has keys of its own,
 * so tests switch decks with setMode before choosing. Results on disk are read through a second
 * PropertiesFile, which sees a change only after the Session has saved, either by saveIfNeeded or
 * by being destroyed. The Sessions run without audio, so no named device is found and the names
 * show their fallbacks.
 */
#include "SessionFixture.h"
#include "common/RecordSources.h"

using namespace spoolbox;
using spoolbox::testing::inputSource;
using spoolbox::testing::outputSource;
using spoolbox::testing::programSource;
using spoolbox::testing::SessionTest;

// Chooses two sources on each deck, so that the second choice could wipe the keys of the first.
// The file must hold both, and a reopened Session must use the later one.
TEST_F (SessionTest, SourceSettingsRoundTripAndKeepTheOtherKindsKeys)
{
    {
        auto& s = open();
        s.setSource (inputSource ("USB Mic", 2, 2));
        s.setSource (outputSource ("sink-a")); // the input's keys stay for the next time
        s.setMode (Session::advancedDeck);
        s.setSource (inputSource ("Interface", 4, 1));
        s.setSource (programSource ("radio", "Radio Player"));
    }
    // Has to come before readSettings, which would otherwise load the file without these choices.
    session.reset(); // saves the settings

    const auto file = readSettings();
    EXPECT_EQ (file->getValue ("sourceKind"), "output");
    EXPECT_EQ (file->getValue ("source"), "sink-a");
    EXPECT_EQ (file->getValue ("sourceInputDevice"), "USB Mic");
    EXPECT_EQ (file->getIntValue ("sourceInputChannel"), 2);
    EXPECT_EQ (file->getIntValue ("sourceInputChannels"), 2);
    EXPECT_EQ (file->getValue ("advancedSourceKind"), "app");
    // Left from the input chosen before the program, like the Simple deck's "USB Mic" above.
    EXPECT_EQ (file->getValue ("advancedInputDevice"), "Interface");
    EXPECT_EQ (file->getIntValue ("advancedInputChannel"), 4);
    EXPECT_EQ (file->getValue ("advancedSourceApp"), "radio");
    EXPECT_EQ (file->getValue ("advancedSourceAppName"), "Radio Player");

    auto& s = open();
    EXPECT_EQ (s.mode(), Session::advancedDeck);
    EXPECT_TRUE (s.simpleSource() == outputSource ("sink-a"));
    // The file still says 2 channels for the input, but an output does not take that number over.
    EXPECT_EQ (s.simpleSource().numChannels, 1); // an output keeps the default channels
    // Equality leaves the program's display name out: the name here is empty and the stored one is
    // "Radio Player", yet the two compare equal. The name therefore needs its own check.
    EXPECT_TRUE (s.advancedSource() == programSource ("radio", ""));
    EXPECT_EQ (s.advancedSource().programName, "Radio Player");
    EXPECT_EQ (s.advancedSource().firstChannel, 0); // the input's channels are not read for a program

    // Changing the Advanced deck's source leaves the Simple deck's keys as they were.
    s.setSource (outputSource ("sink-b"));
    // Saves while the Session stays open. The file is then read anew, because the earlier copy
    // holds the values from when it was loaded.
    s.settings().saveIfNeeded();
    const auto after = readSettings();
    EXPECT_EQ (after->getValue ("source"), "sink-a");
    EXPECT_EQ (after->getValue ("sourceInputDevice"), "USB Mic");
    EXPECT_EQ (after->getValue ("advancedSourceKind"), "output");
    EXPECT_EQ (after->getValue ("advancedSourceDevice"), "sink-b");
    EXPECT_EQ (after->getValue ("advancedInputDevice"), "Interface");
}

// Numbers out of range are pulled to the nearest limit, while an unknown kind falls back to an
// output.
TEST_F (SessionTest, SourceSettingsAreReadStrictly)
{
    struct Case
    {
        const char* kind;
        const char* channel;
        const char* channels;
        int expectedKind, expectedChannel, expectedChannels;
    };
    // First channels are limited to 0 to 255 and channel counts to 1 or 2, so 300 and 5 become 255
    // and 2, and -4 and 0 become 0 and 1. In the first case the valid 3 and 2 are not used at all,
    // since the kind is not an input.
    const Case cases[] = {
        { "Input", "3", "2", RecordSource::kindOutput, 0, 1 }, // the kind compares exactly
        { "input", "300", "5", RecordSource::kindInput, 255, 2 },
        { "input", "-4", "0", RecordSource::kindInput, 0, 1 },
    };
    for (const auto& c : cases)
    {
        juce::StringPairArray keys;
        keys.set ("sourceKind", c.kind);
        keys.set ("source", "sink-x");
        keys.set ("sourceInputDevice", "Mic");
        keys.set ("sourceInputChannel", c.channel);
        keys.set ("sourceInputChannels", c.channels);
        keys.set ("advancedSourceApp", "player");
        writeSettings (keys);
        auto& s = open();
        EXPECT_EQ (s.simpleSource().kind, c.expectedKind) << c.kind;
        EXPECT_EQ (s.simpleSource().device, c.expectedKind == RecordSource::kindInput ? "Mic" : "sink-x");
        EXPECT_EQ (s.simpleSource().firstChannel, c.expectedChannel) << c.channel;
        EXPECT_EQ (s.simpleSource().numChannels, c.expectedChannels) << c.channels;
        // Without audio devices program capture is not offered, so a missing kind means one output.
        EXPECT_EQ (s.advancedSource().kind, RecordSource::kindOutput);
        // No advancedSourceAppName was written, so the name comes from advancedSourceApp. It is
        // filled in even though the kind is an output.
        EXPECT_EQ (s.advancedSource().programName, "player"); // falls back to the program
    }

    // A kind that is spelled out is accepted even without audio devices, "app" included; only its
    // absence led to an output above. "ALL" differs from "all" in case and counts as unknown.
    const std::pair<const char*, int> advancedKinds[] = { { "input", RecordSource::kindInput },
                                                          { "app", RecordSource::kindProgram },
                                                          { "all", RecordSource::kindEverything },
                                                          { "ALL", RecordSource::kindOutput },
                                                          { "output", RecordSource::kindOutput } };
    for (const auto& [text, kind] : advancedKinds)
    {
        juce::StringPairArray keys;
        keys.set ("advancedSourceKind", text);
        writeSettings (keys);
        EXPECT_EQ (open().advancedSource().kind, kind) << text;
    }
}

// A missing input keeps its name with a remark, an empty input name means the default one, and a
// missing output gives an empty text.
TEST_F (SessionTest, SourceNamesForTheRecordFromBox)
{
    auto& s = open();
    s.setSource (inputSource ("USB Mic", 0, 1));
    EXPECT_EQ (s.sourceName(), "USB Mic (unavailable)");
    s.setSource (inputSource ("", 0, 1));
    EXPECT_EQ (s.sourceName(), "Default input");
    s.setSource (outputSource ("gone"));
    EXPECT_EQ (s.sourceName(), "");

    s.setMode (Session::advancedDeck);
    RecordSource everything;
    everything.kind = RecordSource::kindEverything;
    s.setSource (everything);
    EXPECT_EQ (s.sourceName(), "Everything the PC plays");
    s.setSource (programSource ("radio", "Radio Player"));
    EXPECT_EQ (s.sourceName(), "Radio Player");

    // While recording, the name held by the recorder goes before the chosen source, which is still
    // the radio program.
    SessionTestAccess::recorder (s).sourceName = "Speakers";
    SessionTestAccess::state (s) = TransportState::recording;
    EXPECT_EQ (s.sourceName(), "Speakers");
    EXPECT_FALSE (s.sourceOutputVolume().known);
}

// A paused recording counts as recording too. Saving before the file is read makes the missing key
// meaningful: the refused choice was not waiting to be written.
TEST_F (SessionTest, ChoosingASourceWhileRecordingIsRefused)
{
    auto& s = open();
    SessionTestAccess::state (s) = TransportState::recordingPaused;
    s.setSource (inputSource ("USB Mic", 0, 1));
    EXPECT_EQ (s.simpleSource().kind, RecordSource::kindOutput);
    s.settings().saveIfNeeded();
    EXPECT_FALSE (readSettings()->containsKey ("sourceKind"));
}

// Two lengths exist side by side, and alreadyRollingSeconds picks by the source of the deck in
// use: the input pre-roll for an input, the other setting for an output. The values 20 and 10
// differ so that the result shows which was picked.
TEST_F (SessionTest, ChoosingAnInputResetsItsPreRollAndSaysHowToStart)
{
    auto& s = open();
    SessionTestAccess::inputPreRoll (s) = 20.0;
    SessionTestAccess::alreadyRolling (s) = 10.0;
    EXPECT_EQ (alreadyRollingSeconds (s), 10.0);
    s.setSource (inputSource ("USB Mic", 0, 1));
    EXPECT_EQ (s.inputPreRoll(), 0.0);
    EXPECT_EQ (s.statusText(), "Microphone/interface selected. Press REC to start; input standby is off until you "
                               "choose a length in REC SETUP.");
    // Set again because choosing the input has just put it to 0.
    SessionTestAccess::inputPreRoll (s) = 20.0;
    EXPECT_EQ (alreadyRollingSeconds (s), 20.0);
    s.setMode (Session::advancedDeck); // the Advanced deck records an output
    EXPECT_EQ (alreadyRollingSeconds (s), 10.0);
}

TEST_F (SessionTest, FullLevelAndSongNamingAreWritten)
{
    auto& s = open();
    s.setRestoreFullLevel (false);
    EXPECT_FALSE (s.recorder().restoreFullLevel);
    s.setNameSongs (false);
    EXPECT_FALSE (s.nameSongs());
    EXPECT_FALSE (SessionTestAccess::nowPlayingReader (s).isThreadRunning());
    s.settings().saveIfNeeded();
    const auto file = readSettings();
    // The fallback is true, so a key that was never written would fail the test and not pass as
    // false.
    EXPECT_FALSE (file->getBoolValue ("restoreFullLevel", true));
    EXPECT_FALSE (file->getBoolValue ("nameSongs", true));
}
