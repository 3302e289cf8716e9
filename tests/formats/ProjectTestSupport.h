#pragma once

#include "common/Fixtures.h"
#include "formats/ProjectFile.h"

#include <gtest/gtest.h>
#include <vector>

namespace spoolbox::testing
{

// A private folder for the test's files, also made the system's temporary folder for the test's
// length so that what the project code leaves in it can be checked.
class ScratchFolder
{
public:
    ScratchFolder() : root (folder.path()), temp (folder.file ("tmp")), files (folder.file ("files"))
    {
        temp.createDirectory();
        files.createDirectory();
    }

    // What the project code left in the temporary folder.
    juce::StringArray leftovers() const
    {
        juce::StringArray names;
        for (const auto& f : temp.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        return names;
    }

    juce::File file (const juce::String& name) const { return files.getChildFile (name); }

private:
    TempFolder folder; // made before the temporary folder is redirected into it

public:
    const juce::File root, temp, files;

private:
    ScopedEnvironment redirect { "TMPDIR", temp.getFullPathName() };
};

// A take of deterministic noise.
inline Take::Ptr noiseTake (double rate, int channels, int frames, int seed)
{
    auto take = Take::create (rate, channels, 86400.0);
    juce::Random rng (seed);
    std::vector<float> a ((size_t) frames), b ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        a[(size_t) i] = rng.nextFloat() * 2.0f - 1.0f;
        b[(size_t) i] = rng.nextFloat() * 2.0f - 1.0f;
    }
    const float* src[2] = { a.data(), b.data() };
    take->append (src, frames);
    return take;
}

inline bool sameAudio (const Take& a, const Take& b)
{
    if (a.sampleRate != b.sampleRate || a.numChannels != b.numChannels || a.frames() != b.frames())
        return false;
    for (int c = 0; c < a.numChannels; ++c)
        for (juce::int64 i = 0; i < a.frames(); ++i)
            if (a.sample (c, i) != b.sample (c, i))
                return false;
    return true;
}

// A minimal 32-bit float WAV file: the canonical 44-byte header, then the samples. The rate is
// written as given (as an unsigned 32-bit field), and dataBytes may claim more than follows.
inline juce::MemoryBlock floatWav (juce::uint32 rate, int channels, const std::vector<float>& samples,
                                   juce::int64 claimedDataBytes = -1)
{
    const auto dataBytes = (juce::uint32) (claimedDataBytes >= 0 ? claimedDataBytes : (juce::int64) samples.size() * 4);
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (3); // IEEE float
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * (juce::uint32) channels * 4));
    out.writeShort ((short) (channels * 4));
    out.writeShort (32);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    out.write (samples.data(), samples.size() * 4);
    return out.getMemoryBlock();
}

// An archive made entry by entry, independently of the program's own writer, so that tests can
// build what that writer never would: links, climbing names, false sizes.
struct ZipItem
{
    juce::String name;
    juce::MemoryBlock data;
    bool deflate = false;
    bool symlink = false;
    juce::int64 claimedSize = -1; // the uncompressed size written into the headers
};

inline ZipItem zipItem (const juce::String& name, const juce::String& text, bool deflate = true)
{
    return { name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), deflate, false, -1 };
}

inline ZipItem zipItem (const juce::String& name, const juce::MemoryBlock& data, bool deflate = false)
{
    return { name, data, deflate, false, -1 };
}

juce::MemoryBlock makeZip (const std::vector<ZipItem>& items);

// A tape.xml text of the oldest kind, with the given tracks inside a "SpoolboxTape" root.
inline juce::String tapeXml (const juce::String& tracks, const juce::String& rootTag = "SpoolboxTape",
                             const juce::String& rootAttributes = "version=\"1\" rate=\"48000\" nextTrackId=\"2\"")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + rootTag + " " + rootAttributes + ">\r\n" +
           "<Master volume=\"0\" tape=\"0\"/>\r\n" + tracks + "</" + rootTag + ">\r\n";
}

inline juce::String trackXml (int id, const juce::String& audio, const juce::String& inner = {},
                              const juce::String& extra = {})
{
    juce::String s = "<Track id=\"" + juce::String (id) + "\" name=\"Track " + juce::String (id) + "\"";
    if (audio.isNotEmpty())
        s << " audio=\"" << audio << "\"";
    s << " " << extra << ">" << inner << "</Track>\r\n";
    return s;
}

// Mono float noise at 48000 Hz as a WAV file.
inline juce::MemoryBlock smallWav (int frames = 480)
{
    std::vector<float> samples ((size_t) frames);
    juce::Random rng (7);
    for (auto& s : samples)
        s = rng.nextFloat() - 0.5f;
    return floatWav (48000, 1, samples);
}

} // namespace spoolbox::testing
