#include "GaplessMp3.h"

#include "formats/MediaReader.h"

#include <algorithm>

namespace spoolbox
{

namespace
{
// The decoder's own delay: the first sample that went into the encoder comes out of JUCE's
// decoder (as out of every decoder descended from the reference one) this much later than the
// encoder's delay says.
constexpr int decoderDelay = 529;
constexpr int samplesPerFrame = 1152; // MPEG-1 Layer III

juce::uint32 bigEndian (const juce::uint8* p, int bytes)
{
    juce::uint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Where the audio starts: after an ID3v2 tag (with its footer), if there is one.
juce::int64 audioStart (juce::InputStream& in)
{
    juce::uint8 h[10];
    if (in.read (h, 10) != 10 || std::memcmp (h, "ID3", 3) != 0 || ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0)
        return 0;
    const juce::int64 size = ((juce::int64) h[6] << 21) | ((juce::int64) h[7] << 14) | ((juce::int64) h[8] << 7) | h[9];
    return 10 + size + ((h[5] & 0x10) != 0 ? 10 : 0);
}

std::optional<LameGap> parseInfoFrame (const juce::uint8* f, int n)
{
    // The frame header: sync, MPEG-1 (version bits 11), Layer III (layer bits 01).
    if (n < 4 || f[0] != 0xff || (f[1] & 0xfe) != 0xfa)
        return std::nullopt;
    const bool mono = (f[3] >> 6) == 3;
    int at = 4 + (mono ? 17 : 32);
    if (at + 8 > n || (std::memcmp (f + at, "Xing", 4) != 0 && std::memcmp (f + at, "Info", 4) != 0))
        return std::nullopt;
    const auto flags = bigEndian (f + at + 4, 4);
    at += 8;
    LameGap gap;
    if ((flags & 1) != 0)
    {
        if (at + 4 > n)
            return std::nullopt;
        gap.frames = bigEndian (f + at, 4);
        at += 4;
    }
    at += ((flags & 2) != 0 ? 4 : 0) + ((flags & 4) != 0 ? 100 : 0) + ((flags & 8) != 0 ? 4 : 0);

    // The LAME tag: a 9-byte encoder name, then 12 bytes of other fields, then the delay and the
    // padding as two 12-bit numbers. FFmpeg's muxer names itself "Lavf" or "Lavc".
    if (at + 24 > n)
        return std::nullopt;
    const auto* name = f + at;
    if (std::memcmp (name, "LAME", 4) != 0 && std::memcmp (name, "Lavf", 4) != 0 && std::memcmp (name, "Lavc", 4) != 0)
        return std::nullopt;
    const auto both = bigEndian (f + at + 21, 3);
    gap.delay = (int) (both >> 12);
    gap.padding = (int) (both & 0xfff);
    return gap;
}

// A reader over JUCE's MP3 reader that starts skip frames into its output and ends after length.
class TrimmedReader : public juce::AudioFormatReader
{
public:
    TrimmedReader (std::unique_ptr<juce::AudioFormatReader> r, juce::int64 skipFrames, juce::int64 frames)
        : juce::AudioFormatReader (nullptr, r->getFormatName()), inner (std::move (r)), skip (skipFrames)
    {
        sampleRate = inner->sampleRate;
        bitsPerSample = inner->bitsPerSample;
        usesFloatingPointData = inner->usesFloatingPointData;
        numChannels = inner->numChannels;
        metadataValues = inner->metadataValues;
        lengthInSamples = frames;
    }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int count) override
    {
        // What lies past the end is silence, as JUCE's readers give it.
        const int inside = (int) juce::jlimit<juce::int64> (0, count, lengthInSamples - start);
        if (inside < count)
            for (int c = 0; c < numDest; ++c)
                if (dest[c] != nullptr)
                    juce::zeromem (dest[c] + offset + inside, sizeof (int) * (size_t) (count - inside));
        if (inside <= 0)
            return true;
        return inner->readSamples (dest, numDest, offset, start + skip, inside);
    }

private:
    std::unique_ptr<juce::AudioFormatReader> inner;
    juce::int64 skip;
};
} // namespace

std::optional<LameGap> readLameGap (juce::InputStream& in)
{
    const auto origin = in.getPosition();
    const auto start = audioStart (in);
    std::optional<LameGap> gap;
    juce::uint8 frame[512] = {};
    if (in.setPosition (origin + start))
        gap = parseInfoFrame (frame, std::max (0, in.read (frame, (int) sizeof (frame))));
    in.setPosition (origin);
    return gap;
}

juce::AudioFormatReader* GaplessMp3Format::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    if (source == nullptr)
        return nullptr;
    const auto gap = readLameGap (*source);
    // A tagged file decodes through FFmpeg, which takes the gap off by itself and decodes faster.
    if (auto* file = dynamic_cast<juce::FileInputStream*> (source); file != nullptr && gap.has_value())
        if (auto* decoded = createFfmpegReader (file, getFormatName()))
        {
            // FFmpeg's length counts the padding; the tag's frame count says where the music ends.
            if (const auto frames = gap->frames * samplesPerFrame - gap->delay - gap->padding;
                gap->frames > 0 && frames > 0)
                decoded->lengthInSamples = std::min (decoded->lengthInSamples, frames);
            return decoded;
        }
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::MP3AudioFormat::createReaderFor (source, deleteStreamIfOpeningFails));
    if (reader == nullptr || ! gap.has_value())
        return reader.release();

    const juce::int64 skip = gap->delay + decoderDelay;
    juce::int64 frames = reader->lengthInSamples - skip;
    if (gap->frames > 0)
        frames = std::min (frames, gap->frames * samplesPerFrame - gap->delay - gap->padding);
    if (frames <= 0)
        return reader.release(); // a tag that does not fit the file: read it as it is
    return new TrimmedReader (std::move (reader), skip, frames);
}

} // namespace spoolbox
