#include "formats/SegmentDecoder.h"

#include <algorithm>

namespace spoolbox
{

namespace
{
// Packets decoded ahead of a segment and dropped. A Layer III frame reaches at most 511 bytes back into
// the frames before it (255 in the half-rate formats), at least 24 bytes a frame, and its transform and
// filter bank remember less than one frame: twenty frames cover all of it with room to spare.
constexpr size_t leadInPackets = 20;
// The first segment is short, so that opening a file decodes little; the others are long, so that the
// lead-ins cost little (2 %).
constexpr size_t firstSegmentPackets = 64;
constexpr size_t segmentPackets = 1024;
constexpr int maxWorkers = 4;
// Failures one after another without a packet read in between, after which a stream is given up.
constexpr int maxFailuresInARow = 64;
std::atomic<int> threadsWanted { 0 };

void freePackets (std::vector<AVPacket*>& packets)
{
    for (auto*& p : packets)
        av_packet_free (&p);
    packets.clear();
}

} // namespace

void setSegmentDecoderThreads (int threads)
{
    threadsWanted = threads;
}

struct SegmentDecoder::Context
{
    ~Context() { avcodec_free_context (&codec); }
    AVCodecContext* codec = nullptr;
};

struct SegmentDecoder::Segment
{
    ~Segment()
    {
        freePackets (packets);
        clearPieces();
    }

    void clearPieces()
    {
        for (auto& p : pieces)
            av_frame_free (&p.frame);
        pieces.clear();
        samples.clear();
    }

    // Keeps the decoded frame f; true when f itself went into the segment.
    bool keep (AVFrame* f)
    {
        Piece piece;
        piece.samples = f->nb_samples;
        piece.channels = f->ch_layout.nb_channels;
        piece.rate = f->sample_rate;
        piece.timestamp = f->best_effort_timestamp;
        if (f->format != AV_SAMPLE_FMT_FLTP || piece.samples <= 0 || piece.channels <= 0)
        {
            piece.frame = f;
            pieces.push_back (piece);
            return true;
        }
        piece.offset = samples.size();
        const auto n = (size_t) piece.samples;
        samples.resize (piece.offset + n * (size_t) piece.channels);
        for (int c = 0; c < piece.channels; ++c)
            std::copy_n (reinterpret_cast<const float*> (f->extended_data[c]), n,
                         samples.data() + piece.offset + (size_t) c * n);
        pieces.push_back (piece);
        av_frame_unref (f);
        return false;
    }

    // What follows the packets: more packets, the end of the stream, or a read that failed.
    enum class Next
    {
        more,
        end,
        readFailure
    };

    std::vector<AVPacket*> packets; // the lead-in first
    size_t leadIn = 0;
    Next next = Next::more;
    int readError = 0;

    // A decoded frame: planar float samples copied into samples at offset (so that the decoder's buffers
    // go back to its pool at once), or the frame itself in any other format.
    struct Piece
    {
        size_t offset = 0;
        int samples = 0;
        int channels = 0;
        int rate = 0;
        int64_t timestamp = AV_NOPTS_VALUE;
        AVFrame* frame = nullptr;
        int error = 0; // instead of a frame: a packet that did not decode, after which decoding goes on
    };

