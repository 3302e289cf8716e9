/*
 * Turns the raw packets of a capture stream into left and right float arrays, and works out and
 * applies the gain that makes up for a turned-down output. parseCaptureFormat has to succeed
 * first: it sizes the weight tables and picks the sample kind that convertPacket then relies on
 * without checking. The level path is separate: fullLevelGain yields a linear gain, and
 * applyGainRamp moves converted samples from the last gain to the next.
 */
#include "CaptureFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace spoolbox
{

namespace
{
constexpr float minus3dB = 0.70710677f;

// Bit values of the wave format's channel mask. Bit 256 has no name here, so a channel on it takes
// the default weights.
enum Speaker : juce::uint32
{
    frontLeft = 1,
    frontRight = 2,
    frontCentre = 4,
    lowFrequency = 8,
    backLeft = 16,
    backRight = 32,
    frontLeftOfCentre = 64,
    frontRightOfCentre = 128,
    sideLeft = 512,
    sideRight = 1024
};

// Gives a speaker's share in the left and right sums. Centre goes to both sides at 0.707, which is
// half the power in each; the low-frequency channel is dropped, and an unlisted speaker goes half
// to both.
void weightsFor (juce::uint32 speaker, float& left, float& right)
{
    switch (speaker)
    {
    case frontLeft:
    case frontLeftOfCentre:
        left = 1.0f, right = 0.0f;
        break;
    case frontRight:
    case frontRightOfCentre:
        left = 0.0f, right = 1.0f;
        break;
    case frontCentre:
        left = right = minus3dB;
        break;
    case backLeft:
    case sideLeft:
        left = minus3dB, right = 0.0f;
        break;
    case backRight:
    case sideRight:
        left = 0.0f, right = minus3dB;
        break;
    case lowFrequency:
        left = right = 0.0f;
        break;
    default:
        left = right = 0.5f;
        break;
    }
}

inline float readSample (const unsigned char* p, int kind)
{
    switch (kind)
    {
    case CaptureFormat::float32:
    {
        // Copied rather than cast, since a sample in a packed byte buffer need not be aligned for
        // a float.
        float v;
        std::memcpy (&v, p, 4);
        return v;
    }
    case CaptureFormat::int16:
    {
        const auto v = (juce::int16) (juce::uint16) (p[0] | (p[1] << 8));
        return (float) v / 32768.0f;
    }
    case CaptureFormat::int24:
    {
        juce::int32 v = (juce::int32) ((juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16));
        // Extends the sign from bit 23: bytes FF FF FF give 0xFFFFFF, and taking off 0x1000000
        // leaves -1.
        if (v & 0x800000)
            v -= 0x1000000;
        return (float) v / 8388608.0f;
    }
    default:
    {
        const auto v = (juce::int32) ((juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) |
                                      ((juce::uint32) p[3] << 24));
        return (float) ((double) v / 2147483648.0);
    }
    }
}
} // namespace

bool parseCaptureFormat (const WaveFormat& wave, CaptureFormat& format)
{
    // These fields are written before the checks, so a false return leaves the format partly
    // overwritten.
    format.sampleRate = wave.sampleRate;
    format.channels = wave.channels;
    format.bytesPerSample = wave.bitsPerSample / 8;

    int tag = wave.formatTag;
    juce::uint32 mask = 0;
    // The sub-format and the mask count only when the extension is at least 22 bytes. With a
    // shorter one the tag stays extensible, which matches neither kind below, and the format is
    // refused.
    if (tag == WaveFormat::tagExtensible && wave.extensionSize > 21)
    {
        tag = (int) wave.subFormatTag;
        mask = wave.channelMask;
    }

    // The integer kinds are numbered so that bytes minus one picks them: 2 bytes give int16, 3
    // int24, 4 int32.
    if (tag == WaveFormat::tagFloat && format.bytesPerSample == 4)
        format.sampleKind = CaptureFormat::float32;
    else if (tag == WaveFormat::tagPcm && format.bytesPerSample >= 2 && format.bytesPerSample <= 4)
        format.sampleKind = format.bytesPerSample - 1;
    else
        return false;

    // A speaker mask names at most 32 channels; the sound server never offers more.
    if (wave.channels <= 0 || wave.channels > 32 || ! (wave.sampleRate > 0.0) || ! std::isfinite (wave.sampleRate))
        return false;

    const int n = wave.channels;
    format.outChannels = n == 1 ? 1 : 2;
    format.leftWeights.assign ((size_t) n, 0.0f);
    format.rightWeights.assign ((size_t) n, 0.0f);

    // Mono and stereo pass straight through, whatever the mask says.
    if (n <= 2)
    {
        format.leftWeights[0] = 1.0f;
        if (n == 2)
            format.rightWeights[1] = 1.0f;
        return true;
    }

    // Without a mask the lowest n speakers are assumed: n = 6 gives 0x3F, front left to back
    // right. 32 is handled apart because shifting a 32-bit value by 32 is undefined.
    if (mask == 0)
        mask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;

    // Channels are interleaved in rising order of their mask bits, so the k-th set bit describes
    // channel k. Channels left over when the mask has too few bits keep weight 0 and stay silent.
    int channel = 0;
    for (int bit = 0; bit < 32 && channel < n; ++bit)
    {
        const juce::uint32 speaker = 1u << bit;
        if ((mask & speaker) == 0)
            continue;
        weightsFor (speaker, format.leftWeights[(size_t) channel], format.rightWeights[(size_t) channel]);
        ++channel;
    }
    return true;
}

void convertPacket (const void* data, int frames, const CaptureFormat& format, float* left, float* right)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    const int channels = format.channels;
    const int bps = format.bytesPerSample;
    const size_t frameBytes = (size_t) channels * (size_t) bps;

    // The weights are tested too, so this shortcut gives the same result as the general loop
    // below.
    if (format.sampleKind == CaptureFormat::float32 && channels == 2 && format.outChannels == 2 &&
        format.leftWeights[0] == 1.0f && format.leftWeights[1] == 0.0f && format.rightWeights[0] == 0.0f &&
        format.rightWeights[1] == 1.0f)
    {
        // The usual case: plain stereo float, de-interleaved.
        for (int i = 0; i < frames; ++i)
        {
            float pair[2];
            std::memcpy (pair, bytes + (size_t) i * 8, 8);
            left[i] = pair[0];
            right[i] = pair[1];
        }
        return;
    }

    const float* lw = format.leftWeights.data();
    const float* rw = format.rightWeights.data();
    for (int i = 0; i < frames; ++i)
    {
        const unsigned char* frame = bytes + (size_t) i * frameBytes;
        float l = 0.0f, r = 0.0f;
        for (int c = 0; c < channels; ++c)
        {
            const float s = readSample (frame + (size_t) c * (size_t) bps, format.sampleKind);
            // The sums are not limited: in 5.1, front left, centre and back left all at full scale
            // reach 1 + 0.707 + 0.707 = 2.414.
            l += s * lw[c];
            r += s * rw[c];
        }
        left[i] = l;
        right[i] = format.outChannels == 1 ? l : r;
    }
}

