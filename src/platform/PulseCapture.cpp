// Capture on the PulseAudio client API: the monitor source of a sink for one output, and the
// per-stream monitors of sink-inputs, mixed, for one program or everything but this process.

#include "Processes.h"
#include "PulseConnection.h"
#include "SoundServer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

namespace spoolbox
{

namespace
{
// Positions count in units of 100 ns: 10,000 make a millisecond.
constexpr double unitsPerSecond = 1.0e7;

// Places packets on the clock, given an estimate of when each one's first frame was captured
// (from the arrival time and the audio still waiting behind it). Consecutive packets follow each
// other exactly while the placement drifts slowly toward the estimates, so that jitter never
// shows as a gap and the sound card's clock does not drift away from ours. Audio that comes
// more than 50 ms after the last ended (the stream paused) starts again at its estimate, as
// does everything after a loss (the owner resets the clock then).
class PacketClock
{
public:
    explicit PacketClock (double r) : rate (r) {}

    // Returns the position of the packet's first frame and moves next on by the packet's length.
    // At 48000 Hz, 480 frames move it by 100,000 units, which is 10 ms.
    juce::int64 place (juce::int64 estimate, int frames)
    {
        // Positive when the packet came later than the running placement expects. The limits are
        // uneven: 50 ms late counts as a pause, while an early estimate is followed slowly until
        // it is a whole second off.
        const double error = (double) estimate - next;
        if (! anchored || error > 0.05 * unitsPerSecond || error < -unitsPerSecond)
        {
            next = (double) estimate;
            anchored = true;
        }
        else
        {
            // An estimate 2 ms late (20,000 units) moves the placement by 1,000. One 20 ms late
            // would move it by 10,000 and is held to 5,000.
            next += juce::jlimit (-5000.0, 5000.0, error * 0.05); // at most 0.5 ms a packet
        }
        // Only the returned value is rounded. next keeps its fraction, so packet lengths that are
        // not whole units add up without error.
        const auto position = (juce::int64) std::llround (next);
        next += frames * unitsPerSecond / rate;
        return position;
    }

    // The next packet is then placed at its own estimate, whatever came before.
    void reset() noexcept { anchored = false; }

private:
    double rate;
    bool anchored = false;
    // Where the next packet starts if it follows the last one without a gap.
    double next = 0.0;
};

// Packets from the main loop's thread to the capture thread, each a header and its bytes.
class PacketFifo
{
public:
    // Copied into the ring as raw bytes, so it must stay trivially copyable.
    struct Header
    {
        int frames = 0;
        int bytes = 0; // 0 for silence
        juce::int64 position = 0;
        bool discontinuity = false;
    };

    // The capacity is in bytes, headers included. AbstractFifo works without a lock for one
    // writing and one reading thread, so push() belongs to one thread and peek() and pop() to the
    // other.
    explicit PacketFifo (int capacity) : fifo (capacity), storage ((size_t) capacity) {}

    // Stores the whole packet or nothing. False means the reader has fallen behind, and the caller
    // must then mark the loss.
    bool push (const Header& h, const void* data)
    {
        const int total = (int) sizeof (Header) + h.bytes;
        if (fifo.getFreeSpace() < total)
            return false;
        // The write is published when scope goes out of scope, after header and bytes are both in
        // place. That is why peek() may take a complete header as proof of a complete packet.
        auto scope = fifo.write (total);
        int offset = 0;
        copyIn (scope, offset, &h, (int) sizeof (Header));
        if (h.bytes > 0)
            copyIn (scope, offset, data, h.bytes);
        return true;
    }

    // Copies the header without consuming it, so repeated calls see the same packet. The header
    // itself may be split by the end of the ring, hence the two copies.
    bool peek (Header& h) const
    {
        if (fifo.getNumReady() < (int) sizeof (Header))
            return false;
        int start1, size1, start2, size2;
        fifo.prepareToRead ((int) sizeof (Header), start1, size1, start2, size2);
        auto* out = reinterpret_cast<char*> (&h);
        std::memcpy (out, storage.data() + start1, (size_t) size1);
        if (size2 > 0)
            std::memcpy (out + size1, storage.data() + start2, (size_t) size2);
        return true;
    }

