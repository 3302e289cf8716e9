// What a converted file becomes: its rate, its stereo mix, its name.

#include "batch/Conversion.h"

#include <bit>
#include <cmath>

namespace spoolbox::batch
{

namespace
{
// A rate that is infinite or not a number becomes 0, since rounding it to an integer has no
// defined result.
juce::int64 roundedRate (double rate)
{
    return std::isfinite (rate) ? std::llround (rate) : 0;
}

// Stands in when a file gives no usable mask. Each mask has exactly as many bits set as there are
// channels, which stereoDownmix() relies on to give every channel a bit; other counts get 0.
juce::uint32 defaultSpeakerMask (int channels)
{
    switch (channels)
    {
    case 1:
        return 0x1;
    case 2:
        return 0x3;
    case 3:
        return 0x7;
    case 4:
        return 0x33;
    case 5:
        return 0x37;
    case 6:
        return 0x3F;
    case 7:
        return 0x70F;
    case 8:
        return 0x63F;
    default:
        return 0;
    }
}

// Left and right gain for one speaker bit. 0.707 is about 3 dB down; bit 0x8, the low-frequency
// channel, is left out of the mix, and unknown bits go half to each side.
std::pair<float, float> speakerGains (juce::uint32 bit)
{
    constexpr float h = 0.707f;
    switch (bit)
    {
    case 0x1:
        return { 1.0f, 0.0f };
    case 0x2:
        return { 0.0f, 1.0f };
    case 0x4:
        return { h, h };
    case 0x8:
        return { 0.0f, 0.0f };
    case 0x10:
        return { h, 0.0f };
    case 0x20:
        return { 0.0f, h };
    case 0x40:
        return { h, 0.0f };
    case 0x80:
        return { 0.0f, h };
    case 0x100:
        return { 0.5f, 0.5f };
    case 0x200:
        return { h, 0.0f };
    case 0x400:
        return { 0.0f, h };
    default:
        return { 0.5f, 0.5f };
    }
}

// One generator per thread, so that callers on different threads don't share its state.
thread_local juce::Random hexDigits;
} // namespace

juce::String randomHexDigits()
{
    // Keeps the upper 32 bits and pads with zeros, so the result has eight digits every time:
    // 0x1A2B gives "00001a2b".
    const auto upper = (juce::uint32) ((juce::uint64) hexDigits.nextInt64() >> 32);
    return juce::String::toHexString ((juce::int64) upper).paddedLeft ('0', 8);
}

int outputSampleRate (double sourceRate, int format)
{
    return keepsSampleRate (format) ? (int) roundedRate (sourceRate) : encoderSampleRate (sourceRate, format);
}

juce::String resampleNote (double sourceRate, int format)
{
    const int rate = outputSampleRate (sourceRate, format);
    // Both sides are rounded the same way, so a format that keeps its rate gives an empty note.
    if (rate == roundedRate (sourceRate))
        return {};
    return "Resampled " + formatKilohertz (sourceRate) + " to " + formatKilohertz (rate) + " (" +
           (format == aac ? "AAC takes 44.1 or 48 kHz" : "MP3 takes 32, 44.1 or 48 kHz") + ")";
}

std::vector<int> bitRateChoices (int format)
{
    switch (format)
    {
    case mp3:
        return { 128, 192, 256, 320 };
    case ogg:
        return { 96, 128, 160, 192, 256, 320 };
    case aac:
        return { 96, 128, 160, 192 };
    default:
        return {};
    }
}

// Gives each channel its left and right gain. Channels are matched to the mask's bits from the
// lowest up, and a mask whose bit count differs from the channel count is replaced: six channels
// with mask 0x3 use 0x3F.
Downmix stereoDownmix (int channels, int mask)
{
    auto bits = (juce::uint32) mask;
    if (bits == 0 || std::popcount (bits) != channels)
        bits = defaultSpeakerMask (channels);
    // Kept aside because the loop below uses the bits up, and the layout name still needs them.
    const auto effectiveMask = bits;

    Downmix mix;
    float leftSum = 0.0f, rightSum = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        std::pair<float, float> gains { 0.5f, 0.5f };
        if (bits != 0)
        {
            // Isolates the lowest bit still set: 0x3C gives 0x4, which leaves 0x38 for the next
            // channels.
            const auto lowest = bits & (~bits + 1);
            bits &= ~lowest;
            gains = speakerGains (lowest);
        }
        mix.gains.push_back (gains);
        leftSum += gains.first;
        rightSum += gains.second;
    }
    // Scales both sides by the larger sum, so full-scale input can't clip and the balance stays.
    // With mask 0x3F each side sums to 1 + 0.707 + 0.707 = 2.414, so a gain of 1 becomes about
    // 0.414.
    if (const float largest = std::max (leftSum, rightSum); largest > 1.0f)
        for (auto& g : mix.gains)
            g = { g.first / largest, g.second / largest };

    const bool lowFrequency = (effectiveMask & 0x8) != 0;
    if (channels == 3)
        mix.layoutName = "3.0";
    else if (channels == 4)
        mix.layoutName = "quad";
    else if (channels == 5)
        mix.layoutName = "5.0";
    else if (channels == 6 && lowFrequency)
        mix.layoutName = "5.1";
    else if (channels == 7 && lowFrequency)
        mix.layoutName = "6.1";
    else if (channels == 8 && lowFrequency)
        mix.layoutName = "7.1";
    else
        mix.layoutName = juce::String (channels) + " channels";
    return mix;
}

juce::File freeOutputName (const juce::File& folder, const juce::String& base, const juce::String& extension,
                           const TakenTest& taken)
{
    // Tries "name.mp3", then "name (2).mp3" and so on, passing over names on disk and those the
    // caller's test claims. The test may be empty.
    for (int i = 1; i <= 99999; ++i)
    {
        const auto name = i == 1 ? base + extension : base + " (" + juce::String (i) + ")" + extension;
        const auto file = folder.getChildFile (name);
        if (! file.exists() && ! (taken && taken (file)))
            return file;
    }
    return folder.getChildFile (base + " " + randomHexDigits() + extension);
}

} // namespace spoolbox::batch
