/*
 * Decodes Ogg Opus through libopusfile, which pulls its bytes from a JUCE stream by way of three C
 * callbacks. The constructor opens the stream and fills in the reader's properties, and only after
 * that marks the reader valid. Reading goes through readInSteps, whose step seeks if it must,
 * decodes interleaved floats into a reused buffer and spreads them over the destination channels.
 * The remembered position links the steps, so reads that follow on from one another need no seek.
 */
#include "OpusAudioFormat.h"

#include "CheckedFormats.h"

#include <algorithm>
#include <opus/opusfile.h>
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
    return seekLikeFile (*static_cast<juce::InputStream*> (stream), offset, whence);
}

opus_int64 tellCallback (void* stream)
{
    return static_cast<juce::InputStream*> (stream)->getPosition();
}

class OpusReader : public CheckedReader
{
public:
    explicit OpusReader (juce::InputStream* in) : CheckedReader (in, "Opus file")
    {
        // The fourth callback, for closing, is null, so op_free releases the decoder but leaves
        // the stream open.
        const OpusFileCallbacks callbacks { readCallback, seekCallback, tellCallback, nullptr };
        int error = 0;
        file = op_open_callbacks (in, &callbacks, nullptr, 0, &error);
        if (file == nullptr)
            return;
        const OpusHead* head = op_head (file, -1);
        const auto total = op_pcm_total (file, -1);
        // A stream that cannot seek has no known total, which arrives here as a negative number.
        // The reader then stays invalid, and the destructor still frees the opened file.
        if (head == nullptr || head->channel_count < 1 || total < 0)
            return;
        fileChannels = head->channel_count;
        numChannels = (unsigned int) fileChannels;
        sampleRate = 48000.0;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = total;
        if (const OpusTags* tags = op_tags (file, -1))
            setOggComments (metadataValues, [tags] (const char* field) { return opus_tags_query (tags, field, 0); });
        ok = true;
    }

    ~OpusReader() override
    {
        if (file != nullptr)
            op_free (file);
    }

    bool isValid() const { return ok; }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int count) override
    {
        return readInSteps (dest, numDest, offset, start, count,
                            [&] (juce::int64 pos, int done, int want)
                            {
                                // A failed seek or decode leaves the decoder's place uncertain.
                                // Setting position to -1, which matches no real sample position,
                                // forces a seek before the next decode.
                                if (pos != position && op_pcm_seek (file, pos) != 0)
                                {
                                    position = -1;
                                    return 0;
                                }
                                position = pos;
                                // 5760 samples per channel are 120 ms at 48000 Hz, the longest
                                // Opus packet. A smaller want shrinks the buffer, which keeps got
                                // within want: 1000 stereo samples make 2000 floats.
                                buffer.resize ((size_t) std::min (want, 5760) * (size_t) fileChannels);
                                // OP_HOLE for a gap in the stream, another error, or 0 where it
                                // ends before its announced length.
                                const int got = op_read_float (file, buffer.data(), (int) buffer.size(), nullptr);
                                if (got <= 0)
                                {
                                    position = -1;
                                    return 0;
                                }
                                for (int c = 0; c < numDest; ++c)
                                {
                                    if (dest[c] == nullptr)
                                        continue;
                                    // The int pointers carry floats, as usesFloatingPointData
                                    // announces; both types are 32 bits wide, so offset and done
                                    // count the same in either.
                                    auto* out = reinterpret_cast<float*> (dest[c] + offset + done);
                                    // Channels beyond the file's own are filled with silence. The
                                    // others are picked out of the interleaved buffer: in stereo,
                                    // sample 3 of channel 1 is buffer[7].
                                    if (c >= fileChannels)
                                        std::fill_n (out, got, 0.0f);
                                    else
                                        for (int i = 0; i < got; ++i)
                                            out[i] = buffer[(size_t) (i * fileChannels + c)];
                                }
                                // got counts samples per channel, not floats, and may be less than
                                // want.
                                position += got;
                                return got;
                            });
    }

private:
    OggOpusFile* file = nullptr;
    int fileChannels = 0;
    juce::int64 position = 0;
    bool ok = false;
    std::vector<float> buffer;
};
} // namespace

OpusAudioFormat::OpusAudioFormat() : juce::AudioFormat ("Opus file", ".opus") {}

juce::AudioFormatReader* OpusAudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    return openReader<OpusReader> (source, deleteStreamIfOpeningFails);
}

} // namespace spoolbox