    // Needs a packet in the queue: the result of peek() is not checked here, so callers look
    // first. data grows to the largest packet seen and does not shrink, so its size is not the
    // packet's size; h.bytes is.
    void pop (Header& h, std::vector<char>& data)
    {
        peek (h);
        const int total = (int) sizeof (Header) + h.bytes;
        if ((int) data.size() < h.bytes)
            data.resize ((size_t) h.bytes);
        int start1, size1, start2, size2;
        fifo.prepareToRead (total, start1, size1, start2, size2);
        int skip = (int) sizeof (Header);
        int written = 0;
        // Passes over the header, wherever the ring splits. With a 24-byte header and a first part
        // of 10 bytes, the first call drops 10 and the second drops 14 before it copies.
        auto take = [&] (int start, int size)
        {
            const int drop = std::min (skip, size);
            skip -= drop;
            if (size > drop)
            {
                std::memcpy (data.data() + written, storage.data() + start + drop, (size_t) (size - drop));
                written += size - drop;
            }
        };
        take (start1, size1);
        take (start2, size2);
        fifo.finishedRead (total);
    }

    void clear() { fifo.reset(); }

private:
    // offset counts the bytes of this write already placed, over both parts. With a first part of
    // 30 bytes, a 24-byte header fits whole; of 100 data bytes, 6 then go to the end of the ring
    // and 94 to the start of the second part.
    void copyIn (const juce::AbstractFifo::ScopedWrite& scope, int& offset, const void* src, int n)
    {
        const auto* bytes = static_cast<const char*> (src);
        const int first = std::clamp (scope.blockSize1 - offset, 0, n);
        if (first > 0)
            std::memcpy (storage.data() + scope.startIndex1 + offset, bytes, (size_t) first);
        if (n > first)
            std::memcpy (storage.data() + scope.startIndex2 + (offset + first - scope.blockSize1), bytes + first,
                         (size_t) (n - first));
        offset += n;
    }

