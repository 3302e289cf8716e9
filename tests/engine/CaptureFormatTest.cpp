/*
 * Checks the way from a device's wave format to stereo float samples, and the gain that makes up
 * for the output volume. parseCaptureFormat either refuses a format or fills a CaptureFormat with
 * the sample kind and the weights of each channel, and convertPacket then uses that to write left
 * and right. The level tests stand apart from this: fullLevelGain derives a gain from an
 * endpoint's volume, and applyGainRamp moves from one gain to the next within a packet.
 */
#include "engine/CaptureFormat.h"

#include "FakeCapture.h"
#include "engine/LoopbackRecorder.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
// An extensible format names its real sample type in the sub-format, so `tag` goes there and
// formatTag only says "extensible". 22 is the extension size these tests treat as complete; one
// byte less is refused below.
WaveFormat extensible (int channels, int tag, int bits, juce::uint32 mask)
{
    WaveFormat w;
    w.formatTag = WaveFormat::tagExtensible;
    w.extensionSize = 22;
    w.subFormatTag = (juce::uint32) tag;
    w.channelMask = mask;
    w.channels = channels;
    w.sampleRate = 48000.0;
    w.bitsPerSample = bits;
    return w;
}

// An endpoint whose level the test sets. The scalar is not the linear gain: -12 dB gives a scalar
// of about 0.63, while the amplitude is about 0.25, so only levelDb leads to the expected gains.
struct FixedVolume final : EndpointVolume
{
    float db = 0.0f;
    bool hardware = false;
    bool readable = true;
    bool hardwareVolume() override { return hardware; }
    bool read (float& scalar, float& levelDb, bool& muted) override
    {
        scalar = std::pow (10.0f, db / 60.0f);
        levelDb = db;
        muted = false;
        return readable;
    }
};
} // namespace

TEST (CaptureFormat, AcceptsTheFormatsWeReadAndRefusesTheRest)
{
    struct Case
    {
        WaveFormat wave;
        bool accepted;
        int kind;
    };
    // One flaw per refused format: no channels, no rate, or an extension one byte short. The table
    // adds 8-bit PCM, 24-bit float and an unknown tag.
    auto zeroChannels = floatFormat (0, 48000);
    auto zeroRate = floatFormat (2, 0);
    auto shortExtension = extensible (2, WaveFormat::tagFloat, 32, 3);
    shortExtension.extensionSize = 21;
    const Case cases[] = {
        { floatFormat (2, 48000), true, CaptureFormat::float32 },
        { pcmFormat (2, 44100, 16), true, CaptureFormat::int16 },
        { pcmFormat (2, 44100, 24), true, CaptureFormat::int24 },
        { pcmFormat (1, 44100, 32), true, CaptureFormat::int32 },
        { extensible (6, WaveFormat::tagPcm, 24, 0x3F), true, CaptureFormat::int24 },
        { pcmFormat (2, 44100, 8), false, 0 },
        { []
          {
              auto w = floatFormat (2, 48000);
              w.bitsPerSample = 24;
              return w;
          }(),
          false, 0 },
        { []
          {
              auto w = floatFormat (2, 48000);
              w.formatTag = 2;
              return w;
          }(),
          false, 0 },
        { zeroChannels, false, 0 },
        { zeroRate, false, 0 },
        { shortExtension, false, 0 },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        CaptureFormat f;
        SCOPED_TRACE (i);
        EXPECT_EQ (parseCaptureFormat (cases[i].wave, f), cases[i].accepted);
        // The kind of a refused format is not looked at; the 0 in those rows is only a filler.
        if (cases[i].accepted)
        {
            EXPECT_EQ (f.sampleKind, cases[i].kind);
            // Mono stays one channel; whatever has more comes out as two, the six-channel format
            // included.
            EXPECT_EQ (f.outChannels, cases[i].wave.channels == 1 ? 1 : 2);
        }
    }
}

