/*
 * Decodes FLAC with libFLAC and Ogg Vorbis with vorbisfile behind JUCE's reader interface,
 * treating sound that cannot be decoded as not read. Each constructor parses the headers and sets
 * ok as its last step, which isValid reports. Afterwards readSamples gives readInSteps a function
 * that delivers some frames at a position and returns how many, or 0 on failure. The libraries
 * fetch their bytes through callbacks on the reader's input stream, so decoder and stream share
 * one position and reads depend on the state left by earlier ones.
 */
#include "CheckedFormats.h"

#include <FLAC/stream_decoder.h>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>
#include <vorbis/vorbisfile.h>

namespace spoolbox
{

// Tells how many of the n frames from pos lie before the failure. For pos 1000 and n 512, a
// failedAt of 1200 gives 200, one of 900 gives 0 and one of 5000 gives 512. A reader of another
// kind, or one with no failure recorded, also gives 0, so the answer is meant for a read that
// failed.
int framesBeforeFailure (const juce::AudioFormatReader& reader, juce::int64 pos, int n)
{
    const auto* checked = dynamic_cast<const CheckedReader*> (&reader);
    if (checked == nullptr || checked->failedAt < 0)
        return 0;
    return (int) juce::jlimit<juce::int64> (0, n, checked->failedAt - pos);
}

// Follows fseek: 0 on success, -1 on failure. With SEEK_END and a length of 1000, an offset of
// -100 goes to 900; an unknown length makes that seek fail. Any other whence is taken as counting
// from the start.
int seekLikeFile (juce::InputStream& in, juce::int64 offset, int whence)
{
    if (whence == SEEK_CUR)
        offset += in.getPosition();
    else if (whence == SEEK_END)
    {
        const auto total = in.getTotalLength();
        if (total < 0)
            return -1;
        offset += total;
    }
    return in.setPosition (offset) ? 0 : -1;
}

namespace
{
//==============================================================================
// FLAC through libFLAC's stream decoder. Samples are kept as JUCE keeps integer data: shifted to
// the top of a 32-bit int, with bitsPerSample telling the depth.
class FlacReader : public CheckedReader
{
public:
    // Any early return leaves ok false. The base class receives the stream first, because the
    // set-up below already reads through it.
    explicit FlacReader (juce::InputStream* in) : CheckedReader (in, "FLAC file")
    {
        usesFloatingPointData = false;
        decoder = FLAC__stream_decoder_new();
        // The chain stops at the first step that fails. The haveInfo test at its end catches a
        // stream whose metadata was read but held no usable stream info.
        if (decoder == nullptr ||
            FLAC__stream_decoder_init_stream (decoder, readBytes, seekBytes, tellBytes, totalBytes, atEnd, takeFrame,
                                              takeInfo, noteError, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
            ! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || ! haveInfo)
            return;
        if (lengthInSamples == 0)
        {
            // No length in the stream info (a stream written on the fly): count the frames.
            counting = true;
            // The result is not needed: counted holds the frames that were delivered, even when
            // decoding stops early.
            FLAC__stream_decoder_process_until_end_of_stream (decoder);
            counting = false;
            lengthInSamples = counted;
            // Goes back to the start of the stream for the real reads. The stream info arrives a
            // second time and info() ignores it, otherwise the counted length would be set back to
            // 0.
            if (! FLAC__stream_decoder_reset (decoder) ||
                ! FLAC__stream_decoder_process_until_end_of_metadata (decoder))
                return;
        }
        ok = true;
    }

    ~FlacReader() override
    {
        // The decoder is set even when opening failed halfway, so its deletion does not depend on
        // ok.
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

    bool isValid() const { return ok; }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int count) override
    {
        return readInSteps (dest, numDest, offset, start, count,
                            [&] (juce::int64 pos, int done, int want)
                            {
                                // Decodes only when pos lies outside the held frame, so small
                                // consecutive reads share one decoded frame.
                                if (! (pos >= heldStart && pos < heldStart + held) && ! decodeFrameAt (pos))
                                    return 0;
                                // Stops at the end of the held frame. With 4096 frames held from
                                // 8192, a wish for 4000 at position 10000 gets 2288, and the rest
                                // needs another step.
                                const int n = (int) std::min<juce::int64> (want, heldStart + held - pos);
                                const auto from = (size_t) (pos - heldStart);
                                for (int c = 0; c < numDest; ++c)
                                    if (dest[c] != nullptr)
                                        std::memcpy (dest[c] + offset + done, channel (c) + from,
                                                     sizeof (int) * (size_t) n);
                                return n;
                            });
    }

private:
    // Decodes the frame holding pos: the next one when pos follows what is held, else by seeking.
    // False when no frame holding pos could be decoded whole.
    bool decodeFrameAt (juce::int64 pos)
    {
        // Both counters start at 0, so a first read at position 0 already counts as following and
        // needs no seek.
        const bool follows = pos == heldStart + held;
        decodeError = false;
        // Emptied before decoding, so that a call that delivers no frame cannot pass the old one
        // off as the new.
        held = 0;
        expected = pos; // libFLAC hands over the frame sought from the sample sought
        bool ran = false;
        if (follows)
            ran = FLAC__stream_decoder_process_single (decoder);
        else
        {
            // A successful seek also delivers the frame through takeFrame, so no separate decode
            // call is needed.
            ran = FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) pos);
            // After a failed seek libFLAC stays in its error state until it is flushed; without
            // this later reads would fail as well.
            if (! ran && FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_SEEK_ERROR)
                FLAC__stream_decoder_flush (decoder);
        }
        // The start has to match too: after damage the decoder may go on to a later frame, which
        // would otherwise be returned as the sound at pos.
        if (ran && ! decodeError && held > 0 && heldStart == pos)
            return true;
        // Nothing sound is held: the next read seeks.
        heldStart = -1;
        // With heldStart at -1 and nothing held, no valid position lies inside the frame or
        // follows it.
        held = 0;
        return false;
    }

