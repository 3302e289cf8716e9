/*
 * Checks how the user's effect presets are kept as JSON text under one settings key: reading,
 * limiting, replacing, removing and comparing them with a TrackMix. Each test works on a settings
 * file in a temporary folder and either stores presets through the functions or puts raw text
 * under the key, to try input that the writer would not produce. Text that cannot be read counts
 * as an empty list, but is copied to a second key before a new list replaces it.
 */
#include "editor/FxPresets.h"

#include "common/Fixtures.h"

#include <gtest/gtest.h>

namespace spoolbox::ui
{
namespace
{

class FxPresetsTest : public ::testing::Test
{
protected:
    testing::TempFolder temp;
    // Declared after `temp`, because members are initialized in order and the path comes from that
    // folder.
    juce::PropertiesFile settings { temp.file ("s.settings"), juce::PropertiesFile::Options() };

    std::vector<UserFxPreset> readStored (const juce::String& text)
    {
        settings.setValue ("fxPresets", text);
        return loadFxPresets (settings);
    }
};

TEST_F (FxPresetsTest, StoredElementsAreReadClampedAndDefaulted)
{
    // Numbers are limited: speed 3 becomes 2 and 0.1 becomes 0.5, decay 0 becomes 0.1. A missing
    // number, or one given as a string, takes its default. Elements without a usable name are
    // dropped one by one, while equal names are both kept. The last number is too large for a
    // signed 64-bit integer and makes the whole text read as empty.
    const struct
    {
        const char* text;
        size_t count;
        float speed, decay;
        bool keepTempo;
    } cases[] = {
        { R"([{"name":"x","speed":3}])", 1, 2.0f, 3.5f, true },
        { R"([{"name":"x","speed":0.1,"decay":0}])", 1, 0.5f, 0.1f, true },
        { R"([{"name":"x","speed":"0.8"}])", 1, 1.0f, 3.5f, true },
        { R"([{"name":"x"}])", 1, 1.0f, 3.5f, true },
        { R"([{"name":"x","pitchKeepTempo":false,"decay":12}])", 1, 1.0f, 12.0f, false },
        { R"([{"name":"x","speed":1e300}])", 1, 2.0f, 3.5f, true },
        { R"([{"name":"x","speed":-1e300}])", 1, 0.5f, 3.5f, true },
        { R"([{"name":"   "},{"name":5},{"speed":1},7,"y",null])", 0, 0, 0, true },
        { R"([{"name":"x"},{"name":"x","speed":1.5}])", 2, 1.0f, 3.5f, true },
        { R"({"name":"x"})", 0, 0, 0, true },
        { "not json", 0, 0, 0, true },
        { "", 0, 0, 0, true },
        { R"([{"name":"x","speed":12345678901234567890}])", 0, 0, 0, true },
    };
    for (const auto& c : cases)
    {
        const auto presets = readStored (c.text);
        ASSERT_EQ (presets.size(), c.count) << c.text;
        if (c.count > 0)
        {
            EXPECT_EQ (presets[0].name, "x") << c.text;
            EXPECT_FLOAT_EQ (presets[0].speed, c.speed) << c.text;
            EXPECT_FLOAT_EQ (presets[0].decay, c.decay) << c.text;
            EXPECT_EQ (presets[0].pitchKeepTempo, c.keepTempo) << c.text;
        }
    }
}

TEST_F (FxPresetsTest, HostileTextReadsAsEmptyAndIsKeptAsideBeforeItIsReplaced)
{
    // The second text is a valid empty list by the rules of JSON, so it is its length, over 300
    // KiB of blanks, that makes it count as unreadable.
    const juce::String hostile[] = {
        juce::String::repeatedString ("[", 100000),
        "[" + juce::String::repeatedString (" ", 300 * 1024) + "]",
        R"([[[[[[[[[{"name":"deep"}]]]]]]]]])",
    };
    for (const auto& text : hostile)
    {
        // Clears the copy of the case before, so that the check below sees only the text kept
        // aside in this round.
        settings.removeValue ("fxPresetsUnreadable");
        EXPECT_TRUE (readStored (text).empty());
        EXPECT_TRUE (fxPresetsUnreadable (settings));
        UserFxPreset preset;
        preset.name = "new";
        ASSERT_TRUE (storeFxPreset (settings, preset));
        EXPECT_EQ (settings.getValue ("fxPresetsUnreadable"), text);
        EXPECT_FALSE (fxPresetsUnreadable (settings));
        EXPECT_EQ (loadFxPresets (settings).size(), 1u);
    }
    // Readable text is not kept aside.
    settings.removeValue ("fxPresetsUnreadable");
    removeFxPreset (settings, "new");
    EXPECT_FALSE (settings.containsKey ("fxPresetsUnreadable"));
}

TEST_F (FxPresetsTest, StoreReplacesInPlaceOrAppendsAndRemoveTakesEveryPresetOfTheName)
{
    UserFxPreset a, b;
    a.name = "  Hall  ";
    a.decay = 6.0f;
    b.name = "hall";
    EXPECT_TRUE (storeFxPreset (settings, a));
    EXPECT_TRUE (storeFxPreset (settings, b));
    a.decay = 8.0f;
    // The name still has its blanks and differs from "hall" only in case. It is trimmed and
    // compared with case, so the first entry is changed in place and the second is left alone.
    EXPECT_TRUE (storeFxPreset (settings, a));

    auto presets = loadFxPresets (settings);
    ASSERT_EQ (presets.size(), 2u);
    EXPECT_EQ (presets[0].name, "Hall");
    EXPECT_FLOAT_EQ (presets[0].decay, 8.0f);
    EXPECT_EQ (presets[1].name, "hall");

    UserFxPreset blank;
    blank.name = "   ";
    const auto before = settings.getValue ("fxPresets");
    EXPECT_FALSE (storeFxPreset (settings, blank));
    // A refused name must leave the stored text exactly as it was, not merely equal in content.
    EXPECT_EQ (settings.getValue ("fxPresets"), before);

    // Written as raw text, because storeFxPreset would replace an equal name and could not produce
    // this double entry.
    settings.setValue ("fxPresets", R"([{"name":"Hall"},{"name":"x"},{"name":"Hall"}])");
    removeFxPreset (settings, " Hall ");
    presets = loadFxPresets (settings);
    ASSERT_EQ (presets.size(), 1u);
    EXPECT_EQ (presets[0].name, "x");

    removeFxPreset (settings, "absent");
    // The list is written on a single line, also when the name to remove was not found.
    EXPECT_FALSE (settings.getValue ("fxPresets").containsChar ('\n'));
    EXPECT_EQ (loadFxPresets (settings).size(), 1u);
}

TEST_F (FxPresetsTest, WrittenKeysReadBackAndTheFileIsWritten)
{
    TrackMix mix;
    mix.speed = 1.25f;
    mix.pitch = -3.5f;
    mix.pitchKeepTempo = false;
    mix.mix = 0.4f;
    mix.size = 0.2f;
    mix.decay = 7.0f;
    mix.preDelay = 120.0f;
    mix.damping = 0.9f;
    mix.width = 0.3f;
    mix.volume = -6.0f;
    ASSERT_TRUE (storeFxPreset (settings, fxPresetFromMix ("Mine", mix)));

    // A second object on the same path reads from disk, so this passes only if storing wrote the
    // file and did not just change the first object in memory.
    juce::PropertiesFile reread (temp.file ("s.settings"), juce::PropertiesFile::Options());
    const auto presets = loadFxPresets (reread);
    ASSERT_EQ (presets.size(), 1u);
    EXPECT_TRUE (presets[0].matches (mix));
    const auto applied = presets[0].applyTo (TrackMix());
    // Volume is not part of a preset: the -6 of the source mix is not carried over, and the target
    // keeps its own 0.
    EXPECT_FLOAT_EQ (applied.volume, 0.0f);
    EXPECT_FLOAT_EQ (applied.preDelay, 120.0f);
    EXPECT_FALSE (applied.pitchKeepTempo);
}

TEST_F (FxPresetsTest, MatchingHasItsTolerance)
{
    UserFxPreset preset;
    TrackMix mix;
    EXPECT_TRUE (preset.matches (mix));
    // Small differences are ignored: decay 3.5004 still matches the default 3.5, while 3.502 does
    // not, and for pitch the border lies between 0.0004 and 0.0006. The cut filters and the volume
    // are not compared at all, so even large changes there still match.
    const struct
    {
        float TrackMix::*field;
        float value;
        bool matches;
    } cases[] = {
        { &TrackMix::decay, 3.5004f, true }, { &TrackMix::decay, 3.502f, false },
        { &TrackMix::pitch, 0.0004f, true }, { &TrackMix::pitch, 0.0006f, false },
        { &TrackMix::lowCut, 40.0f, true },  { &TrackMix::highCut, 2000.0f, true },
        { &TrackMix::volume, -20.0f, true },
    };
    for (const auto& c : cases)
    {
        // A fresh mix for each case, so that exactly one field differs from the preset.
        TrackMix changed;
        changed.*(c.field) = c.value;
        EXPECT_EQ (preset.matches (changed), c.matches) << c.value;
    }
    mix.pitchKeepTempo = false;
    EXPECT_FALSE (preset.matches (mix));
}

} // namespace
} // namespace spoolbox::ui