FullLevel fullLevelGain (EndpointVolume* endpoint, bool restoreFullLevel, bool hardwareVolume)
{
    FullLevel level;
    level.volume.hardwareVolume = hardwareVolume;
    auto& v = level.volume;
    if (endpoint == nullptr || ! endpoint->read (v.scalar, v.levelDb, v.muted))
    {
        // A fresh record, so nothing a failed read may have stored gets out.
        FullLevel unknown;
        unknown.volume.hardwareVolume = hardwareVolume;
        return unknown;
    }

    v.known = true;
    // A level of -12 dB gives 12 dB, a gain of about 3.98; -60 dB is held to 40 dB, a gain of 100.
    // A level above 0 dB gets no make-up.
    if (restoreFullLevel && ! hardwareVolume && v.levelDb <= 0.0f)
        level.gainDb = std::min (-v.levelDb, 40.0f);
    level.gain = std::pow (10.0f, level.gainDb / 20.0f);
    return level;
}

void applyGainRamp (float previousGain, float newGain, float* left, float* right, int frames)
{
    if ((previousGain == 1.0f && newGain == 1.0f) || frames <= 0)
        return;

    const float step = (newGain - previousGain) / (float) frames;
    for (int i = 0; i < frames; ++i)
    {
        // The first frame already moves one step: 1 to 2 over four frames gives 1.25, 1.5, 1.75,
        // 2. The last frame takes newGain itself, so rounding cannot leave the ramp short of it.
        const float g = i == frames - 1 ? newGain : previousGain + step * (float) (i + 1);
        left[i] *= g;
        // For mono both pointers may be the same array, which must not be scaled twice.
        if (right != left)
            right[i] *= g;
    }
}

} // namespace spoolbox