    juce::AbstractFifo fifo;
    std::vector<char> storage;
};

// The channel's bit in a WAV channel mask, or 0 when the position has none, as for mono and the
// auxiliary channels.
juce::uint32 speakerBit (pa_channel_position_t p)
{
    switch (p)
    {
    case PA_CHANNEL_POSITION_FRONT_LEFT:
        return 1;
    case PA_CHANNEL_POSITION_FRONT_RIGHT:
        return 2;
    case PA_CHANNEL_POSITION_FRONT_CENTER:
        return 4;
    case PA_CHANNEL_POSITION_LFE:
        return 8;
    case PA_CHANNEL_POSITION_REAR_LEFT:
        return 16;
    case PA_CHANNEL_POSITION_REAR_RIGHT:
        return 32;
    case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
        return 64;
    case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
        return 128;
    case PA_CHANNEL_POSITION_REAR_CENTER:
        return 256;
    case PA_CHANNEL_POSITION_SIDE_LEFT:
        return 512;
    case PA_CHANNEL_POSITION_SIDE_RIGHT:
        return 1024;
    case PA_CHANNEL_POSITION_TOP_CENTER:
        return 2048;
    case PA_CHANNEL_POSITION_TOP_FRONT_LEFT:
        return 4096;
    case PA_CHANNEL_POSITION_TOP_FRONT_CENTER:
        return 8192;
    case PA_CHANNEL_POSITION_TOP_FRONT_RIGHT:
        return 16384;
    case PA_CHANNEL_POSITION_TOP_REAR_LEFT:
        return 32768;
    case PA_CHANNEL_POSITION_TOP_REAR_CENTER:
        return 65536;
    case PA_CHANNEL_POSITION_TOP_REAR_RIGHT:
        return 131072;
    default:
        return 0;
    }
}

// The reverse of speakerBit(), found by trying every position, so the table above stays the one
// place to change. No two positions share a bit, so the answer is unique.
pa_channel_position_t positionOfBit (juce::uint32 bit)
{
    for (int p = 0; p < PA_CHANNEL_POSITION_MAX; ++p)
        if (speakerBit ((pa_channel_position_t) p) == bit)
            return (pa_channel_position_t) p;
    return PA_CHANNEL_POSITION_INVALID;
}

// What to ask of the server for an output's monitor: the sink's own sample format when we read
// it, its channels in WAV speaker order when every one has a WAV speaker, else a server downmix
// to stereo float.
void chooseFormat (const PulseConnection::Sink& sink, pa_sample_spec& spec, pa_channel_map& map, WaveFormat& wave)
{
    spec.rate = sink.spec.rate;
    switch (sink.spec.format)
    {
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_FLOAT32LE:
        spec.format = sink.spec.format;
        break;
    default:
        spec.format = PA_SAMPLE_FLOAT32LE;
        break;
    }

    const int n = sink.spec.channels;
    juce::uint32 mask = 0;
    // Plain stereo skips the mask and takes the last branch below, which keeps the sink's format.
    bool mappable = n > 2;
    for (int c = 0; c < n && mappable; ++c)
    {
        const auto bit = speakerBit (sink.map.map[c]);
        // A position without a WAV speaker, or one that occurs twice, rules the layout out, since
        // a mask can say neither.
        mappable = bit != 0 && (mask & bit) == 0;
        mask |= bit;
    }

    if (n == 1)
    {
        spec.channels = 1;
        pa_channel_map_init_mono (&map);
    }
    else if (mappable)
    {
        // WAV stores channels in ascending bit order, so the map is rebuilt from the mask and the
        // server reorders the audio. A sink with front left, front right, rear left, rear right,
        // centre, LFE gives mask 63 and is captured as front left, front right, centre, LFE, rear
        // left, rear right. The n distinct bits fill exactly n map entries.
        spec.channels = (juce::uint8) n;
        map.channels = (juce::uint8) n;
        int c = 0;
        for (int bit = 0; bit < 32; ++bit)
            if (mask & (1u << bit))
                map.map[c++] = positionOfBit (1u << bit);
    }
    else
    {
        // More than two channels that cannot be mapped: the server mixes them down, and float is
        // asked for whatever the sink's format.
        if (n != 2)
            spec.format = PA_SAMPLE_FLOAT32LE;
        spec.channels = 2;
        pa_channel_map_init_stereo (&map);
        // Bits gathered before the layout was ruled out must not reach the header.
        mask = 0;
    }

    // The switch at the top let through these three integer formats and float, so the default here
    // is float.
    int tag = WaveFormat::tagPcm;
    int bits = 16;
    switch (spec.format)
    {
    case PA_SAMPLE_S16LE:
        bits = 16;
        break;
    case PA_SAMPLE_S24LE:
        bits = 24;
        break;
    case PA_SAMPLE_S32LE:
        bits = 32;
        break;
    default:
        tag = WaveFormat::tagFloat, bits = 32;
        break;
    }

    wave = {};
    wave.channels = spec.channels;
    wave.sampleRate = spec.rate;
    wave.bitsPerSample = bits;
    wave.formatTag = tag;
    if (spec.channels > 2)
    {
        // Beyond two channels the header takes its extensible form: the real format tag moves to
        // subFormatTag, and the mask says which speakers the channels belong to.
        wave.formatTag = WaveFormat::tagExtensible;
        wave.extensionSize = 22;
        wave.subFormatTag = (juce::uint32) tag;
        wave.channelMask = mask;
    }
}

// Values of -1 leave the choice to the server. fragsize is the one that counts for recording: 10
// ms a fragment, which for 48000 Hz stereo float is 480 frames or 3840 bytes.
pa_buffer_attr lowLatency (const pa_sample_spec& spec)
{
    pa_buffer_attr attr;
    attr.maxlength = (juce::uint32) -1;
    attr.tlength = (juce::uint32) -1;
    attr.prebuf = (juce::uint32) -1;
    attr.minreq = (juce::uint32) -1;
    attr.fragsize = (juce::uint32) pa_usec_to_bytes (10000, &spec);
    return attr;
}

// ---------------------------------------------------------------------------------------------
// One output: its sink's monitor source.
class OutputCapture final : public CaptureStream, public EndpointVolume, public PulseConnection::Listener
{
public:
    // Copies what it needs, so the sink reference need not outlive the call. The queue holds 4
    // MiB, about 11 seconds of 48000 Hz stereo float, before a stalled capture thread loses audio.
    OutputCapture (PulseConnection& c, const PulseConnection::Sink& sink)
        : connection (c), sinkIndex (sink.index), monitor (sink.monitorSource), clock (sink.spec.rate), fifo (1 << 22)
    {
        chooseFormat (sink, spec, map, wave);
        frameBytes = (int) pa_frame_size (&spec);
        // Fills in the volume now, so read() has an answer before start().
        sinkChanged (sink);
    }

    ~OutputCapture() override { stop(); }

    bool format (WaveFormat& out) override
    {
        out = wave;
        return wave.channels > 0 && wave.sampleRate > 0.0;
    }

    bool start (CaptureError& error) override
    {
        PulseConnection::Lock lock (connection);
        if (! connection.isReady())
        {
            error = connection.lastError();
            return false;
        }
        stream = pa_stream_new (connection.context(), "Spoolbox recording", &spec, &map);
        if (stream == nullptr)
        {
            error = connection.lastError();
            return false;
        }
        // Set before connecting, so that neither early audio nor an early failure goes unseen.
        pa_stream_set_read_callback (stream, onRead, this);
        pa_stream_set_state_callback (stream, onState, this);
        pa_stream_set_overflow_callback (stream, onOverflow, this);

        const auto attr = lowLatency (spec);
        bool timedOut = false;
        if (! connectRecordStream (connection, stream, monitor, attr, timedOut))
        {
            // The error is taken before the stream is closed, so that it describes the failed
            // connect.
            error = timedOut ? PulseConnection::errorFor (PA_ERR_TIMEOUT) : connection.lastError();
            closeRecordStream (stream);
            return false;
        }
        connection.addListener (this);
        listening = true;
        // The volume may have changed between the constructor and the moment this object began to
        // listen.
        if (auto it = connection.sinks().find (sinkIndex); it != connection.sinks().end())
            sinkChanged (it->second);
        return true;
    }

