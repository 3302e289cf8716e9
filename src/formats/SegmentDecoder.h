#pragma once

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace spoolbox
{

// The decoding threads of the segment decoders made from now on: 0 (the default) as many as pay on this
// machine, up to four; 1 or fewer: none, the stream is decoded by one decoder on the reading thread.
void setSegmentDecoderThreads (int threads);

// One decoded buffer: its samples, one plane a channel (or one interleaved plane), in the sample format
// named, with the frame's time stamp. The planes stay valid until the next buffer is asked for.
struct DecodedBuffer
{
    int samples = 0;
    int rate = 0;
    int channels = 0;
    int format = -1;
    int64_t timestamp = AV_NOPTS_VALUE;
    const uint8_t* const* data = nullptr;
};

// Decodes one stream of an MPEG audio file on several threads and hands out its frames in order: the same
// frames, sample for sample, as one decoder gives when it decodes the stream straight through from the start.
// The packets are cut into segments; each segment is decoded by a decoder of its own that first decodes the
// last packets of the segment before (and drops what they give), which fills the bit reservoir, the
// transform's overlap and the filter bank exactly as decoding up to there would. A segment whose lead-in
// does not decode cleanly is decoded on from the decoder of the segment before instead.
//
// The demuxer is read on the thread that calls receive; it must stay open while this object lives.
class SegmentDecoder
{
public:
    // Null when the stream's codec is not one this works for, or when the machine has too few cores for
    // it to pay.
    static std::unique_ptr<SegmentDecoder> create (AVFormatContext* demuxer, int streamIndex);
    ~SegmentDecoder();

    // Fills buffer with the next decoded frame and returns 0, or gives the error of a packet that did not
    // decode (the next call goes on after it, as one decoder does). AVERROR_EOF after the last frame, and
    // a failed read of the file (the stream ends there), are given again on every later call.
    int receive (DecodedBuffer& buffer);

private:
    struct Segment;
    struct Context;

    SegmentDecoder (AVFormatContext* demuxer, int streamIndex, const AVCodec* codec, int workers);
    bool start();
    std::shared_ptr<Segment> demuxSegment();
    void submitAhead();
    void work();
    static void decode (Segment& segment, std::unique_ptr<Context> context, bool afterLeadIn,
                        const std::atomic<bool>& stop);
    std::unique_ptr<Context> openContext() const;

    AVFormatContext* const demuxer;
    const int streamIndex;
    AVCodecParameters* parameters = nullptr; // a copy: the demuxer may update its own while workers open decoders
    AVRational timeBase {};
    const AVCodec* const codec;
    const int workerCount;

    // On the receiving thread only.
    std::deque<AVPacket*> leadIn; // the last packets read, references of their own
    bool demuxEnded = false;
    int segmentsMade = 0;
    std::unique_ptr<Context> previous;  // the decoder of the segment last handed out, while the next may need it
    size_t frameIndex = 0;              // frames of the head segment handed out
    int ended = 0;                      // the sticky result once the stream has ended or failed
    std::vector<const uint8_t*> planes; // of the buffer handed out last
    AVFrame* handedOut = nullptr;       // the frame handed out last, when it was kept whole

    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Segment>> segments; // in stream order; the head is being handed out
    std::deque<std::shared_ptr<Segment>> pending;  // not yet taken by a worker
    std::atomic<bool> stopping { false };
    std::vector<std::thread> workers;
};

} // namespace spoolbox
