#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace spoolbox
{

// A reader of ours that tells where its stream stopped decoding. readSamples returns false when
// part of the range could not be decoded - the stream ends before the length it announced, or a
// stretch of it is damaged - and then failedAt is the first frame it could not read; the frames
// before it are sound and read again on their own.
class CheckedReader : public juce::AudioFormatReader
{
public:
    using juce::AudioFormatReader::AudioFormatReader;

    juce::int64 failedAt = -1;

protected:
    // The body of readSamples: step (pos, done, want) writes up to want frames from pos at done in
    // the destination and returns how many, or 0 where the stream could not be decoded. Frames
    // past the length, or from a failed step on, are silence.
    template <typename Step>
    bool readInSteps (int* const* dest, int numDest, int offset, juce::int64 start, int count, Step&& step)
    {
        int done = 0;
        bool failed = false;
        while (done < count && start + done < lengthInSamples)
        {
            const juce::int64 pos = start + done;
            const int got = step (pos, done, (int) std::min<juce::int64> (count - done, lengthInSamples - pos));
            if (got <= 0)
            {
                failed = true;
                failedAt = pos;
                break;
            }
            done += got;
        }
        if (done < count)
            for (int c = 0; c < numDest; ++c)
                if (dest[c] != nullptr)
                    juce::zeromem (dest[c] + offset + done, sizeof (int) * (size_t) (count - done));
        return ! failed;
    }
};

// Moves the stream as fseek would (whence is SEEK_SET, SEEK_CUR or SEEK_END); 0 when done, else -1.
// For the seek callbacks of the Ogg libraries.
int seekLikeFile (juce::InputStream& in, juce::int64 offset, int whence);

// Files the comments of an Ogg stream under the metadata keys of JUCE's Ogg Vorbis reader; query
// (field) gives the first value of a comment field as UTF-8, or nullptr.
template <typename Query> void setOggComments (juce::StringPairArray& values, Query&& query)
{
    const std::pair<const char*, const char*> keys[] = {
        { "ENCODER", juce::OggVorbisAudioFormat::encoderName },
        { "TITLE", juce::OggVorbisAudioFormat::id3title },
        { "ARTIST", juce::OggVorbisAudioFormat::id3artist },
        { "ALBUM", juce::OggVorbisAudioFormat::id3album },
        { "COMMENT", juce::OggVorbisAudioFormat::id3comment },
        { "DATE", juce::OggVorbisAudioFormat::id3date },
        { "GENRE", juce::OggVorbisAudioFormat::id3genre },
        { "TRACKNUMBER", juce::OggVorbisAudioFormat::id3trackNumber },
    };
    for (auto [field, key] : keys)
        if (const char* value = query (field))
            values.set (key, juce::String::fromUTF8 (value));
}

// Opens one of our readers on the stream: the reader when its isValid(), else none, with the
// stream deleted or handed back as JUCE's formats do.
template <typename Reader>
juce::AudioFormatReader* openReader (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    if (source == nullptr) // a file that could not be opened
        return nullptr;
    auto reader = std::make_unique<Reader> (source);
    if (reader->isValid())
        return reader.release();
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

// How many of the n frames from pos a failed read of the reader delivered whole: up to its
// failedAt for one of our readers, none for any other.
int framesBeforeFailure (const juce::AudioFormatReader& reader, juce::int64 pos, int n);

// JUCE's FLAC format with a reader through libFLAC that fails on a stream which stops decoding,
// where JUCE's fills the rest with silence. Writing is JUCE's.
class CheckedFlacFormat : public juce::FlacAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
};

// JUCE's Ogg Vorbis format with a reader through vorbisfile that fails on a hole or a bad link in
// the stream, where JUCE's fills the rest with silence. Writing is JUCE's.
class CheckedVorbisFormat : public juce::OggVorbisAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
};

} // namespace spoolbox