    // Written by the decoding thread before done.
    std::vector<Piece> pieces;
    std::vector<float> samples;
    int result = 0; // 0 when every packet decoded and more follow, AVERROR_EOF at the end, else the error
    bool leadInFailed = false;
    bool done = false;
    std::unique_ptr<Context> context; // the decoder, just past the segment's last packet
};

std::unique_ptr<SegmentDecoder> SegmentDecoder::create (AVFormatContext* demuxer, int streamIndex)
{
    const auto* parameters = demuxer->streams[streamIndex]->codecpar;
    if (parameters->codec_id != AV_CODEC_ID_MP3)
        return nullptr;
    const AVCodec* codec = avcodec_find_decoder (parameters->codec_id);
    // Frames are matched to the packets they came from: only a decoder without delay will do.
    if (codec == nullptr || (codec->capabilities & AV_CODEC_CAP_DELAY) != 0)
        return nullptr;
    const int wanted = threadsWanted;
    const int workers = wanted > 0 ? wanted : std::min (maxWorkers, (int) std::thread::hardware_concurrency() - 1);
    if (workers < 2)
        return nullptr;
    try
    {
        std::unique_ptr<SegmentDecoder> made (new SegmentDecoder (demuxer, streamIndex, codec, workers));
        return made->start() ? std::move (made) : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

SegmentDecoder::SegmentDecoder (AVFormatContext* d, int index, const AVCodec* c, int count)
    : demuxer (d), streamIndex (index), codec (c), workerCount (count)
{
    const auto* stream = demuxer->streams[streamIndex];
    timeBase = stream->time_base;
    parameters = avcodec_parameters_alloc();
    if (parameters == nullptr || avcodec_parameters_copy (parameters, stream->codecpar) < 0)
        throw std::bad_alloc();
}

bool SegmentDecoder::start()
{
    try
    {
        for (int i = 0; i < workerCount; ++i)
            workers.emplace_back ([this] { work(); });
    }
    catch (...)
    {
    }
    return (int) workers.size() == workerCount;
}

SegmentDecoder::~SegmentDecoder()
{
    {
        const std::lock_guard<std::mutex> l (lock);
        stopping = true;
    }
    changed.notify_all();
    for (auto& t : workers)
        t.join();
    segments.clear();
    pending.clear();
    for (auto*& p : leadIn)
        av_packet_free (&p);
    av_frame_free (&handedOut);
    avcodec_parameters_free (&parameters);
}

std::unique_ptr<SegmentDecoder::Context> SegmentDecoder::openContext() const
{
    auto context = std::make_unique<Context>();
    context->codec = avcodec_alloc_context3 (codec);
    if (context->codec == nullptr || avcodec_parameters_to_context (context->codec, parameters) < 0)
        return nullptr;
    context->codec->pkt_timebase = timeBase;
    if (avcodec_open2 (context->codec, codec, nullptr) < 0)
        return nullptr;
    return context;
}

// Reads the next segment's packets, after copies of the last packets read as its lead-in.
std::shared_ptr<SegmentDecoder::Segment> SegmentDecoder::demuxSegment()
{
    auto segment = std::make_shared<Segment>();
    const size_t wanted = segmentsMade++ == 0 ? firstSegmentPackets : segmentPackets;
    auto& packets = segment->packets;
    packets.reserve (leadIn.size() + wanted);
    for (const auto* p : leadIn)
        if (auto* copy = av_packet_clone (p))
            packets.push_back (copy);
    segment->leadIn = packets.size();
    if (segment->leadIn != leadIn.size())
        segment->leadInFailed = true; // decoded on from the segment before

    while (packets.size() - segment->leadIn < wanted)
    {
        AVPacket* p = av_packet_alloc();
        const int err = p == nullptr ? AVERROR (ENOMEM) : av_read_frame (demuxer, p);
        if (err < 0)
        {
            av_packet_free (&p);
            segment->next = err == AVERROR_EOF ? Segment::Next::end : Segment::Next::readFailure;
            segment->readError = err;
            demuxEnded = true;
            break;
        }
        if (p->stream_index != streamIndex)
        {
            av_packet_free (&p);
            continue;
        }
        packets.push_back (p);
    }

    // Room for as many samples as Layer III frames hold, so that decoding need not grow it.
    const auto channels = (size_t) std::clamp (parameters->ch_layout.nb_channels, 1, 2);
    segment->samples.reserve ((packets.size() - segment->leadIn) * 1152 * channels);

    for (auto*& p : leadIn)
        av_packet_free (&p);
    leadIn.clear();
    for (size_t i = packets.size() - std::min (packets.size(), leadInPackets); i < packets.size(); ++i)
        if (auto* copy = av_packet_clone (packets[i]))
            leadIn.push_back (copy);
    return segment;
}

void SegmentDecoder::submitAhead()
{
    // The first segment alone until it has been handed out, then enough to keep every worker busy.
    for (;;)
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            const size_t ahead = segmentsMade == 1 && ! segments.empty() ? 1 : (size_t) workerCount + 1;
            if (demuxEnded || segments.size() >= ahead)
                return;
        }
        auto segment = demuxSegment();
        {
            const std::lock_guard<std::mutex> l (lock);
            segments.push_back (segment);
            if (segment->leadInFailed)
                segment->done = true; // nothing for a worker: the receiver decodes it on
            else
                pending.push_back (std::move (segment));
        }
        changed.notify_all();
    }
}

int SegmentDecoder::receive (DecodedBuffer& buffer)
{
    av_frame_free (&handedOut);
    if (ended != 0)
        return ended;
    for (;;)
    {
        submitAhead();
        std::shared_ptr<Segment> head;
        {
            std::unique_lock<std::mutex> l (lock);
            if (segments.empty())
                return ended = AVERROR_EOF; // not reached: the last segment ends the stream
            head = segments.front();
            changed.wait (l, [&head] { return head->done; });
        }
        if (head->leadInFailed)
        {
            // Its own decoder could not find the state of the stream: go on with the one that decoded up to it.
            head->leadInFailed = false;
            head->clearPieces();
            if (previous == nullptr)
                return ended = AVERROR_BUG;
            decode (*head, std::move (previous), true, stopping);
        }
        if (frameIndex < head->pieces.size())
        {
            auto& piece = head->pieces[frameIndex++];
            if (piece.error != 0)
                return piece.error;
            if (piece.frame != nullptr)
            {
                std::swap (handedOut, piece.frame);
                buffer = { handedOut->nb_samples, handedOut->sample_rate, handedOut->ch_layout.nb_channels,
                           handedOut->format,     piece.timestamp,        handedOut->extended_data };
                return 0;
            }
            planes.resize ((size_t) piece.channels);
            const auto* start = reinterpret_cast<const uint8_t*> (head->samples.data() + piece.offset);
            for (size_t c = 0; c < planes.size(); ++c)
                planes[c] = start + c * (size_t) piece.samples * sizeof (float);
            buffer = { piece.samples, piece.rate, piece.channels, AV_SAMPLE_FMT_FLTP, piece.timestamp, planes.data() };
            return 0;
        }
        if (head->result != 0)
        {
            return ended = head->result;
        }
        previous = std::move (head->context);
        frameIndex = 0;
        const std::lock_guard<std::mutex> l (lock);
        segments.pop_front();
    }
}

void SegmentDecoder::work()
{
    for (;;)
    {
        std::shared_ptr<Segment> segment;
        {
            std::unique_lock<std::mutex> l (lock);
            changed.wait (l, [this] { return stopping || ! pending.empty(); });
            if (stopping)
                return;
            segment = pending.front();
            pending.pop_front();
        }
        try
        {
            if (auto context = openContext())
                decode (*segment, std::move (context), false, stopping);
            else
                segment->leadInFailed = segment->leadIn > 0; // the segment before goes on
            if (segment->context == nullptr && segment->result == 0 && ! segment->leadInFailed)
                segment->result = AVERROR (ENOMEM);
        }
        catch (...)
        {
            segment->result = AVERROR (ENOMEM);
        }
        {
            const std::lock_guard<std::mutex> l (lock);
            segment->done = true;
        }
        changed.notify_all();
    }
}

// Decodes the segment's packets in the order and with the steps of decoding straight through; the frames of
// the lead-in are dropped, or the lead-in is skipped when the context has decoded up to the segment already.
void SegmentDecoder::decode (Segment& segment, std::unique_ptr<Context> context, bool afterLeadIn,
                             const std::atomic<bool>& stop)
{
    AVCodecContext* c = context->codec;
    const auto& packets = segment.packets;
    size_t next = afterLeadIn ? segment.leadIn : 0;
    bool flushing = false;
    int failuresInARow = 0;
    // True while the packets decoded so far are the lead-in's (the frames given come from them).
    const auto inLeadIn = [&] { return ! afterLeadIn && segment.leadIn > 0 && next <= segment.leadIn; };
    AVFrame* f = av_frame_alloc();
    int result = f == nullptr ? AVERROR (ENOMEM) : 0;
    try
    {
        while (result == 0 && ! stop)
        {
            int err = avcodec_receive_frame (c, f);
            if (err == 0)
            {
                if (next <= segment.leadIn)
                {
                    av_frame_unref (f); // from the lead-in
                    continue;
                }
                if (segment.keep (f) && (f = av_frame_alloc()) == nullptr)
                    result = AVERROR (ENOMEM);
                continue;
            }
            if (err == AVERROR_EOF || (err == AVERROR (EAGAIN) && flushing))
            {
                result = AVERROR_EOF;
                break;
            }
            if (err != AVERROR (EAGAIN))
            {
                // As one decoder's reader does, this is reported and decoding goes on; one that keeps
                // failing is given up.
                if ((segment.leadInFailed = inLeadIn()) || ++failuresInARow > maxFailuresInARow)
                    result = err;
                else
                    segment.pieces.push_back ({ .error = err });
                continue;
            }
            failuresInARow = 0;
            if (next == packets.size())
            {
                if (segment.next == Segment::Next::end)
                {
                    flushing = true;
                    avcodec_send_packet (c, nullptr);
                    continue;
                }
                if (segment.next == Segment::Next::readFailure)
                    result = segment.readError;
                break;
            }
            err = avcodec_send_packet (c, packets[next++]);
            if (err < 0 && err != AVERROR (EAGAIN))
            {
                if ((segment.leadInFailed = inLeadIn()))
                    result = err;
                else
                    segment.pieces.push_back ({ .error = err });
            }
        }
    }
    catch (...)
    {
        result = AVERROR (ENOMEM);
    }
    av_frame_free (&f);
    if (stop)
        result = AVERROR_EXIT;
    segment.result = segment.leadInFailed ? 0 : result;
    if (segment.leadInFailed)
        segment.clearPieces();
    segment.context = std::move (context);
}

} // namespace spoolbox