    // The monitor capture itself keeps the sink running: nothing more to start.
    bool startKeepAlive() override { return true; }

    void stop() override
    {
        if (stream == nullptr && ! listening)
            return;
        PulseConnection::Lock lock (connection);
        if (listening)
            connection.removeListener (this);
        listening = false;
        closeRecordStream (stream);
    }

    // Looks into the queue first, so a waiting packet returns at once. A failure signals the same
    // event, and the caller then learns of it from nextPacketFrames().
    void waitForPackets (int timeoutMs) override
    {
        PacketFifo::Header h;
        if (! fifo.peek (h))
            dataReady.wait (timeoutMs);
    }

    // Packets already queued are handed out before a failure is reported, so the end of a
    // recording is not cut off. 0 means nothing yet, -1 that the stream is gone.
    int nextPacketFrames (CaptureError& error) override
    {
        PacketFifo::Header h;
        if (fifo.peek (h))
            return h.frames;
        if (const int e = failure.load(); e != 0)
        {
            error = PulseConnection::errorFor (e);
            return -1;
        }
        return 0;
    }

    // Call it after nextPacketFrames() returned a positive number, since pop() relies on a queued
    // packet. packet.data points into this object's buffer and holds until the next getPacket(),
    // which may overwrite or move it.
    bool getPacket (CapturePacket& packet, CaptureError&) override
    {
        PacketFifo::Header h;
        fifo.pop (h, data);
        packet.frames = h.frames;
        packet.data = h.bytes > 0 ? data.data() : nullptr;
        packet.silent = h.bytes == 0;
        packet.discontinuity = h.discontinuity;
        packet.timestampError = false;
        packet.position = h.position;
        return true;
    }

    // Nothing to give back: getPacket() has already taken the packet off the queue.
    void releasePacket() override {}

    EndpointVolume* endpointVolume() override { return this; }

    bool hardwareVolume() override { return hardware.load(); }

    // Runs apart from the main loop's thread without its lock, which is why the values are
    // atomics.
    bool read (float& scalar, float& levelDb, bool& isMuted) override
    {
        if (! known.load())
            return false;
        scalar = volumeScalar.load();
        levelDb = volumeDb.load();
        isMuted = muted.load();
        return true;
    }

    void sinkChanged (const PulseConnection::Sink& sink) override
    {
        if (sink.index != sinkIndex)
            return;
        const auto v = PulseConnection::volumeOf (sink);
        volumeScalar = v.scalar;
        volumeDb = v.levelDb;
        muted = v.muted;
        hardware = v.hardwareVolume;
        // Set last, so read() cannot hand out the initial values as if they were the sink's.
        known = true;
    }

private:
    // Empties the stream on each call, so the size passed in is not needed. With 960 frames
    // waiting at 48000 Hz, the first is taken as captured 20 ms ago; after a fragment of 480, the
    // next one starts 10 ms ago.
    static void onRead (pa_stream* s, size_t, void* user)
    {
        auto& self = *static_cast<OutputCapture*> (user);
        // Everything readable now was captured before now, the first byte longest ago.
        const juce::int64 now = PulseConnection::clockNow();
        auto waiting = (juce::int64) (pa_stream_readable_size (s) / (size_t) self.frameBytes);
        while (pa_stream_readable_size (s) > 0)
        {
            const void* bytes = nullptr;
            size_t n = 0;
            // Zero bytes mean an empty buffer. A null pointer with a size is a hole in the stream:
            // it goes on as silence and must still be dropped.
            if (pa_stream_peek (s, &bytes, &n) < 0 || n == 0)
                break;
            const int frames = (int) (n / (size_t) self.frameBytes);
            self.deliver (bytes, frames, now - (juce::int64) ((double) waiting * unitsPerSecond / self.spec.rate));
            // More audio may arrive during the loop, so the count from before it can fall below
            // what is read.
            waiting = std::max<juce::int64> (0, waiting - frames);
            // Only after deliver(): the drop makes bytes invalid.
            pa_stream_drop (s);
        }
        self.dataReady.signal();
    }

