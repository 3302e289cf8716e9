// The "fxPresets" text as the fuzz target reads it: every seed reads without a crash, and what
// reads back is written and read again unchanged.

#include "editor/FxPresets.h"

#include <gtest/gtest.h>

namespace spoolbox::ui
{
namespace
{

// Compares the two lists entry by entry. The size check is an ASSERT, so a mismatch ends this
// helper before b is indexed past its end, while the calling test goes on. Numbers are compared
// exactly, so the written text must lose no precision. A field added to the preset needs its own
// line here to be covered.
void expectSameList (const std::vector<UserFxPreset>& a, const std::vector<UserFxPreset>& b)
{
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (a[i].name, b[i].name);
        EXPECT_EQ (a[i].speed, b[i].speed);
        EXPECT_EQ (a[i].pitch, b[i].pitch);
        EXPECT_EQ (a[i].pitchKeepTempo, b[i].pitchKeepTempo);
        EXPECT_EQ (a[i].mix, b[i].mix);
        EXPECT_EQ (a[i].size, b[i].size);
        EXPECT_EQ (a[i].decay, b[i].decay);
        EXPECT_EQ (a[i].preDelay, b[i].preDelay);
        EXPECT_EQ (a[i].damping, b[i].damping);
        EXPECT_EQ (a[i].width, b[i].width);
    }
}

TEST (FxPresetsText, EverySeedReadsAndWhatReadsBackIsWrittenUnchanged)
{
    const auto seeds =
        juce::File (SPOOLBOX_SOURCE_DIR "/fuzz/corpus/fx-presets").findChildFiles (juce::File::findFiles, false, "*");
    // A missing folder gives an empty list, and the loop would then pass without reading anything.
    ASSERT_GE (seeds.size(), 5);
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE (seed.getFileName().toStdString());
        bool readable = false;
        // The first result of readable is not checked, since a seed may be malformed. Only the
        // second read has to succeed.
        const auto presets = readFxPresets (seed.loadFileAsString(), readable);
        bool again = false;
        const auto back = readFxPresets (fxPresetsText (presets), again);
        EXPECT_TRUE (again);
        expectSameList (presets, back);
    }
}

TEST (FxPresetsText, ReadableTextsAndWhatTheyHold)
{
    // Count is the number of presets kept. In the mixed list the blank name, the number as a name,
    // 3 and null are dropped, but both entries named "a" stay, which makes 2.
    const struct
    {
        const char* text;
        bool readable;
        size_t count;
    } cases[] = {
        { "", true, 0 },
        { "[]", true, 0 },
        { "[{\"name\":\"a\"},{\"name\":\" \"},{\"name\":7},3,null,{\"name\":\"a\"}]", true, 2 },
        { "[{\"name\":\"n\",\"speed\":1234567890123456789}]", false, 0 },
        { "[{\"name\":\"n\",\"speed\":123456789012345678}]", true, 1 },
        { "[[[[[[[[[[1]]]]]]]]]]", false, 0 },
        { "{\"name\":\"not a list\"}", false, 0 },
        { "[{\"name\":\"cut", false, 0 },
    };
    for (const auto& c : cases)
    {
        // Starts as the opposite of the expected value, so a reader that leaves it unset fails.
        bool readable = ! c.readable;
        EXPECT_EQ (readFxPresets (c.text, readable).size(), c.count) << c.text;
        EXPECT_EQ (readable, c.readable) << c.text;
    }
    bool readable = false;
    const auto clamped = readFxPresets ("[{\"name\":\"n\",\"speed\":123456789012345678}]", readable);
    ASSERT_EQ (clamped.size(), 1u);
    EXPECT_FLOAT_EQ (clamped[0].speed, 2.0f);
}

} // namespace
} // namespace spoolbox::ui
