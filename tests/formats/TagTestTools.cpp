/*
 * Supplies the tag tests with sound files, pictures and full tags, and with ways to inspect the
 * results. Sound files come from sox, flac and ffmpeg, and ffprobe, ffmpeg and Python look at them
 * from outside the program's own code. A tool that fails is reported as a test failure with its
 * output, but the helper still returns, so callers may go on with an empty or useless value.
 */
#include "TagTestTools.h"

#include <gtest/gtest.h>

namespace spoolbox::testing
{

juce::String python (const juce::String& script, const juce::StringArray& args)
{
    // With -c, Python puts the first of the args at sys.argv[1].
    juce::StringArray command { "/usr/bin/python3", "-c", script };
    command.addArray (args);
    juce::String output;
    const int code = runTool (command, &output);
    EXPECT_EQ (code, 0) << output;
    // Trimming removes the newline that print adds, and also any outer spaces of the printed text
    // itself.
    return output.trim();
}

juce::String decodedAudioMd5 (const juce::File& file)
{
    juce::String output;
    // Hashing the decoded samples rather than the file gives the same sum before and after a
    // change of tags only. Mapping 0:a leaves out a cover, which ffmpeg treats as a video stream.
    EXPECT_EQ (runTool ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-i", file.getFullPathName(), "-map", "0:a",
                          "-f", "md5", "-" },
                        &output),
               0)
        << output;
    return output.trim();
}

juce::var probedTags (const juce::File& file)
{
    juce::String probe;
    EXPECT_EQ (
        runTool ({ "ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", file.getFullPathName() },
                 &probe),
        0)
        << probe;
    return juce::JSON::parse (probe)["format"]["tags"];
}

juce::File makeSoundFile (const TempFolder& folder, const juce::String& kind)
{
    // Each kind has a fixed file name and -y overwrites, so a second call for the same kind in one
    // folder replaces the first file. An unknown kind leaves the result empty and fails the checks
    // at the end.
    const juce::StringArray ffmpeg { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y" };
    const juce::StringArray tone { "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5:sample_rate=44100" };
    juce::StringArray command;
    juce::File result;

    if (kind == "wav" || kind == "flac")
    {
        // The FLAC is encoded from this WAV, so asking for "flac" also leaves, or replaces,
        // tone.wav in the folder.
        const auto wav = folder.file ("tone.wav");
        EXPECT_EQ (runTool ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName(), "synth", "0.5",
                              "sine", "440" }),
                   0);
        if (kind == "wav")
            return wav;
        result = folder.file ("tone.flac");
        command = {
            "flac", "-s", "-f", "--padding=4096", "-S", "0.1s", "-o", result.getFullPathName(), wav.getFullPathName()
        };
    }
    else if (kind == "mp3")
    {
        result = folder.file ("tone.mp3");
        command = ffmpeg;
        command.addArray (tone);
        // Version 0 and no Xing frame leave a bare run of audio frames, with neither a tag nor an
        // info frame in front.
        command.addArray ({ "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0", "-write_xing", "0",
                            result.getFullPathName() });
    }
    else if (kind == "m4a")
    {
        result = folder.file ("tone.m4a");
        command = ffmpeg;
        command.addArray (tone);
        command.addArray ({ "-c:a", "aac", "-b:a", "96k", result.getFullPathName() });
    }
    else if (kind == "m4a-faststart")
    {
        result = folder.file ("faststart.m4a");
        command = ffmpeg;
        command.addArray (tone);
        command.addArray ({ "-f", "lavfi", "-i", "sine=frequency=660:duration=0.5:sample_rate=44100", "-map", "0:a",
                            "-map", "1:a", "-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart",
                            result.getFullPathName() });
    }
    juce::String output;
    EXPECT_EQ (runTool (command, &output), 0) << output;
    EXPECT_TRUE (result.existsAsFile()) << kind;
    return result;
}

juce::MemoryBlock jpegPicture (int size)
{
    return testPicture (false, size);
}

juce::MemoryBlock pngPicture (int size)
{
    return testPicture (true, size);
}

juce::MemoryBlock fakePicture (size_t length, bool png)
{
    juce::MemoryBlock bytes (length);
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    // The pattern repeats every 256 bytes, so a shifted or cut picture shows up: bytes 4 and 5 are
    // 31 and 38.
    for (size_t i = 0; i < length; ++i)
        b[i] = (juce::uint8) (i * 7 + 3);
    const juce::uint8 jpeg[] = { 0xff, 0xd8, 0xff, 0xe0 }, pngStart[] = { 0x89, 0x50, 0x4e, 0x47 };
    // The length caps the copy, as a block may be shorter than the four signature bytes.
    memcpy (b, png ? pngStart : jpeg, juce::jmin<size_t> (4, length));
    return bytes;
}

juce::MemoryBlock fileBytes (const juce::File& file)
{
    // A missing file gives an empty block, not a failure at this point.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

void writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // A failed assertion leaves only this function; the calling test runs on.
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

juce::String hex (const juce::MemoryBlock& bytes)
{
    return juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 0);
}

SongTags fullTags()
{
    SongTags tags;
    // The literal is split because the e is a hex digit and would otherwise be read as part of the
    // escape before it.
    tags.title = juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"
                                         "e \xe2\x98\x83 \xf0\x9d\x84\x9e"); // Grüße ☃ 𝄞
    tags.artist = juce::String::fromUTF8 ("\xc3\x84rzte & Co");
    tags.album = "Night Tapes";
    tags.albumArtist = "Various Artists";
    tags.year = "2024";
    tags.genre = "Ambient";
    tags.comment = juce::String::fromUTF8 ("Recorded live \xe2\x80\x94 take 2");
    tags.trackNumber = 7;
    tags.trackTotal = 12;
    tags.cover = jpegPicture();
    return tags;
}

} // namespace spoolbox::testing