    // Queues a fragment in pieces of at most 4096 frames, so 10000 frames become 4096, 4096 and
    // 1808. Null bytes queue headers alone, which stand for silence and take hardly any room.
    void deliver (const void* bytes, int frames, juce::int64 estimate)
    {
        constexpr int piece = 4096;
        const auto* p = static_cast<const char*> (bytes);
        for (int done = 0; done < frames;)
        {
            const int n = std::min (piece, frames - done);
            PacketFifo::Header h;
            h.frames = n;
            h.bytes = p != nullptr ? n * frameBytes : 0;
            // The mark goes on the first packet that gets into the queue after a loss, and lost is
            // cleared only once that packet is in.
            h.discontinuity = lost;
            h.position = clock.place (estimate, n);
            if (fifo.push (h, p != nullptr ? p + (size_t) done * (size_t) frameBytes : nullptr))
            {
                lost = false;
            }
            else
            {
                lost = true;
                // place() has already counted the lost piece as if it followed on. Starting afresh
                // puts the next packet at its own estimate.
                clock.reset();
            }
            estimate += (juce::int64) (n * unitsPerSecond / spec.rate);
            done += n;
        }
    }

    // The server's buffer ran over and audio is gone. This runs on the main loop's thread like
    // onRead(), so lost and clock need no lock.
    static void onOverflow (pa_stream*, void* user)
    {
        auto& self = *static_cast<OutputCapture*> (user);
        self.lost = true;
        self.clock.reset();
    }

    static void onState (pa_stream* s, void* user)
    {
        auto& self = *static_cast<OutputCapture*> (user);
        const auto state = pa_stream_get_state (s);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        {
            const int e = pa_context_errno (pa_stream_get_context (s));
            // A stream can end with no error set on the context. failure must still become
            // nonzero, because 0 means that all is well.
            self.failure = e != PA_OK ? e : PA_ERR_KILLED;
            self.dataReady.signal();
        }
    }

    PulseConnection& connection;
    const juce::uint32 sinkIndex;
    const juce::String monitor;
    pa_sample_spec spec {};
    pa_channel_map map {};
    WaveFormat wave;
    int frameBytes = 1;
    pa_stream* stream = nullptr;
    bool listening = false;

    // Main loop's thread:
    PacketClock clock;
    bool lost = false;

    PacketFifo fifo;
    juce::WaitableEvent dataReady;
    std::atomic<int> failure { 0 };
    // The capture thread's copy of the current packet, which getPacket() points to.
    std::vector<char> data;

    std::atomic<bool> known { false }, muted { false }, hardware { false };
    std::atomic<float> volumeScalar { 1.0f }, volumeDb { 0.0f };
};

// ---------------------------------------------------------------------------------------------
// The playback streams of one program, or of everything but this process, each captured through
// its own monitor and mixed. A stream that delivered within the last 100 ms holds the mix back
// until its audio is there; the others add what they have.
class ProgramCapture final : public CaptureStream, public PulseConnection::Listener
{
public:
    // The server is asked for a whole rate from 8000 to 768000, and rate is read back from it. At
    // 48000 Hz each stream's ring holds 96000 frames, two seconds, and a packet at most 4800, a
    // tenth of a second.
    ProgramCapture (PulseConnection& c, const juce::String& programName, double sampleRate)
        : connection (c), program (programName), rate (sampleRate), ownPid (ownProcessId()), clock (sampleRate)
    {
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.channels = 2;
        spec.rate = (juce::uint32) juce::jlimit (8000, 768000, juce::roundToInt (rate));
        rate = spec.rate;
        pa_channel_map_init_stereo (&map);
        ringFrames = (int) rate * 2;
        maxPacket = std::max (1, (int) rate / 10);
    }

    ~ProgramCapture() override { stop(); }

    bool format (WaveFormat& out) override
    {
        out = {};
        out.formatTag = WaveFormat::tagFloat;
        out.channels = 2;
        out.sampleRate = rate;
        out.bitsPerSample = 32;
        return true;
    }

    // Succeeds even when nothing plays yet: streams that appear later come in through
    // inputChanged().
    bool start (CaptureError& error) override
    {
        PulseConnection::Lock lock (connection);
        if (! connection.isReady())
        {
            error = connection.lastError();
            return false;
        }
        connection.addListener (this);
        listening = true;
        // Remembered so that nextPacketFrames() can tell when the connection was replaced, which
        // ends this capture.
        generation = connection.generation();
        // A copy, so the loop does not depend on the connection's own map staying still while
        // follow() runs.
        const auto inputs = connection.inputs();
        for (const auto& [index, in] : inputs)
            follow (in);
        return true;
    }

    bool startKeepAlive() override { return false; }

    void stop() override
    {
        if (! listening)
            return;
        PulseConnection::Lock lock (connection);
        connection.removeListener (this);
        listening = false;
        // Taken after the connection's lock, the same order as in the main loop's callbacks.
        // Taking them the other way round could deadlock.
        const juce::ScopedLock ml (mixLock);
        for (auto& [index, source] : sources)
            closeRecordStream (source->stream);
        // Freed after the streams are closed, because their callbacks hold plain pointers to the
        // sources.
        sources.clear();
    }

