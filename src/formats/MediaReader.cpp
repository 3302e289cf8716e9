#include "formats/MediaReader.h"

#include "formats/FfmpegSupport.h"
#include "formats/SegmentDecoder.h"

#include <algorithm>
#include <vector>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace spoolbox
{
namespace
{
// The format's and its readers' name; the batch converter recognises these readers by it.
const char* const mediaFormatName = "Media Foundation (AAC / WMA)";

const char* const extensions[] = { ".m4a", ".aac", ".mp4", ".m4b", ".wma", ".opus" };

// The demuxers a file may be opened with (MPEG-4, raw AAC, ASF, MP3, Ogg), and only the local file protocol:
// a file cannot make FFmpeg open playlists, other files or addresses.
const char* const allowedDemuxers = "mov,aac,asf,mp3,ogg";

// Frames decoded ahead of a seek target, so that the decoder's overlap and reservoir are filled as they
// would be when decoding straight through.
constexpr juce::int64 preroll = 16384;
// A seek forward by at most this many frames decodes up to the target instead of seeking.
constexpr juce::int64 forwardReach = 4 * preroll;
// Time stamps and their sums are kept within this bound, so that no arithmetic on them can overflow.
constexpr juce::int64 stampLimit = juce::int64 (1) << 60;
// Frames in one decoded buffer at most.
constexpr int maxFrameSamples = 1 << 17;

// Codecs whose decoders, after a jump and a lead-in, give exactly the samples of decoding straight through.
// Others carry state that a jump loses (AAC's and Opus's noise generators, for one) and are decoded from the
// start instead.
bool seeksExactly (AVCodecID id)
{
    switch (id)
    {
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F32BE:
        return true;
    default:
        return false;
    }
}

juce::String codecNameFor (AVCodecID id)
{
    switch (id)
    {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
        return "AAC";
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
    case AV_CODEC_ID_WMAPRO:
    case AV_CODEC_ID_WMALOSSLESS:
    case AV_CODEC_ID_WMAVOICE:
        return "WMA";
    case AV_CODEC_ID_MP3:
        return "MP3";
    case AV_CODEC_ID_ALAC:
        return "ALAC";
    case AV_CODEC_ID_OPUS:
        return "Opus";
    case AV_CODEC_ID_FLAC:
        return "FLAC";
    default:
        return juce::String (avcodec_get_name (id)).toUpperCase();
    }
}

//==============================================================================
// Decodes one file through FFmpeg into interleaved float buffers and hands them out by position.
class MfReader : public juce::AudioFormatReader
{
public:
    MfReader (juce::InputStream* in, const juce::File& f, const juce::String& name)
        : juce::AudioFormatReader (in, name), file (f)
    {
        ffmpeg::quietLogs();
        bitsPerSample = 32;
        usesFloatingPointData = true;

        if (! openDecoder())
            return;
        const auto* stream = demuxer->streams[streamIndex];
        sampleRate = rate;
        numChannels = (unsigned int) channels;
        codec = codecNameFor (stream->codecpar->codec_id);
        subtype = avcodec_get_name (stream->codecpar->codec_id);
        lengthInSamples = announcedLength();
        ok = lengthInSamples > 0;
    }

    ~MfReader() override { closeDecoder(); }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (numSamples <= 0)
            return true;
        auto clear = [&] (int from, int count)
        {
            for (int i = 0; i < numDestChannels; ++i)
                if (destChannels[i] != nullptr)
                    std::fill_n (reinterpret_cast<float*> (destChannels[i]) + startOffsetInDestBuffer + from, count,
                                 0.0f);
        };

        if (startSampleInFile < 0)
        {
            const int silence = (int) std::min<juce::int64> (-startSampleInFile, numSamples);
            clear (0, silence);
            startOffsetInDestBuffer += silence;
            numSamples -= silence;
            startSampleInFile = 0;
        }
        if (startSampleInFile + numSamples > lengthInSamples)
        {
            clear (0, numSamples);
            numSamples = (int) std::max<juce::int64> (0, lengthInSamples - startSampleInFile);
        }
        if (numSamples <= 0)
            return true;

        if (demuxer == nullptr || (startSampleInFile != nextPosition && ! seek (startSampleInFile)))
        {
            clear (0, numSamples);
            return false;
        }

        int done = 0;
        while (done < numSamples)
        {
            if (available == 0 && ! decodeNext())
                break;
            const int n = std::min (available, numSamples - done);
            for (int i = 0; i < numDestChannels; ++i)
                if (destChannels[i] != nullptr)
                    std::copy_n (plane (std::min (i, channels - 1)) + readIndex, n,
                                 reinterpret_cast<float*> (destChannels[i]) + startOffsetInDestBuffer + done);
            readIndex += n;
            available -= n;
            nextPosition += n;
            done += n;
        }

        if (done < numSamples)
        {
            clear (done, numSamples - done);
            nextPosition += numSamples - done;
            return ! readFailed && ! endedEarly();
        }
        return true;
    }

    bool ok = false;
    juce::String codec, subtype;

private:
    // Opens the file with one of the allowed demuxers and finds its streams; null when that fails.
    AVFormatContext* openDemuxer() const
    {
        AVFormatContext* context = nullptr;
        AVDictionary* options = nullptr;
        av_dict_set (&options, "protocol_whitelist", "file", 0);
        av_dict_set (&options, "format_whitelist", allowedDemuxers, 0);
        const int opened = avformat_open_input (&context, ffmpeg::fileUrl (file).toRawUTF8(), nullptr, &options);
        av_dict_free (&options);
        if (opened < 0)
            return nullptr;
        if (avformat_find_stream_info (context, nullptr) < 0)
            avformat_close_input (&context);
        return context;
    }

    // Opens the demuxer and the decoder at the start of the file and decodes the first buffer.
    bool openDecoder()
    {
        if ((demuxer = openDemuxer()) == nullptr)
            return false;

        streamIndex = -1;
        for (unsigned int i = 0; i < demuxer->nb_streams; ++i)
        {
            if (streamIndex < 0 && demuxer->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                streamIndex = (int) i;
            else
                demuxer->streams[i]->discard = AVDISCARD_ALL;
        }
        if (streamIndex < 0)
            return false;

        const auto* stream = demuxer->streams[streamIndex];
        const auto* parameters = stream->codecpar;
        rate = parameters->sample_rate;
        channels = parameters->ch_layout.nb_channels;
        if (rate < ffmpeg::minSampleRate || rate > ffmpeg::maxSampleRate || channels < 1 ||
            channels > ffmpeg::maxChannels)
            return false;

        const AVCodec* codecFound = avcodec_find_decoder (parameters->codec_id);
        if (codecFound == nullptr || (decoder = avcodec_alloc_context3 (codecFound)) == nullptr ||
            avcodec_parameters_to_context (decoder, parameters) < 0)
            return false;
        decoder->pkt_timebase = stream->time_base; // lets the decoder move time stamps over skipped priming
        if (avcodec_open2 (decoder, codecFound, nullptr) < 0)
            return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (packet == nullptr || frame == nullptr)
            return false;
        segments = SegmentDecoder::create (demuxer, streamIndex); // null: decoded here, one packet at a time

        const auto base = stream->time_base;
        const juce::int64 perSecond = (juce::int64) base.num * rate;
        exactTimestamps =
            seeksExactly (parameters->codec_id) && base.num > 0 && base.den > 0 && base.den % perSecond == 0;
        ticksPerFrame = exactTimestamps ? base.den / perSecond : 0;
        havePts = false;
        positionUnknown = false;
        flushing = endOfStream = readFailed = false;
        readIndex = available = 0;
        decodedFrames = bufferPosition = nextPosition = 0;

        return decodeNext();
    }

    void closeDecoder()
    {
        segments = nullptr;
        swr_free (&converter);
        converterFormat = -1;
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&decoder);
        if (demuxer != nullptr)
            avformat_close_input (&demuxer);
        demuxer = nullptr;
        available = readIndex = 0;
    }

    // The length the file announces: the stream's duration, or, when there is none or it is only guessed from
    // the bit rate (raw AAC), the sum of the durations of all its packets.
    juce::int64 announcedLength()
    {
        const auto* stream = demuxer->streams[streamIndex];
        const AVRational perFrame { 1, rate };
        const bool guessed = demuxer->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
        if (! guessed && stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        {
            const juce::int64 start = stream->start_time != AV_NOPTS_VALUE && stream->start_time > 0
                                          ? av_rescale_q (stream->start_time, stream->time_base, perFrame)
                                          : 0;
            return av_rescale_q (stream->duration, stream->time_base, perFrame) - start;
        }
        if (! guessed && demuxer->duration != AV_NOPTS_VALUE && demuxer->duration > 0)
            return av_rescale_q (demuxer->duration, AV_TIME_BASE_Q, perFrame);

        return av_rescale_q (packetDurations(), stream->time_base, perFrame);
    }

    // The sum of the durations of the stream's packets, read through a demuxer of its own from the start.
    juce::int64 packetDurations() const
    {
        AVFormatContext* scan = openDemuxer();
        if (scan == nullptr)
            return 0;
        juce::int64 ticks = 0;
        if (AVPacket* p = av_packet_alloc())
        {
            while (av_read_frame (scan, p) >= 0)
            {
                if (p->stream_index == streamIndex && p->duration > 0 && p->duration < stampLimit)
                    ticks = std::min (stampLimit, ticks + p->duration);
                av_packet_unref (p);
            }
            av_packet_free (&p);
        }
        avformat_close_input (&scan);
        return ticks;
    }

    // True when the stream ended clearly before the length it announced (more than a codec's slack).
    bool endedEarly() const
    {
        const juce::int64 slack = std::max<juce::int64> (2048, rate / 10);
        return endOfStream && decodedFrames + slack < lengthInSamples;
    }

    // Decodes the next buffer with samples into decoded; false at the end or on a failure (readFailed).
    bool decodeNext()
    {
        readIndex = available = 0;
        if (frame != nullptr)
            av_frame_unref (frame); // the buffer handed out before, whose planes may have been served
        if (endOfStream || decoder == nullptr)
            return false;
        for (;;)
        {
            // The segment decoder gives the frames, and the failures, of the loop below.
            DecodedBuffer buffer;
            int err = segments != nullptr ? segments->receive (buffer) : avcodec_receive_frame (decoder, frame);
            if (err == 0 && segments == nullptr)
                buffer = { frame->nb_samples, frame->sample_rate,           frame->ch_layout.nb_channels,
                           frame->format,     frame->best_effort_timestamp, frame->extended_data };
            if (err == 0)
            {
                const bool taken = takeFrame (buffer);
                if (taken && available > 0)
                    return true; // the frame stays: its planes may be the buffer
                av_frame_unref (frame);
                if (! taken)
                    return false;
                continue;
            }
            if (err == AVERROR_EOF)
            {
                endOfStream = true;
                return false;
            }
            if (err != AVERROR (EAGAIN) || segments != nullptr)
            {
                if (ignoreDecodeErrors && err == AVERROR_INVALIDDATA && segments == nullptr)
                    continue;
                readFailed = true;
                return false;
            }
            if (flushing)
            {
                endOfStream = true;
                return false;
            }

            err = av_read_frame (demuxer, packet);
            if (err == AVERROR_EOF)
            {
                flushing = true;
                avcodec_send_packet (decoder, nullptr);
                continue;
            }
            if (err < 0)
            {
                readFailed = true;
                return false;
            }
            if (packet->stream_index != streamIndex)
            {
                av_packet_unref (packet);
                continue;
            }
            err = avcodec_send_packet (decoder, packet);
            av_packet_unref (packet);
            if (err < 0 && err != AVERROR (EAGAIN) && ! (ignoreDecodeErrors && err == AVERROR_INVALIDDATA))
            {
                readFailed = true;
                return false;
            }
        }
    }

    // Converts the decoded frame into decoded and notes its position in the file.
    bool takeFrame (const DecodedBuffer& buffer)
    {
        const int n = buffer.samples;
        if (n <= 0)
            return true;
        if (n > maxFrameSamples || buffer.rate != rate || buffer.channels != channels)
        {
            readFailed = true;
            return false;
        }

        planeFrames = n;
        if (buffer.format == AV_SAMPLE_FMT_FLTP)
        {
            // Served from the frame itself, which is kept until the next buffer is decoded.
            served.resize ((size_t) channels);
            for (int c = 0; c < channels; ++c)
                served[(size_t) c] = reinterpret_cast<const float*> (buffer.data[c]);
        }
        else
        {
            decoded.resize ((size_t) n * (size_t) channels);
            served.clear();
        }
        if ((decodedFrames + n <= discardBefore && ! positionUnknown) || ! served.empty())
        {
            // wholly before the target of a skip, or planar float already: no need to convert it
        }
        else if (buffer.format == AV_SAMPLE_FMT_FLT)
        {
            const auto* s = reinterpret_cast<const float*> (buffer.data[0]);
            for (int c = 0; c < channels; ++c)
            {
                float* d = decodedPlane (c);
                for (int k = 0; k < n; ++k)
                    d[k] = s[(size_t) k * (size_t) channels + (size_t) c];
            }
        }
        else
        {
            if (converter == nullptr || converterFormat != buffer.format)
            {
                swr_free (&converter);
                AVChannelLayout layout {};
                av_channel_layout_default (&layout, channels);
                const int made = swr_alloc_set_opts2 (&converter, &layout, AV_SAMPLE_FMT_FLTP, rate, &layout,
                                                      (AVSampleFormat) buffer.format, rate, 0, nullptr);
                av_channel_layout_uninit (&layout);
                if (made < 0 || swr_init (converter) < 0)
                {
                    swr_free (&converter);
                    readFailed = true;
                    return false;
                }
                converterFormat = buffer.format;
            }
            planes.resize ((size_t) channels);
            for (int c = 0; c < channels; ++c)
                planes[(size_t) c] = reinterpret_cast<uint8_t*> (decodedPlane (c));
            if (swr_convert (converter, planes.data(), n, const_cast<const uint8_t**> (buffer.data), n) != n)
            {
                readFailed = true;
                return false;
            }
        }

        // The position counts the frames decoded since the start; time stamps place the first buffer after a
        // seek, and a stream whose stamps disagree with the count is never sought by them again.
        juce::int64 position = decodedFrames;
        const auto pts = buffer.timestamp;
        bool stamped = exactTimestamps && pts != AV_NOPTS_VALUE && pts > -stampLimit && pts < stampLimit;
        if (stamped && ! havePts)
        {
            if (decodedFrames == 0)
            {
                startPts = pts;
                havePts = true;
            }
            else
            {
                exactTimestamps = stamped = false; // the first buffer had no stamp
            }
        }
        const bool usable = stamped && havePts && (pts - startPts) % ticksPerFrame == 0;
        if (positionUnknown)
        {
            positionUnknown = false;
            if (! usable)
            {
                exactTimestamps = false;
                readFailed = true; // a seek by time stamps must find one
                return false;
            }
            position = (pts - startPts) / ticksPerFrame;
        }
        else if (exactTimestamps && (! usable || (pts - startPts) / ticksPerFrame != position))
        {
            exactTimestamps = false;
        }

        bufferPosition = position;
        decodedFrames = position + n;
        readIndex = 0;
        available = position + n <= discardBefore ? 0 : n; // wholly before a target: dropped
        return true;
    }

    // Decodes and drops frames up to position p.
    bool skipTo (juce::int64 p)
    {
        discardBefore = p;
        const bool reached = dropUpTo (p);
        discardBefore = 0;
        return reached;
    }

    bool dropUpTo (juce::int64 p)
    {
        while (nextPosition < p)
        {
            if (available == 0)
            {
                if (! decodeNext())
                {
                    if (readFailed)
                        return false;
                    nextPosition = p; // past the end: what follows is silence
                    return true;
                }
                nextPosition = bufferPosition;
                continue;
            }
            const int drop = (int) std::min<juce::int64> (available, p - nextPosition);
            readIndex += drop;
            available -= drop;
            nextPosition += drop;
        }
        return true;
    }

    // Moves so that the next frame delivered is frame p, with the same samples as decoding up to it.
    bool seek (juce::int64 p)
    {
        if (p > nextPosition && (p - nextPosition <= forwardReach || ! exactTimestamps))
            return skipTo (p);

        if (exactTimestamps && havePts && p > preroll && p < stampLimit / ticksPerFrame)
        {
            const auto target = startPts + (p - preroll) * ticksPerFrame;
            if (av_seek_frame (demuxer, streamIndex, target, AVSEEK_FLAG_BACKWARD) >= 0)
            {
                avcodec_flush_buffers (decoder);
                flushing = endOfStream = readFailed = false;
                readIndex = available = 0;
                positionUnknown = true;
                ignoreDecodeErrors = true; // the decoder may stumble over the first packets after a jump
                const bool landed = decodeNext() && bufferPosition <= p;
                if (landed)
                {
                    nextPosition = bufferPosition;
                    const bool reached = skipTo (p);
                    ignoreDecodeErrors = false;
                    if (reached)
                        return true;
                }
                ignoreDecodeErrors = false;
                positionUnknown = false;
                exactTimestamps = exactTimestamps && landed;
            }
        }

        // Start again from the beginning and decode up to p.
        closeDecoder();
        if (! openDecoder())
        {
            closeDecoder();
            readFailed = true;
            return false;
        }
        return skipTo (p);
    }

    juce::File file;
    AVFormatContext* demuxer = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* converter = nullptr;
    int converterFormat = -1;
    int streamIndex = -1;
    int rate = 0;
    int channels = 0;

    bool flushing = false;           // the demuxer ended; the decoder is being drained
    bool endOfStream = false;        // the decoder gave its last frame
    bool readFailed = false;         // a read or a decode failed, or the stream's format changed
    bool ignoreDecodeErrors = false; // while decoding the lead-in of a seek
    juce::int64 discardBefore = 0;   // buffers that end at or before this position are dropped unconverted

    bool exactTimestamps = false;  // the stream's time stamps name whole frames
    juce::int64 ticksPerFrame = 0; // time-stamp ticks per frame when exact
    bool havePts = false;          // startPts is known
    juce::int64 startPts = 0;      // the time stamp of frame 0
    bool positionUnknown = false;  // the next buffer's position comes from its time stamp (after a seek)

    // The samples of channel c of the current buffer.
    const float* plane (int c) const
    {
        return served.empty() ? decoded.data() + (size_t) c * (size_t) planeFrames : served[(size_t) c];
    }
    float* decodedPlane (int c) { return decoded.data() + (size_t) c * (size_t) planeFrames; }

    // Decodes an MP3 on several threads; null when the decoder alone decodes.
    std::unique_ptr<SegmentDecoder> segments;
    // The decoded buffer's own planes, served as they are when they are planar float.
    std::vector<const float*> served;
    std::vector<float> decoded;     // else the current buffer's samples, one channel after the other
    std::vector<uint8_t*> planes;   // the converter's output pointers into decoded
    int planeFrames = 0;            // frames of each channel in decoded
    int readIndex = 0;              // frames of decoded already delivered or dropped
    int available = 0;              // frames of decoded still to deliver
    juce::int64 bufferPosition = 0; // file position of decoded's first frame
    juce::int64 decodedFrames = 0;  // file position just after the last decoded frame
    juce::int64 nextPosition = 0;   // file position of the next frame readSamples delivers without seeking
};
} // namespace

//==============================================================================
MediaFoundationAudioFormat::MediaFoundationAudioFormat()
    : juce::AudioFormat (mediaFormatName, juce::StringArray (extensions, (int) std::size (extensions)))
{
}

MediaFoundationAudioFormat::~MediaFoundationAudioFormat() = default;

juce::AudioFormatReader* MediaFoundationAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                                      bool deleteStreamIfOpeningFails)
{
    auto* fileStream = dynamic_cast<juce::FileInputStream*> (sourceStream);
    if (fileStream == nullptr)
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    }

    auto reader = std::make_unique<MfReader> (sourceStream, fileStream->getFile(), mediaFormatName);
    if (reader->ok)
    {
        reader->metadataValues.set ("codec", reader->codec);
        reader->metadataValues.set ("subtype", reader->subtype);
        return reader.release();
    }
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

juce::AudioFormatReader* createFfmpegReader (juce::FileInputStream* source, const juce::String& formatName)
{
    auto reader = std::make_unique<MfReader> (source, source->getFile(), formatName);
    if (! reader->ok)
    {
        reader->input = nullptr; // the caller keeps the stream
        return nullptr;
    }
    reader->metadataValues.set ("codec", reader->codec);
    reader->metadataValues.set ("subtype", reader->subtype);
    return reader.release();
}

void registerMediaFoundationFormat (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new MediaFoundationAudioFormat(), false);
}

juce::String mediaFoundationPatterns()
{
    juce::StringArray patterns;
    for (const auto* e : extensions)
        patterns.add (juce::String ("*") + e);
    return patterns.joinIntoString (";");
}

} // namespace spoolbox
