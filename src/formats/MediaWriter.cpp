/*
 * Turns a block source into an MP3 or AAC file: writeEncodedFile settles the rate, encodeSource
 * reads, resamples and converts the audio to interleaved 16-bit samples, and MfWriter cuts these
 * into encoder frames for FFmpeg. The calls must run in the order open, write, finish; a write
 * that fails closes the record, so later calls report a file that is not open. The record holds
 * the FFmpeg objects and the samples left over between writes, and its release frees them. Errors
 * travel up as texts, and writeEncodedFile deletes the partial file after the writer is gone.
 */
#include "formats/MediaWriter.h"

#include "formats/FfmpegSupport.h"
#include "formats/StreamResampler.h"

#include <algorithm>
#include <cmath>
#include <vector>

// FFmpeg's headers are plain C without a linkage guard of their own; outside this block the calls
// would get C++ names and fail to link.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace spoolbox
{
namespace
{
// The bit rates offered, lowest first: MPEG-1 Layer III's for MP3, and AAC's four.
constexpr int mp3BitRates[] = { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
constexpr int aacBitRates[] = { 96, 128, 160, 192 };

// The offered bit rate nearest to the one asked for; on a tie the lower one.
template <size_t N> int nearestBitRate (const int (&offered)[N], int kbps)
{
    int best = offered[0];
    // Only a strictly closer rate replaces best, so the ascending lists settle a tie on the lower
    // one: 144 is 16 away from both 128 and 160 in AAC's list and gives 128. The difference is
    // taken in long long because an extreme kbps could overflow int.
    for (int rate : offered)
        if (std::abs ((long long) rate - kbps) < std::abs ((long long) best - kbps))
            best = rate;
    return best;
}

// A null list means that the encoder states no limit, which counts as a yes; otherwise the list
// ends at a rate of 0.
bool offersRate (const AVCodec* codec, int rate)
{
    if (codec->supported_samplerates == nullptr)
        return true;
    for (auto* r = codec->supported_samplerates; *r != 0; ++r)
        if (*r == rate)
            return true;
    return false;
}

// Compares channel counts, not speaker positions, since open asks for the default layout of that
// count. The list ends at an entry without channels.
bool offersChannels (const AVCodec* codec, int channels)
{
    if (codec->ch_layouts == nullptr)
        return true;
    for (auto* l = codec->ch_layouts; l->nb_channels != 0; ++l)
        if (l->nb_channels == channels)
            return true;
    return false;
}

// open needs this answer because encode fills just two layouts, planar float and planar 16-bit,
// and converts to nothing else.
bool takesSampleFormat (const AVCodec* codec, AVSampleFormat format)
{
    if (codec->sample_fmts == nullptr)
        return true;
    for (auto* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == format)
            return true;
    return false;
}

// Nearest integer, halves away from zero, clamped to 16 bits; not-a-number becomes 0.
std::int16_t toPcm16 (float v)
{
    // Not-a-number is the one value unequal to itself. It would slip past both range tests below,
    // and lround has no defined result for it.
    if (v != v)
        return 0;
    // Both limits are tested before rounding, so infinities and huge values never reach lround,
    // and the cast always gets a value that fits.
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return (std::int16_t) std::lround (v);
}
} // namespace

//==============================================================================
struct MfWriter::Record
{
    // Survives release, as do file and bitRate: the error texts, the final flush in finish and
    // bitRate() need them on a closed record.
    juce::String name = "MP3";
    juce::File file;
    // Doubles as the open flag, so each failure path in open has to go through release once this
    // is set.
    AVFormatContext* output = nullptr;
    AVCodecContext* encoder = nullptr;
    // Belongs to output and is freed with it; release only clears the pointer.
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int sampleRate = 0;
    int channels = 0;
    int bitRate = 0;
    juce::int64 framesWritten = 0;     // frames handed to write
    juce::int64 framesEncoded = 0;     // frames sent to the encoder; they set the time stamps
    std::vector<std::int16_t> pending; // interleaved frames short of a whole encoder frame
    size_t pendingStart = 0;           // samples of pending already encoded

    bool isOpen() const { return output != nullptr; }

    // Closes the file without completing it.
    void release()
    {
        // FFmpeg's free functions accept null and reset the pointer, so release works on a
        // half-built record and may run twice.
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&encoder);
        if (output != nullptr)
        {
            // Freeing the muxer context does not close its file handle, so the handle goes first;
            // a handle left open can keep the file from being deleted.
            if (output->pb != nullptr)
                avio_closep (&output->pb);
            avformat_free_context (output);
            output = nullptr;
        }
        stream = nullptr;
        pending.clear();
        pendingStart = 0;
    }

    // Passes what the encoder has ready to the muxer; 0 or an FFmpeg error code.
    int drain()
    {
        // One frame sent may yield no packet or several, so this loops until the encoder has
        // nothing left. EAGAIN (it wants more input) and EOF (it is fully flushed) are the two
        // normal ways out.
        for (;;)
        {
            int err = avcodec_receive_packet (encoder, packet);
            if (err == AVERROR (EAGAIN) || err == AVERROR_EOF)
                return 0;
            if (err < 0)
                return err;
            // The encoder counts in ticks of 1 / sampleRate, but the muxer may have chosen another
            // time base when the header was written; unscaled stamps would give wrong times.
            av_packet_rescale_ts (packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            err = av_interleaved_write_frame (output, packet);
            if (err < 0)
                return err;
        }
    }

    // Encodes count frames of pending from pendingStart (count may be below the frame size only at the end).
    int encode (int count)
    {
        // The encoder may still hold a reference to the buffer of the frame sent before; this call
        // gives the frame a buffer of its own in that case, so that the samples below do not
        // overwrite audio still in use.
        int err = av_frame_make_writable (frame);
        if (err < 0)
            return err;
        frame->nb_samples = count;
        const std::int16_t* in = pending.data() + pendingStart;
        for (int c = 0; c < channels; ++c)
        {
            // Splits the interleaved samples into one plane per channel: in stereo, channel 1
            // takes samples 1, 3, 5 and so on. open admits only FLTP and S16P, so the else branch
            // is the 16-bit one.
            if (encoder->sample_fmt == AV_SAMPLE_FMT_FLTP)
            {
                // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
                auto* out = reinterpret_cast<float*> (frame->extended_data[c]);
                for (int i = 0; i < count; ++i)
                    out[i] = (float) in[i * channels + c] * (1.0f / 32768.0f);
            }
            else
            {
                auto* out = reinterpret_cast<std::int16_t*> (frame->extended_data[c]);
                for (int i = 0; i < count; ++i)
                    out[i] = in[i * channels + c];
            }
        }
        pendingStart += (size_t) count * (size_t) channels;
        // The stamp is the number of frames sent before this one: with a frame size of 1152 the
        // stamps run 0, 1152, 2304. It has to be set before the count moves on.
        frame->pts = framesEncoded;
        framesEncoded += count;
        err = avcodec_send_frame (encoder, frame);
        // Emptying the encoder after each frame keeps the next avcodec_send_frame from being
        // turned away with EAGAIN, which encode would report as an error.
        return err < 0 ? err : drain();
    }
};

MfWriter::MfWriter() : record (std::make_unique<Record>())
{
    ffmpeg::quietLogs();
}

MfWriter::~MfWriter()
{
    // Without finish no trailer is written, so what stays on disk is an incomplete file; deleting
    // it is up to the caller.
    record->release();
}

int MfWriter::bitRate() const
{
    // Stays readable after finish. A new open sets it to 0 and fills it again only on success.
    return record->bitRate;
}

juce::String MfWriter::open (const juce::File& file, int sampleRate, int numChannels, int kbps, bool aac)
{
    auto& r = *record;
    // Opening again drops a file still in progress without completing it, and clears samples left
    // over from it.
    r.release();
    r.name = aac ? "AAC" : "MP3";
    r.bitRate = 0;
    const auto& name = r.name;

    if (! (sampleRate == 44100 || sampleRate == 48000 || (! aac && sampleRate == 32000)) || numChannels < 1 ||
        numChannels > 2)
        return name + " can only be written at 44.1 or 48 kHz" + (aac ? "" : " (or 32 kHz)") + ", in mono or stereo.";

    const AVCodec* codec = avcodec_find_encoder_by_name (aac ? "aac" : "libmp3lame");
    if (codec == nullptr)
        return "FFmpeg's " + name + " encoder was not found (" + ffmpeg::errorText (AVERROR_ENCODER_NOT_FOUND) + ").";
    if (! offersRate (codec, sampleRate) || ! offersChannels (codec, numChannels))
        return "FFmpeg's " + name + " encoder can't write " + juce::String (sampleRate) + " Hz " +
               (numChannels == 1 ? "mono" : "stereo") + ".";
    // A rate off the list is moved, not refused: 200 becomes 192 for both formats, and 1000
    // becomes 320 for MP3 and 192 for AAC.
    const int kbpsChosen = aac ? nearestBitRate (aacBitRates, kbps) : nearestBitRate (mp3BitRates, kbps);

    // The container is named outright, so the extension of the file plays no part; "ipod" is
    // FFmpeg's muxer for the .m4a kind of MPEG-4.
    int err = avformat_alloc_output_context2 (&r.output, nullptr, aac ? "ipod" : "mp3", nullptr);
    if (err < 0 || r.output == nullptr)
    {
        r.release();
        return "FFmpeg's media libraries did not start (" + ffmpeg::errorText (err < 0 ? err : AVERROR (ENOMEM)) + ").";
    }
    r.output->flags |= AVFMT_FLAG_BITEXACT; // no encoder name in the file

    // Covers the failures between here and avio_open. Nothing is on disk yet at that stage, so
    // releasing the objects is enough.
    auto refusedFormat = [&] (int code)
    {
        r.release();
        return "FFmpeg's " + name + " encoder refused the format (" + ffmpeg::errorText (code) + ").";
    };

    r.encoder = avcodec_alloc_context3 (codec);
    r.frame = av_frame_alloc();
    r.packet = av_packet_alloc();
    if (r.encoder == nullptr || r.frame == nullptr || r.packet == nullptr)
        return refusedFormat (AVERROR (ENOMEM));

    const auto sampleFormat = aac ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16P;
    if (! takesSampleFormat (codec, sampleFormat))
    {
        r.release();
        return "FFmpeg's " + name + " encoder refused the audio (" + ffmpeg::errorText (AVERROR (EINVAL)) + ").";
    }

    auto* enc = r.encoder;
    enc->sample_rate = sampleRate;
    av_channel_layout_default (&enc->ch_layout, numChannels);
    enc->sample_fmt = sampleFormat;
    enc->bit_rate = (int64_t) kbpsChosen * 1000;
    enc->time_base = AVRational { 1, sampleRate };
    enc->flags |= AV_CODEC_FLAG_BITEXACT;
    // MPEG-4 keeps the codec's setup data in the file header instead of in the packets. The
    // encoder must know this before avcodec_open2, which produces that data.
    if ((r.output->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((err = avcodec_open2 (enc, codec, nullptr)) < 0)
        return refusedFormat (err);
    // write cuts the audio into pieces of this size; with a size of 0 its loop would never end.
    if (enc->frame_size <= 0)
        return refusedFormat (AVERROR (EINVAL));

    r.stream = avformat_new_stream (r.output, nullptr);
    if (r.stream == nullptr)
        return refusedFormat (AVERROR (ENOMEM));
    r.stream->time_base = enc->time_base;
    // Has to follow avcodec_open2, because only an opened encoder has the setup data that the
    // muxer copies from here.
    if ((err = avcodec_parameters_from_context (r.stream->codecpar, enc)) < 0)
        return refusedFormat (err);

    // Format, sample count and layout must be set before av_frame_get_buffer, which sizes the
    // planes from them. The one buffer is reused for each frame; a shorter last frame fills only
    // part of it.
    r.frame->format = enc->sample_fmt;
    r.frame->sample_rate = sampleRate;
    r.frame->nb_samples = enc->frame_size;
    if ((err = av_channel_layout_copy (&r.frame->ch_layout, &enc->ch_layout)) < 0 ||
        (err = av_frame_get_buffer (r.frame, 0)) < 0)
        return refusedFormat (err);

    // The first step that touches the disk. When it fails there is nothing to delete, unlike in
    // the header step below.
    if ((err = avio_open (&r.output->pb, ffmpeg::fileUrl (file).toRawUTF8(), AVIO_FLAG_WRITE)) < 0)
    {
        r.release();
        return "The " + name + " file could not be created (" + ffmpeg::errorText (err) + ").";
    }

    AVDictionary* muxerOptions = nullptr;
    if (aac)
        av_dict_set_int (&muxerOptions, "movie_timescale", sampleRate, 0); // an edit list exact to the frame
    else
        av_dict_set (&muxerOptions, "id3v2_version", "0", 0); // the tags are written by our own tag writer
    err = avformat_write_header (r.output, &muxerOptions);
    // The muxer leaves the options it did not use in the dictionary, so it is freed whether the
    // header was written or not.
    av_dict_free (&muxerOptions);
    if (err < 0)
    {
        // release closes the handle before the file is deleted.
        r.release();
        file.deleteFile();
        return "The " + name + " file could not be started (" + ffmpeg::errorText (err) + ").";
    }

    r.file = file;
    r.sampleRate = sampleRate;
    r.channels = numChannels;
    r.bitRate = kbpsChosen;
    r.framesWritten = 0;
    r.framesEncoded = 0;
    return {};
}

juce::String MfWriter::write (const std::int16_t* samples, int numFrames)
{
    auto& r = *record;
    if (! r.isOpen())
        return "The " + r.name + " file is not open.";
    if (numFrames <= 0)
        return {};

    try
    {
        r.pending.insert (r.pending.end(), samples, samples + (size_t) numFrames * (size_t) r.channels);
    }
    catch (const std::bad_alloc&)
    {
        r.release();
        return "Out of memory while writing the " + r.name + ".";
    }
    r.framesWritten += numFrames;

    // Counted in samples, as pending is: a frame size of 1152 in stereo makes 2304.
    const size_t frameSamples = (size_t) r.encoder->frame_size * (size_t) r.channels;
    // Encodes whole frames only and keeps the rest for the next write or finish. With a frame size
    // of 1152, a first write of 16384 frames sends 14 of them (16128) and leaves 256.
    while (r.pending.size() - r.pendingStart >= frameSamples)
    {
        if (const int err = r.encode (r.encoder->frame_size); err < 0)
        {
            r.release();
            return (err == AVERROR (ENOMEM) ? "Out of memory while writing the " + r.name + "."
                                            : "Writing the " + r.name + " failed (" + ffmpeg::errorText (err) + ").");
        }
    }
    // Drops the encoded samples in one move per write instead of one per encoder frame, which
    // would shift the remainder each time.
    r.pending.erase (r.pending.begin(), r.pending.begin() + (std::ptrdiff_t) r.pendingStart);
    r.pendingStart = 0;
    return {};
}

juce::String MfWriter::finish()
{
    auto& r = *record;
    if (! r.isOpen())
        return "The " + r.name + " file is not open.";

    int err = 0;
    const int rest = (int) ((r.pending.size() - r.pendingStart) / (size_t) r.channels);
    if (rest > 0)
    {
        // An encoder with either capability takes a short last frame as it is; for others the rest
        // is filled up with silence to a whole frame.
        const bool smallLast =
            (r.encoder->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
        if (! smallLast)
            r.pending.resize (r.pendingStart + (size_t) r.encoder->frame_size * (size_t) r.channels, 0);
        err = r.encode (smallLast ? rest : r.encoder->frame_size);
    }
    // A null frame tells the encoder that the input has ended, so that the drain below also gets
    // the packets it was holding back. The trailer must come after the last packet.
    if (err >= 0)
        err = avcodec_send_frame (r.encoder, nullptr);
    if (err >= 0)
        err = r.drain();
    if (err >= 0)
        err = av_write_trailer (r.output);
    // Closed here rather than in release, because closing writes out buffered data and its error
    // would be lost there.
    if (err >= 0)
        err = avio_closep (&r.output->pb);
    r.release();
    if (err < 0)
        return "The " + r.name + " file could not be completed (" + ffmpeg::errorText (err) + ").";

    // Make the finished file durable before anyone moves it into place.
    juce::FileOutputStream sync (r.file);
    // A file that cannot be opened again has a failed status too, so the check below catches both
    // a failed opening and a failed flush.
    if (sync.openedOk())
        sync.flush();
    if (sync.getStatus().failed())
        return "The " + r.name + " file could not be completed (" + sync.getStatus().getErrorMessage() + ").";
    return {};
}

//==============================================================================
namespace
{
juce::String encodeSource (const BlockSource& source, const SaveOptions& options,
                           const std::function<bool (double)>& progress, MfWriter& writer, double ratio, bool resample)
{
    constexpr int block = 16384;
    const int channels = source.numChannels;
    // The length in output frames: 96000 source frames at a ratio of 2 make 48000. The loop stops
    // exactly there, whatever the resampler still holds.
    const juce::int64 total = resample ? std::llround ((double) source.length / ratio) : source.length;
    // The resampler's output starts with this many frames of delay; dropping them keeps the audio
    // aligned with the source.
    int toSkip = resample ? StreamResampler::outputDelay (ratio) : 0;

    std::vector<float> input[2] = { std::vector<float> (block), std::vector<float> (block) };
    float* inputs[2] = { input[0].data(), input[1].data() };
    std::vector<float> pending[2], output[2];
    StreamResampler resamplers[2];
    std::vector<std::int16_t> pcm;
    // A fixed seed makes the dither repeatable: the same source and options give the same samples.
    juce::Random random (2057206300);

    juce::int64 written = 0;
    juce::int64 position = 0;
    while (written < total)
    {
        // Past the end of the source, blocks of silence are fed in, which pushes the last real
        // samples through the resampler's delay until total is reached.
        if (position < source.length)
        {
            const int n = (int) std::min<juce::int64> (block, source.length - position);
            if (! source.read (position, n, inputs))
                return sourceUnreadableText();
            for (int c = 0; c < channels; ++c)
                std::fill (input[c].begin() + n, input[c].end(), 0.0f);
        }
        else
        {
            for (int c = 0; c < channels; ++c)
                std::fill (input[c].begin(), input[c].end(), 0.0f);
        }
        position += block;

        const float* frames[2] = { input[0].data(), input[1].data() };
        int first = 0;
        int count = 0;
        if (! resample)
        {
            // Cuts the silence after a short last block: for 20000 frames the second pass writes
            // 3616, not 16384.
            count = (int) std::min<juce::int64> (total - written, block);
        }
        else
        {
            for (int c = 0; c < channels; ++c)
                pending[c].insert (pending[c].end(), input[c].begin(), input[c].end());
            // Keeps 8 input samples in reserve for the interpolation. With 16384 samples pending
            // and a ratio of 2 this asks for 8188 frames. Channel 0 decides for both channels,
            // which grow by the same amount.
            const int made = (int) std::floor (((double) pending[0].size() - 8.0) / ratio);
            if (made >= 1)
            {
                for (int c = 0; c < channels; ++c)
                {
                    if (output[c].size() < (size_t) made)
                        output[c].resize ((size_t) made);
                    int consumed = 0;
                    resamplers[c].process (ratio, output[c].data(), made, pending[c].data(), consumed);
                    pending[c].erase (pending[c].begin(), pending[c].begin() + consumed);
                    frames[c] = output[c].data();
                }
                // The delay may be longer than one batch, so toSkip is used up over as many passes
                // as it takes; a pass that is skipped whole has a count of 0 and writes nothing.
                first = std::min (toSkip, made);
                toSkip -= first;
                count = (int) std::min<juce::int64> (total - written, made - first);
            }
        }

        if (count > 0)
        {
            pcm.resize ((size_t) count * (size_t) channels);
            auto* out = pcm.data();
            for (int f = first; f < first + count; ++f)
            {
                for (int c = 0; c < channels; ++c)
                {
                    const float x = frames[c][f];
                    float v;
                    if (options.dither)
                    {
                        // The difference of two uniform values gives triangular noise between -1
                        // and 1 step of the 16-bit scale. The factor is 32767 here, and toPcm16
                        // clamps what the noise lifts over the top.
                        const float a = random.nextFloat();
                        const float b = random.nextFloat();
                        v = x * 32767.0f + (a - b);
                    }
                    else
                    {
                        // Brings 16-bit audio that was divided by 32768 back exactly, so such a
                        // source passes unchanged; 1.0 becomes 32768 and is clamped to 32767.
                        v = x * 32768.0f;
                    }
                    *out++ = toPcm16 (v);
                }
            }
            written += count;
            if (auto error = writer.write (pcm.data(), count); error.isNotEmpty())
                return error;
        }

        // Asked after the last block as well, so a false answer at 1.0 still cancels the save.
        if (progress && ! progress (std::min (1.0, (double) written / (double) std::max<juce::int64> (total, 1))))
            return savingCancelledText();
    }
    return {};
}
} // namespace

juce::String writeEncodedFile (const BlockSource& source, const juce::File& file, const SaveOptions& options,
                               const std::function<bool (double)>& progress)
{
    const bool aac = options.format == SaveFormat::aac;
    const juce::String name = aac ? "AAC" : "MP3";
    // Written as a negated range so that a rate that is not a number is refused too.
    if (! (source.sampleRate >= ffmpeg::minSampleRate && source.sampleRate <= ffmpeg::maxSampleRate))
        return name + " can't be made from audio at " + juce::String (source.sampleRate) + " Hz.";

    const int rate = encoderSampleRate (source.sampleRate, options.format);
    // Source frames per output frame: 96000 Hz brought to 48000 gives 2.
    const double ratio = source.sampleRate / rate;
    const bool resample = ! juce::approximatelyEqual (ratio, 1.0);

    juce::String error;
    try
    {
        // Lives inside the try block, so its handle is closed before the deletion below, also when
        // an exception unwinds.
        MfWriter writer;
        error = writer.open (file, rate, source.numChannels, options.kbps, aac);
        if (error.isNotEmpty())
            return error; // open leaves no file behind
        error = encodeSource (source, options, progress, writer, ratio, resample);
        if (error.isEmpty())
            error = writer.finish();
    }
    catch (const std::bad_alloc&)
    {
        error = "Out of memory while writing the " + name + ".";
    }
    if (error.isNotEmpty())
        file.deleteFile();
    return error;
}

} // namespace spoolbox