    // onRead() signals new audio. A stream that merely falls quiet sends no signal, so the timeout
    // brings the caller back to mix what is left.
    void waitForPackets (int timeoutMs) override { dataReady.wait (timeoutMs); }

    // A mixed packet stays pending until releasePacket(), so repeated calls give the same one. A
    // lost connection is reported only once there is nothing left to mix.
    int nextPacketFrames (CaptureError& error) override
    {
        if (pendingFrames == 0)
            mix();
        if (pendingFrames == 0 && connection.generation() != generation)
        {
            error = PulseConnection::errorFor (PA_ERR_CONNECTIONTERMINATED);
            return -1;
        }
        return pendingFrames;
    }

    // The data stays in place until the packet is released and the next mix overwrites it.
    bool getPacket (CapturePacket& packet, CaptureError&) override
    {
        packet.data = mixed.data();
        packet.frames = pendingFrames;
        packet.silent = false;
        packet.discontinuity = pendingDiscontinuity;
        packet.timestampError = false;
        packet.position = pendingPosition;
        return true;
    }

    void releasePacket() override { pendingFrames = 0; }

    EndpointVolume* endpointVolume() override { return nullptr; }

    void inputChanged (const PulseConnection::Input& in) override { follow (in); }

    // Marks the source as ended but keeps it while its ring holds audio, so the last sounds still
    // reach the mix. An ended source no longer holds the others back.
    void inputRemoved (juce::uint32 index) override
    {
        const juce::ScopedLock ml (mixLock);
        if (auto it = sources.find (index); it != sources.end())
        {
            closeRecordStream (it->second->stream);
            it->second->ended = true;
        }
        sweep();
    }

private:
    // One followed sink-input. The stream's callbacks get its address, so it lives behind a
    // unique_ptr and does not move when the map changes.
    struct Source
    {
        ProgramCapture* owner = nullptr;
        juce::uint32 input = PA_INVALID_INDEX;
        pa_stream* stream = nullptr;
        std::vector<float> ring; // interleaved stereo
        // In frames, not floats. The place to write is (readIndex + fill) modulo the ring's
        // length, so it is not stored.
        int fill = 0, readIndex = 0;
        // Far in the past: a new stream does not hold the mix back before its first audio.
        double lastArrivalMs = -1.0e9;
        // Atomic because onState() sets it without the mix lock.
        std::atomic<bool> ended { false };
    };

    // With no program named, this process is left out, so its own playback is not recorded.
    // Otherwise the ancestors count as well, for programs that play sound through a helper
    // process.
    bool wanted (const PulseConnection::Input& in) const
    {
        if (program.isEmpty())
            return in.processId != ownPid;
        return in.binary.equalsIgnoreCase (program) || processDescendsFrom (in.processId, program);
    }

    // Main loop locked.
    void follow (const PulseConnection::Input& in)
    {
        {
            const juce::ScopedLock ml (mixLock);
            sweep();
            // Called for every change to an input, volume changes included, so one that is already
            // followed must be left alone.
            if (auto it = sources.find (in.index); it != sources.end())
            {
                if (! it->second->ended)
                    return;
                closeRecordStream (it->second->stream); // its stream failed: start over
                sources.erase (it);
            }
        }
        // A stream turned away here is not remembered, so its next change is judged anew.
        if (! wanted (in))
            return;

        auto source = std::make_unique<Source>();
        source->owner = this;
        source->input = in.index;
        source->ring.assign ((size_t) ringFrames * 2, 0.0f);

        pa_stream* s = pa_stream_new (connection.context(), "Spoolbox program capture", &spec, &map);
        if (s == nullptr)
            return;
        // Limits the recording to this one sink-input instead of all that the sink plays. It must
        // be set before the stream connects.
        pa_stream_set_monitor_stream (s, in.index);
        pa_stream_set_read_callback (s, onRead, source.get());
        pa_stream_set_state_callback (s, onState, source.get());
        // When the sink is unknown the name stays null and the server picks the source.
        juce::String monitorName;
        if (auto it = connection.sinks().find (in.sink); it != connection.sinks().end())
            monitorName = it->second.monitorSource;
        const auto attr = lowLatency (spec);
        // The connection is not waited for. If it fails later, onState() marks the source as
        // ended, and the next change to this input starts over.
        if (pa_stream_connect_record (s, monitorName.isNotEmpty() ? monitorName.toRawUTF8() : nullptr, &attr,
                                      PA_STREAM_ADJUST_LATENCY) < 0)
        {
            closeRecordStream (s);
            return;
        }
        source->stream = s;
        const juce::ScopedLock ml (mixLock);
        // The move hands over ownership but leaves the Source where it is, so the pointers given
        // to the callbacks stay good.
        sources[in.index] = std::move (source);
    }

