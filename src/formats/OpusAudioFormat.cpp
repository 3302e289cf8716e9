#include "OpusAudioFormat.h"

#include <opus/opusfile.h>

#include <algorithm>
#include <vector>

namespace spoolbox
{

namespace
{
int readCallback (void* stream, unsigned char* ptr, int bytes)
{
    return static_cast<juce::InputStream*> (stream)->read (ptr, bytes);
}

int seekCallback (void* stream, opus_int64 offset, int whence)
{
    auto* in = static_cast<juce::InputStream*> (stream);
    juce::int64 target = offset;
    if (whence == SEEK_CUR)
        target += in->getPosition();
    else if (whence == SEEK_END)
    {
        const auto total = in->getTotalLength();
        if (total < 0)
            return -1;
        target += total;
    }
    return in->setPosition (target) ? 0 : -1;
}

opus_int64 tellCallback (void* stream)
{
    return static_cast<juce::InputStream*> (stream)->getPosition();
}

class OpusReader : public juce::AudioFormatReader
{
public:
    explicit OpusReader (juce::InputStream* in) : juce::AudioFormatReader (in, "Opus file")
    {
        const OpusFileCallbacks callbacks { readCallback, seekCallback, tellCallback, nullptr };
        int error = 0;
        file = op_open_callbacks (in, &callbacks, nullptr, 0, &error);
        if (file == nullptr)
            return;
        const OpusHead* head = op_head (file, -1);
        const auto total = op_pcm_total (file, -1);
        if (head == nullptr || head->channel_count < 1 || total < 0)
            return;
        fileChannels = head->channel_count;
        numChannels = (unsigned int) fileChannels;
        sampleRate = 48000.0;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = total;
        readTags();
        ok = true;
    }

    ~OpusReader() override
    {
        if (file != nullptr)
            op_free (file);
    }

    bool isValid() const { return ok; }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        int done = 0;
        while (done < numSamples)
        {
            const juce::int64 pos = startSampleInFile + done;
            if (pos >= lengthInSamples)
                break;
            if (pos != position)
            {
                if (op_pcm_seek (file, pos) != 0)
                {
                    decodeFailed = true;
                    break;
                }
                position = pos;
            }
            const int want = (int) std::min<juce::int64> (numSamples - done, lengthInSamples - pos);
            buffer.resize ((size_t) std::min (want, 5760) * (size_t) fileChannels);
            const int got = op_read_float (file, buffer.data(), (int) buffer.size(), nullptr);
            if (got == OP_HOLE)
            {
                decodeFailed = true; // a gap in the stream: keep decoding what follows
                continue;
            }
            if (got <= 0)
            {
                decodeFailed = true;
                break;
            }
            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destSamples[c] == nullptr)
                    continue;
                auto* out = reinterpret_cast<float*> (destSamples[c]) + startOffsetInDestBuffer + done;
                if (c >= fileChannels)
                    std::fill_n (out, got, 0.0f);
                else
                    for (int i = 0; i < got; ++i)
                        out[i] = buffer[(size_t) (i * fileChannels + c)];
            }
            done += got;
            position += got;
        }
        if (done < numSamples)
            for (int c = 0; c < numDestChannels; ++c)
                if (destSamples[c] != nullptr)
                    std::fill_n (reinterpret_cast<float*> (destSamples[c]) + startOffsetInDestBuffer + done, numSamples - done, 0.0f);
        return ! decodeFailed;
    }

private:
    void readTags()
    {
        const OpusTags* tags = op_tags (file, -1);
        if (tags == nullptr)
            return;
        const std::pair<const char*, const char*> keys[] = {
            { "TITLE", juce::OggVorbisAudioFormat::id3title },     { "ARTIST", juce::OggVorbisAudioFormat::id3artist },
            { "ALBUM", juce::OggVorbisAudioFormat::id3album },     { "COMMENT", juce::OggVorbisAudioFormat::id3comment },
            { "DATE", juce::OggVorbisAudioFormat::id3date },       { "GENRE", juce::OggVorbisAudioFormat::id3genre },
            { "TRACKNUMBER", juce::OggVorbisAudioFormat::id3trackNumber },
        };
        for (auto [tag, key] : keys)
            if (const char* value = opus_tags_query (tags, tag, 0))
                metadataValues.set (key, juce::String::fromUTF8 (value));
    }

    OggOpusFile* file = nullptr;
    int fileChannels = 0;
    juce::int64 position = 0;
    bool ok = false;
    bool decodeFailed = false;
    std::vector<float> buffer;
};
} // namespace

OpusAudioFormat::OpusAudioFormat() : juce::AudioFormat ("Opus file", ".opus") {}

juce::AudioFormatReader* OpusAudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    if (source == nullptr) // a file that could not be opened
        return nullptr;
    auto reader = std::make_unique<OpusReader> (source);
    if (reader->isValid())
        return reader.release();
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

} // namespace spoolbox