TEST (CaptureFormat, IntegerSamplesScaleToFloat)
{
    CaptureFormat f16, f24, f32;
    ASSERT_TRUE (parseCaptureFormat (pcmFormat (2, 48000, 16), f16));
    ASSERT_TRUE (parseCaptureFormat (pcmFormat (2, 48000, 24), f24));
    ASSERT_TRUE (parseCaptureFormat (pcmFormat (2, 48000, 32), f32));

    // Each kind is divided by its full negative range: 16384 / 32768 = 0.5, and the lowest value
    // gives exactly -1.
    const juce::int16 s16[] = { 16384, -32768 };
    // Three bytes a sample, lowest first: 00 00 C0 is 0xC00000, or -4194304 once the sign is
    // extended, and / 8388608 gives -0.5. FF FF 7F is the largest positive value, just under 1.
    const unsigned char s24[] = { 0x00, 0x00, 0xC0, 0xFF, 0xFF, 0x7F };
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int literal.
    const juce::int32 s32[] = { 1073741824, -2147483647 - 1 };
    float l, r;
    convertPacket (s16, 1, f16, &l, &r);
    EXPECT_FLOAT_EQ (l, 0.5f);
    EXPECT_FLOAT_EQ (r, -1.0f);
    convertPacket (s24, 1, f24, &l, &r);
    EXPECT_FLOAT_EQ (l, -0.5f);
    EXPECT_FLOAT_EQ (r, 8388607.0f / 8388608.0f);
    convertPacket (s32, 1, f32, &l, &r);
    EXPECT_FLOAT_EQ (l, 0.5f);
    EXPECT_FLOAT_EQ (r, -1.0f);
}

TEST (CaptureFormat, FiveOneFoldsDownWithoutTheLowFrequencyChannel)
{
    // Front left, front right, centre, low frequency, back left, back right.
    CaptureFormat f;
    ASSERT_TRUE (parseCaptureFormat (extensible (6, WaveFormat::tagFloat, 32, 1 | 2 | 4 | 8 | 16 | 32), f));
    // The low frequency sample is the loudest at 0.9, so any share of it would show. Left should
    // be 0.1 + 0.212 + 0.035, about 0.347.
    const float frame[] = { 0.1f, 0.2f, 0.3f, 0.9f, 0.05f, 0.07f };
    float l, r;
    convertPacket (frame, 1, f, &l, &r);
    const float c = 0.70710677f;
    EXPECT_NEAR (l, 0.1f + c * 0.3f + c * 0.05f, 1e-6);
    EXPECT_NEAR (r, 0.2f + c * 0.3f + c * 0.07f, 1e-6);

    // Side speakers count as back ones; other speakers go half to each side.
    ASSERT_TRUE (parseCaptureFormat (extensible (3, WaveFormat::tagFloat, 32, 512 | 1024 | 256), f));
    // Channels follow the mask bits from the lowest up, whatever order the mask is written in: 256
    // comes first and goes half to each side, then 512 to the left and 1024 to the right.
    EXPECT_EQ (f.leftWeights, (std::vector<float> { 0.5f, c, 0.0f }));
    EXPECT_EQ (f.rightWeights, (std::vector<float> { 0.5f, 0.0f, c }));
}

TEST (CaptureFormat, MaskOfZeroMeansTheLowestSpeakers)
{
    CaptureFormat f;
    ASSERT_TRUE (parseCaptureFormat (extensible (4, WaveFormat::tagFloat, 32, 0), f));
    const float c = 0.70710677f;
    // Four channels take the four lowest bits: front left, front right, centre and low frequency,
    // the last with no weight on either side.
    EXPECT_EQ (f.leftWeights, (std::vector<float> { 1.0f, 0.0f, c, 0.0f }));
    EXPECT_EQ (f.rightWeights, (std::vector<float> { 0.0f, 1.0f, c, 0.0f }));

    // A mask with fewer speakers than channels leaves the rest silent.
    ASSERT_TRUE (parseCaptureFormat (extensible (4, WaveFormat::tagFloat, 32, 1 | 2), f));
    EXPECT_EQ (f.leftWeights, (std::vector<float> { 1.0f, 0.0f, 0.0f, 0.0f }));
}