    // The step between channels is capacity, not held, so a shorter frame leaves a gap after each
    // channel.
    const int* channel (int c) const { return samples.data() + (size_t) c * (size_t) capacity; }

    FLAC__StreamDecoderWriteStatus frame (const FLAC__Frame& f, const FLAC__int32* const buffer[])
    {
        const int n = (int) f.header.blocksize;
        // While counting, only the block size matters; nothing is stored and the buffer stays as
        // it is.
        if (counting)
        {
            counted += n;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        const int channels = (int) numChannels;
        // Only marks the frame: the code below still fills the buffer, and decodeFrameAt then
        // rejects it.
        if ((int) f.header.channels != channels || (int) f.header.bits_per_sample != (int) bitsPerSample)
            decodeError = true; // a frame that contradicts the stream info
        // A frame can be larger than the stream info announced. The buffer grows before any
        // pointer into it is taken, and its old content can go because this frame replaces it.
        if (n > capacity)
        {
            capacity = n;
            samples.assign ((size_t) channels * (size_t) capacity, 0);
        }
        heldStart = f.header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                        ? (juce::int64) f.header.number.sample_number
                        : expected;
        held = n;
        // Moves the sample to the top of the int: 16-bit data shifts by 16, 24-bit data by 8. The
        // shift is unsigned so that negative samples keep their bit pattern.
        const int shift = 32 - (int) f.header.bits_per_sample;
        for (int c = 0; c < channels; ++c)
        {
            auto* out = samples.data() + (size_t) c * (size_t) capacity;
            // A frame with fewer channels than the stream info has no buffer for the others, so
            // those are filled with zeros.
            if (c >= (int) f.header.channels || shift < 0)
            {
                std::fill_n (out, n, 0);
                continue;
            }
            const FLAC__int32* in = buffer[c];
            for (int i = 0; i < n; ++i)
                out[i] = (int) ((juce::uint32) in[i] << shift);
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void info (const FLAC__StreamMetadata& m)
    {
        if (m.type != FLAC__METADATA_TYPE_STREAMINFO || haveInfo) // again after a rewind
            return;
        const auto& s = m.data.stream_info;
        // Refused values leave haveInfo false, which makes the constructor give up.
        if (s.sample_rate == 0 || s.channels < 1 || s.channels > FLAC__MAX_CHANNELS || s.bits_per_sample < 4 ||
            s.bits_per_sample > 32)
            return;
        sampleRate = s.sample_rate;
        numChannels = s.channels;
        bitsPerSample = s.bits_per_sample;
        // Limits the unsigned count so that it cannot turn negative in the signed length. A 0
        // passes through and makes the constructor count the frames.
        lengthInSamples = (juce::int64) std::min<FLAC__uint64> (s.total_samples, (FLAC__uint64) LLONG_MAX);
        // The lower bound keeps the buffer from being empty when the stream info gives no block
        // size.
        capacity = (int) std::max (s.max_blocksize, 16u);
        samples.assign ((size_t) numChannels * (size_t) capacity, 0);
        haveInfo = true;
    }

    static FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                    void* self)
    {
        auto* in = static_cast<FlacReader*> (self)->input;
        // JUCE reads at most an int's worth of bytes, so a larger request is cut. Returning fewer
        // bytes is allowed, and libFLAC asks again.
        const int got = in->read (buffer, (int) std::min<size_t> (*bytes, INT_MAX));
        *bytes = (size_t) std::max (got, 0);
        // A negative count is a read error and ends decoding; 0 means the end of the stream. The
        // byte count is set to 0 in both cases.
        if (got < 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderSeekStatus seekBytes (const FLAC__StreamDecoder*, FLAC__uint64 to, void* self)
    {
        auto* in = static_cast<FlacReader*> (self)->input;
        // The range is tested before the cast, so a position too large for a signed 64-bit number
        // is an error and not a negative seek.
        return to <= (FLAC__uint64) LLONG_MAX && in->setPosition ((juce::int64) to)
                   ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tellBytes (const FLAC__StreamDecoder*, FLAC__uint64* at, void* self)
    {
        const auto pos = static_cast<FlacReader*> (self)->input->getPosition();
        if (pos < 0)
            return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
        *at = (FLAC__uint64) pos;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus totalBytes (const FLAC__StreamDecoder*, FLAC__uint64* length, void* self)
    {
        const auto total = static_cast<FlacReader*> (self)->input->getTotalLength();
        // JUCE gives a negative length when it is not known. Answering "unsupported" tells libFLAC
        // that it has no length to work with.
        if (total < 0)
            return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
        *length = (FLAC__uint64) total;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool atEnd (const FLAC__StreamDecoder*, void* self)
    {
        return static_cast<FlacReader*> (self)->input->isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus takeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* f,
                                                     const FLAC__int32* const buffer[], void* self)
    {
        // libFLAC calls plain functions, so the reader travels as the pointer given at
        // initialisation and each callback casts it back.
        return static_cast<FlacReader*> (self)->frame (*f, buffer);
    }

    static void takeInfo (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* self)
    {
        static_cast<FlacReader*> (self)->info (*m);
    }

    // Lost sync, a bad frame header or a frame whose checksum fails: libFLAC goes on with
    // silence or the next frame it finds, we count the frame as not read.
    static void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self)
    {
        // The flag stays set until decodeFrameAt clears it before its next attempt, so an error
        // met while counting does not spoil the first read.
        static_cast<FlacReader*> (self)->decodeError = true;
    }

    FLAC__StreamDecoder* decoder = nullptr;
    // ok is set only at the end of a successful constructor; haveInfo makes the first usable
    // stream info final.
    bool ok = false, haveInfo = false, counting = false, decodeError = false;
    juce::int64 counted = 0;
    // The decoded frame: held frames from heldStart, each channel capacity ints apart.
    std::vector<int> samples;
    // capacity is the room per channel and only grows after the stream info is read; held is the
    // part of it that the current frame fills.
    int capacity = 0, held = 0;
    juce::int64 heldStart = 0;
    // Where the frame being decoded should start, for a frame that gives only its number.
    juce::int64 expected = 0;
};

//==============================================================================
// Ogg Vorbis through vorbisfile, with the comments under the keys JUCE's reader uses.
size_t readOgg (void* ptr, size_t size, size_t count, void* stream)
{
    // Behaves like fread, which returns whole items. A size of 0 is answered early because the
    // result is divided by it.
    if (size == 0)
        return 0;
    const auto bytes = std::min<size_t> (size * count, INT_MAX);
    const int got = static_cast<juce::InputStream*> (stream)->read (ptr, (int) bytes);
    // Ten bytes read with an item size of 4 count as 2 items. An error and the end of the stream
    // both give 0.
    return got > 0 ? (size_t) got / size : 0;
}

int seekOgg (void* stream, ogg_int64_t offset, int whence)
{
    return seekLikeFile (*static_cast<juce::InputStream*> (stream), offset, whence);
}

long tellOgg (void* stream)
{
    return (long) static_cast<juce::InputStream*> (stream)->getPosition();
}

class VorbisReader : public CheckedReader
{
public:
    explicit VorbisReader (juce::InputStream* in) : CheckedReader (in, "Ogg-Vorbis file")
    {
        // No close callback is given, so ov_clear leaves the stream alone; it belongs to the
        // reader.
        const ov_callbacks callbacks { readOgg, seekOgg, nullptr, tellOgg };
        if (ov_open_callbacks (in, &file, nullptr, 0, callbacks) != 0)
            return;
        // Separate from ok: from here on the file needs ov_clear, even if one of the checks below
        // refuses the stream.
        opened = true;
        const vorbis_info* streamInfo = ov_info (&file, -1);
        // Negative when the stream cannot seek, and such a stream is refused because reads need to
        // go to any position.
        const auto total = ov_pcm_total (&file, -1);
        if (streamInfo == nullptr || streamInfo->channels < 1 || streamInfo->rate <= 0 || total < 0)
            return;
        // Taken from the current link, the first one after opening. Later links of a chained file
        // may have another channel count, which readSamples allows for.
        numChannels = (unsigned int) streamInfo->channels;
        sampleRate = (double) streamInfo->rate;
        bitsPerSample = 16;
        // Makes JUCE treat the int buffers as 32-bit floats, whatever bitsPerSample says.
        usesFloatingPointData = true;
        lengthInSamples = total;
        if (vorbis_comment* comments = ov_comment (&file, -1))
            setOggComments (metadataValues,
                            [comments] (const char* field) { return vorbis_comment_query (comments, field, 0); });
        ok = true;
    }

    ~VorbisReader() override
    {
        if (opened)
            ov_clear (&file);
    }

    bool isValid() const { return ok; }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int count) override
    {
        return readInSteps (dest, numDest, offset, start, count,
                            [&] (juce::int64 pos, int done, int want)
                            {
                                // Seeks only when the decoder is somewhere else, so consecutive
                                // reads run on without one.
                                if (ov_pcm_tell (&file) != pos && ov_pcm_seek (&file, pos) != 0)
                                    return 0;
                                float** pcm = nullptr;
                                int link = 0;
                                // Negative for a hole or a bad link in the stream, 0 where it ends
                                // before its announced length.
                                const auto got = (int) ov_read_float (&file, &pcm, want, &link);
                                // Returning 0 reports the frame at pos as not read. A positive
                                // count may be smaller than want, and the rest is left to the next
                                // step.
                                if (got <= 0)
                                    return 0;
                                // Asks for the link the samples came from, because pcm has only
                                // that link's channels.
                                const vorbis_info* linkInfo = ov_info (&file, link);
                                const int linkChannels = linkInfo != nullptr ? linkInfo->channels : 0;
                                for (int c = 0; c < numDest; ++c)
                                {
                                    if (dest[c] == nullptr)
                                        continue;
                                    // The destination is typed as int but carries float bits, in
                                    // line with usesFloatingPointData.
                                    auto* out = reinterpret_cast<float*> (dest[c] + offset + done);
                                    // A channel missing in this link becomes silence, so the
                                    // destination keeps no old data.
                                    if (c < linkChannels)
                                        std::memcpy (out, pcm[c], sizeof (float) * (size_t) got);
                                    else
                                        std::fill_n (out, got, 0.0f);
                                }
                                return got;
                            });
    }

private:
    OggVorbis_File file {};
    // opened decides whether the destructor clears the file, ok whether the reader can be used.
    bool opened = false, ok = false;
};

} // namespace

juce::AudioFormatReader* CheckedFlacFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    return openReader<FlacReader> (source, deleteStreamIfOpeningFails);
}

juce::AudioFormatReader* CheckedVorbisFormat::createReaderFor (juce::InputStream* source,
                                                               bool deleteStreamIfOpeningFails)
{
    return openReader<VorbisReader> (source, deleteStreamIfOpeningFails);
}

} // namespace spoolbox