    // Mix locked: forget streams that ended and were mixed to the last frame.
    void sweep()
    {
        for (auto it = sources.begin(); it != sources.end();)
        {
            if (it->second->ended && it->second->fill == 0)
            {
                closeRecordStream (it->second->stream);
                it = sources.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    static void onRead (pa_stream* s, size_t, void* user)
    {
        auto& source = *static_cast<Source*> (user);
        auto& self = *source.owner;
        while (pa_stream_readable_size (s) > 0)
        {
            const void* bytes = nullptr;
            size_t n = 0;
            if (pa_stream_peek (s, &bytes, &n) < 0 || n == 0)
                break;
            // A frame is two 4-byte floats. The mix lock is taken per fragment, so the capture
            // thread can get in between.
            const int frames = (int) (n / 8);
            const juce::ScopedLock ml (self.mixLock);
            self.append (source, static_cast<const float*> (bytes), frames);
            pa_stream_drop (s);
        }
        self.dataReady.signal();
    }

    // Leaves the source in the map; sweep() or follow() removes it later under the mix lock.
    static void onState (pa_stream* s, void* user)
    {
        const auto state = pa_stream_get_state (s);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            static_cast<Source*> (user)->ended = true;
    }

    // Mix locked. Null data is a hole: silence.
    void append (Source& source, const float* interleaved, int frames)
    {
        source.lastArrivalMs = juce::Time::getMillisecondCounterHiRes();
        const int size = ringFrames;
        // More than the whole ring in one go: only the newest part can be kept.
        if (frames > size)
        {
            if (interleaved != nullptr)
                interleaved += (size_t) (frames - size) * 2;
            frames = size;
            lost = true;
        }
        // The oldest frames make way for new ones. With a ring of 96000, a fill of 95000 and 2000
        // frames coming in, 1000 are dropped and the ring ends up exactly full.
        const int overflow = source.fill + frames - size;
        if (overflow > 0)
        {
            source.readIndex = (source.readIndex + overflow) % size;
            source.fill -= overflow;
            lost = true;
        }
        int write = (source.readIndex + source.fill) % size;
        for (int i = 0; i < frames; ++i)
        {
            source.ring[(size_t) write * 2] = interleaved != nullptr ? interleaved[2 * i] : 0.0f;
            source.ring[(size_t) write * 2 + 1] = interleaved != nullptr ? interleaved[2 * i + 1] : 0.0f;
            write = write + 1 == size ? 0 : write + 1;
        }
        source.fill += frames;
    }

    // Capture thread: makes the next packet when the streams that play have delivered it.
    void mix()
    {
        const juce::ScopedLock ml (mixLock);
        const double nowMs = juce::Time::getMillisecondCounterHiRes();
        // Live streams set the pace. One that has been silent for 100 ms drops out of this count,
        // so a paused player cannot stall the rest.
        auto live = [nowMs] (const Source& source) { return ! source.ended && nowMs - source.lastArrivalMs < 100.0; };

        int slowest = std::numeric_limits<int>::max();
        int most = 0;
        bool anyLive = false;
        for (auto& [index, source] : sources)
        {
            most = std::max (most, source->fill);
            if (live (*source))
            {
                anyLive = true;
                slowest = std::min (slowest, source->fill);
            }
        }

        const int size = ringFrames;
        if (anyLive)
        {
            // A stream on a faster clock than the others runs ahead of them: keep it within half a
            // second. (A late capture thread leaves every stream with a backlog: nothing goes then.)
            const int ahead = (int) rate / 2;
            for (auto& [index, source] : sources)
                if (live (*source) && source->fill - slowest > ahead)
                {
                    // Cuts back to a quarter second ahead and not just to the limit, so the next
                    // cut is some way off. At 48000 Hz with slowest at 1000 and a fill of 26000,
                    // 13000 frames go and 13000 stay, 12000 ahead.
                    const int drop = source->fill - slowest - ahead / 2;
                    source->readIndex = (source->readIndex + drop) % size;
                    source->fill -= drop;
                    lost = true;
                }
        }

        // A live stream with an empty ring makes this 0, and the mix waits for it. With none live,
        // the fullest ring counts, so what remains is played out.
        const int waiting = anyLive ? slowest : most;
        const int n = std::min (waiting, maxPacket);
        if (n <= 0)
            return;

        if ((int) mixed.size() < n * 2)
            mixed.resize ((size_t) n * 2);
        // The buffer keeps its largest size, and the sums below need zeros to start from.
        std::fill_n (mixed.data(), n * 2, 0.0f);
        for (auto& [index, source] : sources)
        {
            // A stream with fewer than n frames adds what it has, and the rest of the packet lacks
            // its sound. Live ones have at least n.
            const int k = std::min (n, source->fill);
            for (int i = 0; i < k; ++i)
            {
                const int r = (source->readIndex + i) % size;
                mixed[(size_t) i * 2] += source->ring[(size_t) r * 2];
                mixed[(size_t) i * 2 + 1] += source->ring[(size_t) r * 2 + 1];
            }
            source->readIndex = (source->readIndex + k) % size;
            source->fill -= k;
        }

        // The first frame waited behind everything the streams hold.
        const juce::int64 now = PulseConnection::clockNow();
        // Measured by all that waits, not by n: with 9600 frames waiting at 48000 Hz the packet
        // starts 200 ms ago, though it holds at most 100 ms.
        pendingPosition = clock.place (now - (juce::int64) ((double) waiting * unitsPerSecond / rate), n);
        // A loss in any one stream marks the whole mixed packet, once.
        pendingDiscontinuity = lost;
        lost = false;
        pendingFrames = n;
    }

    PulseConnection& connection;
    const juce::String program;
    double rate;
    const int ownPid;
    pa_sample_spec spec {};
    pa_channel_map map {};
    int ringFrames = 0, maxPacket = 0;
    bool listening = false;
    int generation = 0;

    juce::CriticalSection mixLock; // sources' rings and fills, lost
    std::map<juce::uint32, std::unique_ptr<Source>> sources;
    bool lost = false;

    juce::WaitableEvent dataReady;

    // Capture thread:
    PacketClock clock;
    std::vector<float> mixed;
    int pendingFrames = 0;
    bool pendingDiscontinuity = false;
    juce::int64 pendingPosition = 0;
};

// ---------------------------------------------------------------------------------------------
class PulseBackend final : public CaptureBackend
{
public:
    bool connect (CaptureError& error) override { return connection().ensureConnected (error); }

    bool findOutput (const juce::String& id, Output& output, CaptureError& error) override
    {
        PulseConnection::Lock lock (connection());
        // An empty id asks for the default output. The sink pointer belongs to the connection, so
        // the strings are copied out while the lock is held.
        const auto* sink = id.isEmpty() ? connection().defaultSink() : connection().findSink (id);
        if (sink == nullptr)
        {
            error = PulseConnection::errorFor (PA_ERR_NOENTITY);
            return false;
        }
        output.id = sink->name;
        output.name = sink->description.isNotEmpty() ? sink->description : sink->name;
        return true;
    }

    std::unique_ptr<CaptureStream> openOutput (const Output& output, CaptureError& error) override
    {
        PulseConnection::Lock lock (connection());
        // Looked up again by name, since the sink may have gone after findOutput(). The lock
        // covers the constructor, which reads the sink.
        const auto* sink = connection().findSink (output.id);
        if (sink == nullptr)
        {
            error = PulseConnection::errorFor (PA_ERR_NOENTITY);
            return nullptr;
        }
        return std::make_unique<OutputCapture> (connection(), *sink);
    }

    bool supportsProgramCapture() override
    {
        PulseConnection::Lock lock (connection());
        return connection().protocolVersion() >= 13;
    }

    bool isProgramRunning (const juce::String& program) override
    {
        {
            // A stream's own program name is tried first. The inner block gives the lock back
            // before the walk through /proc, which would otherwise hold up the main loop.
            PulseConnection::Lock lock (connection());
            for (const auto& [index, in] : connection().inputs())
                if (in.binary.equalsIgnoreCase (program))
                    return true;
        }
        return isProcessRunning (program);
    }

    double defaultOutputRate() override
    {
        PulseConnection::Lock lock (connection());
        const auto* sink = connection().defaultSink();
        // 0 tells the caller that there is no default output.
        return sink != nullptr ? (double) sink->spec.rate : 0.0;
    }

    std::unique_ptr<CaptureStream> openPrograms (const juce::String& program, double sampleRate, CaptureError&) override
    {
        // Opens nothing on the server yet, so there is no error to report; that comes from
        // start().
        return std::make_unique<ProgramCapture> (connection(), program, sampleRate);
    }

    juce::int64 now() override { return PulseConnection::clockNow(); }

private:
    static PulseConnection& connection() { return PulseConnection::get(); }
};
} // namespace

CaptureBackend& soundServerCapture()
{
    // Built on the first call and shared by all callers, so the reference stays good until the
    // program exits.
    static PulseBackend backend;
    return backend;
}

} // namespace spoolbox
