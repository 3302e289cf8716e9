/*
 * Checks the choices made before a source is written out: how its channels fold into two, which
 * sample rate and bit rates a format takes, and what the output is called. In a downmix each input
 * channel has a pair of gains, left and right, and the pairs are scaled by the sum of a side so
 * that full-scale input cannot exceed full scale. The expected gains are worked out by hand from
 * that sum.
 */
#include "BatchTestTools.h"
#include "batch/Conversion.h"

using namespace spoolbox;
namespace st = spoolbox::testing;
using namespace spoolbox::batch;

namespace
{
// The size is asserted first because the loop indexes mix.gains by the length of expected. The
// tolerance leaves room for factors written with three decimals.
void expectGains (const Downmix& mix, const std::vector<std::pair<float, float>>& expected, const char* what)
{
    ASSERT_EQ (mix.gains.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR (mix.gains[i].first, expected[i].first, 0.001) << what << " channel " << i;
        EXPECT_NEAR (mix.gains[i].second, expected[i].second, 0.001) << what << " channel " << i;
    }
}
} // namespace

TEST (Downmix, GainsAndNamesByLayout)
{
    // 5.1: the left sum 1 + 0.707 + 0.707 = 2.414 scales every gain down.
    const float s = 1.0f / 2.414f, h = 0.707f / 2.414f;
    // In order: left, right, centre, low-frequency, back left, back right. The centre goes to both
    // sides, the low-frequency channel to neither.
    const std::vector<std::pair<float, float>> fiveOne { { s, 0 }, { 0, s }, { h, h }, { 0, 0 }, { h, 0 }, { 0, h } };
    expectGains (stereoDownmix (6, 0x3F), fiveOne, "5.1");
    EXPECT_NEAR (stereoDownmix (6, 0x3F).gains[0].first, 0.414, 0.001);
    EXPECT_NEAR (stereoDownmix (6, 0x3F).gains[2].first, 0.293, 0.001);
    EXPECT_EQ (stereoDownmix (6, 0x3F).layoutName, "5.1");
    expectGains (stereoDownmix (6, 0), fiveOne, "no mask");
    // 0x33 names four speakers for six channels, so it is passed over like a missing mask and the
    // 5.1 default applies.
    expectGains (stereoDownmix (6, 0x33), fiveOne, "a mask with four bits");

    // Six channels without the low-frequency speaker: L R C BL BR BC.
    const auto noLfe = stereoDownmix (6, 0x137);
    EXPECT_EQ (noLfe.layoutName, "6 channels");
    // The left side takes left, centre, back left and back centre, which makes 2.914. The mask has
    // six bits for six channels, so it is used as given.
    const float t = 1.0f + 0.707f + 0.707f + 0.5f;
    expectGains (noLfe,
                 { { 1 / t, 0 },
                   { 0, 1 / t },
                   { 0.707f / t, 0.707f / t },
                   { 0.707f / t, 0 },
                   { 0, 0.707f / t },
                   { 0.5f / t, 0.5f / t } },
                 "no LFE");

    const std::vector<std::pair<int, const char*>> names { { 3, "3.0" },       { 4, "quad" }, { 5, "5.0" },
                                                           { 6, "5.1" },       { 7, "6.1" },  { 8, "7.1" },
                                                           { 9, "9 channels" } };
    for (const auto& [n, name] : names)
        EXPECT_EQ (stereoDownmix (n, 0).layoutName, name) << n;

    // Nine channels have no default mask: every channel goes half into each side, scaled to full scale.
    const auto nine = stereoDownmix (9, 0);
    for (const auto& g : nine.gains)
        EXPECT_NEAR (g.first, 1.0 / 9.0, 1.0e-6);

    // Quad (0x33): front and back of each side, scaled by 1.707.
    const float q = 1.707f;
    expectGains (stereoDownmix (4, 0), { { 1 / q, 0 }, { 0, 1 / q }, { 0.707f / q, 0 }, { 0, 0.707f / q } }, "quad");
    // As many channels as quad but another layout, so the mask decides: 1 + 0.707 + 0.5 = 2.207 a
    // side.
    expectGains (stereoDownmix (4, 0x107),
                 { { 1 / 2.207f, 0 },
                   { 0, 1 / 2.207f },
                   { 0.707f / 2.207f, 0.707f / 2.207f },
                   { 0.5f / 2.207f, 0.5f / 2.207f } },
                 "L R C BC");
}

TEST (OutputChoices, RatesNotesAndBitRates)
{
    EXPECT_EQ (outputSampleRate (96000, flac24), 96000);
    EXPECT_EQ (outputSampleRate (44100.4, wav16), 44100);
    EXPECT_EQ (outputSampleRate (96000, mp3), 48000);
    EXPECT_EQ (outputSampleRate (22050, aac), 44100);
    // 32000 is closer to 44100, yet AAC is expected to go up to 48000; MP3 takes 32000 as it is.
    EXPECT_EQ (outputSampleRate (32000, aac), 48000);
    EXPECT_EQ (outputSampleRate (32000, mp3), 32000);
    EXPECT_EQ (resampleNote (96000, mp3), "Resampled 96 kHz to 48 kHz (MP3 takes 32, 44.1 or 48 kHz)");
    EXPECT_EQ (resampleNote (22050, aac), "Resampled 22.05 kHz to 44.1 kHz (AAC takes 44.1 or 48 kHz)");
    EXPECT_EQ (resampleNote (96000, flac16), "");
    EXPECT_EQ (resampleNote (44100, mp3), "");

    EXPECT_EQ (bitRateChoices (mp3), (std::vector<int> { 128, 192, 256, 320 }));
    EXPECT_EQ (bitRateChoices (ogg), (std::vector<int> { 96, 128, 160, 192, 256, 320 }));
    EXPECT_EQ (bitRateChoices (aac), (std::vector<int> { 96, 128, 160, 192 }));
    EXPECT_TRUE (bitRateChoices (wav24).empty());
    EXPECT_TRUE (bitRateChoices (flac16).empty());
}

TEST (OutputChoices, FreeNamesAreNumberedWhenTaken)
{
    st::TempFolder temp;
    const auto& folder = temp.path();
    EXPECT_EQ (freeOutputName (folder, "song", ".mp3", {}), folder.getChildFile ("song.mp3"));
    folder.getChildFile ("song.mp3").replaceWithText ("");
    EXPECT_EQ (freeOutputName (folder, "song", ".mp3", {}), folder.getChildFile ("song (2).mp3"));
    // A name claimed by the taken test is passed over although no file has it.
    const TakenTest taken = [&] (const juce::File& f) { return f.getFileName() == "song (2).mp3"; };
    // A name is free only if no file has it and the taken test does not claim it: song.mp3 exists,
    // song (2).mp3 is claimed, so 3 is next.
    EXPECT_EQ (freeOutputName (folder, "song", ".mp3", taken), folder.getChildFile ("song (3).mp3"));
    // Another extension is another name.
    EXPECT_EQ (freeOutputName (folder, "song", ".flac", {}), folder.getChildFile ("song.flac"));

    const auto digits = randomHexDigits();
    // The length is checked apart because containsOnly would also accept an empty string.
    EXPECT_EQ (digits.length(), 8);
    EXPECT_TRUE (digits.containsOnly ("0123456789abcdef")) << digits;
}
