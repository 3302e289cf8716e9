#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace spoolbox
{

// A read-only audio format for what the framework's own formats do not read: AAC and ALAC in MPEG-4 files
// (".m4a", ".mp4", ".m4b"), raw AAC (".aac") and WMA (".wma"), decoded to 32-bit float through FFmpeg's
// libavformat, libavcodec and libswresample. ".opus" is claimed too; it is registered last, so the Opus
// format comes first. Readers store the codec's name ("AAC", "ALAC", "WMA", "MP3", "Opus", "FLAC") under the
// metadata key "codec" and FFmpeg's name of the decoder under "subtype".
class MediaFoundationAudioFormat : public juce::AudioFormat
{
public:
    MediaFoundationAudioFormat();
    ~MediaFoundationAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    // Only a file input stream is taken: the file is opened again by its path.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    // The format only reads.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};

// A reader that decodes the file of source through FFmpeg, as the format's readers do, under the given format
// name; it owns source when it opens. Null when FFmpeg cannot decode the file; source is then left to the
// caller.
juce::AudioFormatReader* createFfmpegReader (juce::FileInputStream* source, const juce::String& formatName);

// Registers a new MediaFoundationAudioFormat in the manager, not as the default format. Register the
// framework's formats first.
void registerMediaFoundationFormat (juce::AudioFormatManager& formats);

// The format's extensions as wildcards joined with ";": "*.m4a;*.aac;*.mp4;*.m4b;*.wma;*.opus".
juce::String mediaFoundationPatterns();

} // namespace spoolbox