TEST (CaptureFormat, MonoGivesOneChannelOnBothSides)
{
    CaptureFormat f;
    ASSERT_TRUE (parseCaptureFormat (pcmFormat (1, 48000, 16), f));
    EXPECT_EQ (f.outChannels, 1);
    const juce::int16 s[] = { 8192, -8192 };
    float l[2], r[2];
    // One input sample a frame is written to both outputs: 8192 / 32768 = 0.25.
    convertPacket (s, 2, f, l, r);
    EXPECT_FLOAT_EQ (l[0], 0.25f);
    EXPECT_FLOAT_EQ (r[0], 0.25f);
    EXPECT_FLOAT_EQ (r[1], -0.25f);
}

TEST (FullLevel, MakesUpForTheOutputVolume)
{
    struct Case
    {
        float db;
        bool hardware, on;
        float expectedDb;
    };
    // A software volume of -12 dB asks for +12 dB. The gain stops at 40 dB, so -50 does not get
    // 50. It is 0 dB when the option is off, the volume is in hardware, or the level is at or
    // above 0 dB.
    const Case cases[] = {
        { -12.0f, false, true, 12.0f }, { -50.0f, false, true, 40.0f }, { -12.0f, false, false, 0.0f },
        { -12.0f, true, true, 0.0f },   { 3.0f, false, true, 0.0f },    { 0.0f, false, true, 0.0f },
    };
    for (const auto& c : cases)
    {
        FixedVolume volume;
        volume.db = c.db;
        // The hardware flag reaches the function as an argument; the one inside `volume` stays
        // false, so the reported value must come from the argument.
        const auto level = fullLevelGain (&volume, c.on, c.hardware);
        EXPECT_FLOAT_EQ (level.gainDb, c.expectedDb) << c.db;
        EXPECT_NEAR (level.gain, std::pow (10.0f, c.expectedDb / 20.0f), 1e-5);
        EXPECT_TRUE (level.volume.known);
        EXPECT_FLOAT_EQ (level.volume.levelDb, c.db);
        EXPECT_EQ (level.volume.hardwareVolume, c.hardware);
    }

    // Without a volume, or when it cannot be read: unity, and the volume is unknown.
    FixedVolume unreadable;
    unreadable.readable = false;
    for (auto* endpoint : { (EndpointVolume*) nullptr, (EndpointVolume*) &unreadable })
    {
        const auto level = fullLevelGain (endpoint, true, false);
        EXPECT_EQ (level.gain, 1.0f);
        EXPECT_EQ (level.gainDb, 0.0f);
        EXPECT_FALSE (level.volume.known);
    }
}

TEST (FullLevel, GainRampsAcrossThePacket)
{
    const int n = 100;
    std::vector<float> l (n, 1.0f), r (n, 0.5f);
    const float from = std::pow (10.0f, 6.0f / 20.0f);
    applyGainRamp (from, 1.0f, l.data(), r.data(), n);
    // The first sample is already one step along and the last lands on the target, so the next
    // packet can start from there without a jump. From about 1.995 to 1 over 100 samples, a step
    // is about -0.00995.
    const float step = (1.0f - from) / n;
    EXPECT_FLOAT_EQ (l[0], from + step);
    EXPECT_FLOAT_EQ (l[n - 1], 1.0f);
    EXPECT_FLOAT_EQ (r[n - 1], 0.5f);
    for (int i = 1; i < n; ++i)
        EXPECT_LT (l[(size_t) i], l[(size_t) i - 1]);

    std::vector<float> untouched (4, 0.3f);
    // Both channels may be the same buffer here only because a ramp from 1 to 1 changes nothing.
    applyGainRamp (1.0f, 1.0f, untouched.data(), untouched.data(), 4);
    EXPECT_EQ (untouched, std::vector<float> (4, 0.3f));
}
