#pragma once

// Fixtures of the batch tests: small sound files, raw WAV headers and checks through python3-mutagen.

#include "formats/MediaTestSupport.h"

#include <gtest/gtest.h>

namespace spoolbox::testing
{

// A WAV header (PCM, or WAVE_FORMAT_EXTENSIBLE with a speaker mask when mask >= 0) announcing
// dataBytes of sample data, followed by `bodyBytes` bytes of silence; a JUNK chunk of junkBytes
// bytes lies before the data when junkBytes > 0.
inline juce::MemoryBlock wavBytes (int channels, int rate, int bits, juce::uint32 dataBytes, size_t bodyBytes,
                                   int mask = -1, int junkBytes = 0)
{
    juce::MemoryOutputStream out;
    const bool extensible = mask >= 0;
    const int fmtSize = extensible ? 40 : 16;
    const juce::uint32 riffSize =
        (juce::uint32) (4 + 8 + fmtSize + (junkBytes > 0 ? 8 + junkBytes : 0) + 8) + dataBytes;
    out.write ("RIFF", 4);
    out.writeInt ((int) riffSize);
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (fmtSize);
    out.writeShort ((short) (extensible ? 0xfffe : 1));
    out.writeShort ((short) channels);
    out.writeInt (rate);
    out.writeInt (rate * channels * bits / 8);
    out.writeShort ((short) (channels * bits / 8));
    out.writeShort ((short) bits);
    if (extensible)
    {
        out.writeShort (22);
        out.writeShort ((short) bits);
        out.writeInt (mask);
        // KSDATAFORMAT_SUBTYPE_PCM
        const juce::uint8 guid[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        out.write (guid, 16);
    }
    if (junkBytes > 0)
    {
        out.write ("JUNK", 4);
        out.writeInt (junkBytes);
        out.writeRepeatedByte (0, (size_t) junkBytes);
    }
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    out.writeRepeatedByte (0, bodyBytes);
    return out.getMemoryBlock();
}

inline void writeBytesTo (const juce::File& file, const juce::MemoryBlock& bytes)
{
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize())) << file.getFullPathName();
}

// A 16-bit multichannel WAV file whose channel c holds a constant level of (c + 1) / 16.
inline void writeLevelsWav (const juce::File& file, int channels, int mask, int frames = 4800)
{
    auto bytes = wavBytes (channels, 48000, 16, (juce::uint32) (frames * channels * 2), 0, mask);
    juce::MemoryOutputStream body (bytes, true);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            body.writeShort ((short) ((c + 1) * 2048));
    body.flush();
    writeBytesTo (file, bytes);
}

// Runs /usr/bin/python3 (Debian's, with mutagen) on a script; what it printed, trimmed.
inline juce::String mutagen (const juce::String& script, const juce::StringArray& args)
{
    juce::StringArray all { "/usr/bin/python3", "-c", script };
    all.addArray (args);
    juce::String out;
    const int code = runTool (all, &out);
    EXPECT_EQ (code, 0) << out;
    return out.trim();
}

} // namespace spoolbox::testing
