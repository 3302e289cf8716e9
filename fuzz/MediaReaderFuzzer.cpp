// libFuzzer target for our own audio readers: FLAC, Ogg Vorbis, Opus, gapless MP3 and the FFmpeg-based one. The first
// input byte picks the file name's extension; the rest is the file. Build and run it with
//   fuzz/build-media-fuzzer build   (after scripts/build has made build/libspoolbox_juce_core.a)
//   build/media-fuzzer -max_total_time=300 fuzz/corpus/media-found fuzz/corpus/media

#include "formats/CheckedFormats.h"
#include "formats/GaplessMp3.h"
#include "formats/MediaReader.h"
#include "formats/OpusAudioFormat.h"

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 2) // an empty file is deleted rather than written
        return 0;
    static const char* const extensions[] = { ".opus", ".m4a", ".aac", ".wma", ".mp4", ".flac", ".ogg" };
    const auto* extension = extensions[data[0] % std::size (extensions)];
    static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("spoolbox-media-fuzz-" + juce::String (getpid()));
    folder.createDirectory();
    const auto file = folder.getChildFile (juce::String ("input") + extension);
    if (! file.replaceWithData (data + 1, size - 1))
        return 0;

    spoolbox::CheckedFlacFormat flac;
    spoolbox::CheckedVorbisFormat vorbis;
    spoolbox::OpusAudioFormat opus;
    spoolbox::MediaFoundationAudioFormat media;
    spoolbox::GaplessMp3Format mp3;
    for (juce::AudioFormat* format :
         { (juce::AudioFormat*) &flac, (juce::AudioFormat*) &vorbis, (juce::AudioFormat*) &opus,
           (juce::AudioFormat*) &media, (juce::AudioFormat*) &mp3 })
    {
        std::unique_ptr<juce::AudioFormatReader> reader (
            format->createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            continue;
        // Read the start, a stretch from the middle and past the end, as the loader and the
        // converter do.
        const int channels = (int) std::min<unsigned int> (reader->numChannels, 8);
        juce::AudioBuffer<float> buffer (std::max (1, channels), 4096);
        const auto length = reader->lengthInSamples;
        for (const juce::int64 at : { juce::int64 (0), length / 2, std::max<juce::int64> (0, length - 100) })
            reader->read (&buffer, 0, 4096, at, true, channels > 1);
    }
    return 0;
}
