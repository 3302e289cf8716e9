// Inputs as a framework device type on the sound server's sources: every microphone and
// interface by the name the desktop shows, with its channels named by position, and after them
// the monitors of the outputs. A device records float samples at the rate it was opened at; its
// callback runs on the main loop's thread.

#include "InputDevices.h"
#include "PulseConnection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace spoolbox
{

namespace
{
// isDefault is filled in by querySources once all answers are in, because the default's name
// arrives in a separate reply.
struct SourceEntry
{
    juce::String paName;      // what the server opens
    juce::String displayName; // what the user sees and the settings keep
    pa_sample_spec spec {};
    pa_channel_map map {};
    bool monitor = false;
    bool isDefault = false;
};

// Collects the two replies of one query. pending counts those still to come; the callbacks change
// it on the loop's thread, under the lock.
struct SourceQuery
{
    std::vector<SourceEntry> sources;
    juce::String defaultName;
    int pending = 0;
};

// Called once per source, then once with eol not zero for the end or a failure. Only that last
// call lowers the count.
void onSource (pa_context*, const pa_source_info* info, int eol, void* user)
{
    auto& q = *static_cast<SourceQuery*> (user);
    if (eol != 0 || info == nullptr)
    {
        if (eol != 0)
            --q.pending;
        return;
    }
    SourceEntry e;
    e.paName = juce::String::fromUTF8 (info->name != nullptr ? info->name : "");
    e.displayName = juce::String::fromUTF8 (info->description != nullptr ? info->description : "").trim();
    if (e.displayName.isEmpty())
        e.displayName = e.paName;
    e.spec = info->sample_spec;
    e.map = info->channel_map;
    // A source that belongs to a sink is its monitor and carries what that output plays.
    e.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    // Without a name a source can't be opened, and without channels it has nothing to record.
    if (e.paName.isNotEmpty() && e.map.channels > 0)
        q.sources.push_back (e);
}

void onServer (pa_context*, const pa_server_info* info, void* user)
{
    auto& q = *static_cast<SourceQuery*> (user);
    if (info != nullptr && info->default_source_name != nullptr)
        q.defaultName = juce::String::fromUTF8 (info->default_source_name);
    // Counted down even without info, so a failed reply just leaves no default.
    --q.pending;
}

// The sources now on the server: microphones and interfaces first, then the monitors, each
// group in the server's order; equal names get a number so that each name opens one source.
std::vector<SourceEntry> querySources()
{
    auto& connection = PulseConnection::get();
    CaptureError error;
    if (! connection.ensureConnected (error))
        return {};

    // On the heap: should the server never answer, the callbacks may still come, later.
    auto query = std::make_unique<SourceQuery>();
    auto& q = *query;
    {
        PulseConnection::Lock lock (connection);
        // The connection may have been lost between ensureConnected and taking the lock.
        if (! connection.isReady())
            return {};
        // Set before the requests go out; a request that fails to start is taken off again at
        // once.
        q.pending = 2;
        for (auto* op : { pa_context_get_server_info (connection.context(), onServer, &q),
                          pa_context_get_source_info_list (connection.context(), onSource, &q) })
        {
            if (op != nullptr)
                pa_operation_unref (op);
            else
                --q.pending;
        }
        if (! connection.waitUntil ([&q] { return q.pending <= 0; }, 3000))
        {
            (void) query.release(); // left to the callbacks that may still come
            return {};
        }
    }

    // Both replies are in, so the list can be used without the lock. Sorting comes before
    // numbering, so a microphone keeps the plain name and a monitor of the same name gets the
    // number.
    std::stable_partition (q.sources.begin(), q.sources.end(), [] (const SourceEntry& e) { return ! e.monitor; });
    juce::StringArray seen;
    for (auto& e : q.sources)
    {
        const auto base = e.displayName;
        // Three sources called "Mic" become "Mic", "Mic (2)" and "Mic (3)". Numbers are tried
        // until one is free, so a source that already bears the name "Mic (2)" is not doubled.
        for (int n = 2; seen.contains (e.displayName); ++n)
            e.displayName = base + " (" + juce::String (n) + ")";
        seen.add (e.displayName);
        // Compared by the server's name, since the display name may just have been changed.
        e.isDefault = e.paName == q.defaultName;
    }
    return q.sources;
}

// The result has one name per channel in the map's order, so an index into it is also the
// channel's place in a frame. A position without a name is counted from 1: index 2 becomes
// "Channel 3".
juce::StringArray channelNamesOf (const pa_channel_map& map)
{
    juce::StringArray names;
    for (int c = 0; c < map.channels; ++c)
    {
        const char* pretty = pa_channel_position_to_pretty_string (map.map[c]);
        names.add (pretty != nullptr ? juce::String::fromUTF8 (pretty) : "Channel " + juce::String (c + 1));
    }
    return names;
}

// One source, opened as a record stream of all its channels; the active ones reach the callback.
class SourceDevice final : public juce::AudioIODevice
{
public:
    // Takes its own copy of the entry, so a later scan doesn't affect it. The server isn't
    // contacted until open.
    SourceDevice (const SourceEntry& e, const juce::String& deviceTypeName)
        : juce::AudioIODevice (e.displayName, deviceTypeName), entry (e), names (channelNamesOf (e.map))
    {
    }

    // The stream's callbacks hold a pointer to this object, so the stream has to go before the
    // members do.
    ~SourceDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return names; }

    // The server converts rates, so the usual ones are offered whatever the source runs at. Its
    // own rate is added if missing, and the sort puts it in place: 12000 lands between 11025 and
    // 16000.
    juce::Array<double> getAvailableSampleRates() override
    {
        juce::Array<double> rates { 8000.0,  11025.0, 16000.0, 22050.0,  32000.0, 44100.0,
                                    48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
        rates.addIfNotAlreadyThere ((double) entry.spec.rate);
        std::sort (rates.begin(), rates.end());
        return rates;
    }

    juce::Array<int> getAvailableBufferSizes() override { return { getDefaultBufferSize() }; }

    // 10 ms of sound, but at least 64 frames: 480 at 48000 Hz, 441 at 44100 Hz.
    int getDefaultBufferSize() override { return std::max (64, (int) (getCurrentSampleRate() / 100.0)); }

    // Returns empty text on success, otherwise the reason. Data flows from the server once this
    // succeeds, but is discarded until start sets a callback.
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger&, double sampleRate,
                       int bufferSizeSamples) override
    {
        close();
        // Written as a negated range so that a rate that is not a number is refused too.
        if (! (sampleRate >= 1.0 && sampleRate <= (double) PA_RATE_MAX))
            return "the sound server does not record at " + juce::String (sampleRate) + " Hz";

        // Only channels the source has are kept: bits 1 and 5 asked of a stereo source leave just
        // 1.
        active.clear();
        for (int c = 0; c < names.size(); ++c)
            if (inputChannels[c])
                active.push_back (c);
        activeBits.clear();
        for (const int c : active)
            activeBits.setBit (c);

        // The stream always has all the source's channels, as float; deliver picks out the active
        // ones.
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = (juce::uint32) std::lround (sampleRate);
        spec.channels = entry.map.channels;
        blockFrames = std::max (64, bufferSizeSamples > 0 ? bufferSizeSamples : (int) (spec.rate / 100));
        // Allocated here so that the audio path needn't allocate. pointers leads into these
        // vectors, so they must not be resized while the stream exists.
        buffers.assign (active.size(), std::vector<float> ((size_t) maxPiece, 0.0f));
        pointers.clear();
        for (auto& b : buffers)
            pointers.push_back (b.data());

        auto& connection = PulseConnection::get();
        CaptureError error;
        // Done before the lock is taken, as ensureConnected needs the loop unlocked.
        if (! connection.ensureConnected (error))
            return "the sound server is not running";

        PulseConnection::Lock lock (connection);
        stream = pa_stream_new (connection.context(), "Spoolbox input", &spec, &entry.map);
        if (stream == nullptr)
            return pa_strerror (pa_context_errno (connection.context()));
        pa_stream_set_read_callback (stream, onRead, this);
        pa_stream_set_state_callback (stream, onState, this);

        pa_buffer_attr attr {};
        attr.maxlength = (juce::uint32) -1;
        attr.tlength = attr.prebuf = attr.minreq = (juce::uint32) -1;
        // The fragment is given in bytes: 480 frames of 2 channels at 4 bytes each make 3840.
        attr.fragsize = (juce::uint32) ((size_t) blockFrames * pa_frame_size (&spec));
        bool timedOut = false;
        if (! connectRecordStream (connection, stream, entry.paName, attr, timedOut))
        {
            // The message is put together before the stream is closed, because closing makes
            // further calls on the same context and could replace its error.
            const juce::String text = timedOut ? juce::String ("the sound server did not answer")
                                               : juce::String (pa_strerror (pa_context_errno (connection.context())));
            closeRecordStream (stream);
            return text;
        }
        // Reports the rate the server settled on, which getCurrentSampleRate then returns.
        if (const auto* real = pa_stream_get_sample_spec (stream))
            spec.rate = real->rate;
        running = true;
        return {};
    }

    void close() override
    {
        // The callback is detached first, so it gets its stop notice before the stream goes. A
        // device that was never opened returns before the lock, for which the loop might not exist
        // yet.
        stop();
        if (stream == nullptr)
            return;
        PulseConnection::Lock lock (PulseConnection::get());
        closeRecordStream (stream);
        running = false;
    }

    bool isOpen() override { return stream != nullptr; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr || stream == nullptr || callback != nullptr)
            return;
        // Called before the callback is published below, so no block can reach it until it has
        // prepared.
        newCallback->audioDeviceAboutToStart (this);
        PulseConnection::Lock lock (PulseConnection::get());
        // The stream may have failed since open, in which case onState has cleared the flag.
        if (! running)
            return;
        callback = newCallback;
        playing = true;
    }

    void stop() override
    {
        juce::AudioIODeviceCallback* old = nullptr;
        if (stream != nullptr)
        {
            // The loop's thread delivers under this lock, so once it is released no block can
            // still be on its way to the old callback. audioDeviceStopped is then called without
            // the lock. If onState took the callback away first, there is nobody left to tell.
            PulseConnection::Lock lock (PulseConnection::get());
            old = callback;
            callback = nullptr;
            playing = false;
        }
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return playing.load(); }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockFrames; }

    // Before opening this is the source's own rate, which the default buffer size is then worked
    // out from.
    double getCurrentSampleRate() override { return stream != nullptr ? (double) spec.rate : (double) entry.spec.rate; }

    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return activeBits; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return blockFrames; }

private:
    static constexpr int maxPiece = 8192;

    // Main loop's thread, loop locked.
    static void onRead (pa_stream* s, size_t, void* user)
    {
        auto& self = *static_cast<SourceDevice*> (user);
        // Empties the whole backlog, as one call may find several fragments. An error in the
        // readable size is a huge number, so the loop is entered and the failing peek ends it.
        while (pa_stream_readable_size (s) > 0)
        {
            const void* bytes = nullptr;
            size_t n = 0;
            // No bytes means an empty buffer, which must not be dropped. A null pointer with a
            // length is a hole: it goes on to deliver as silence and is dropped like data.
            if (pa_stream_peek (s, &bytes, &n) < 0 || n == 0)
                break;
            self.deliver (static_cast<const float*> (bytes), (int) (n / pa_frame_size (&self.spec)));
            pa_stream_drop (s);
        }
    }

    // Splits the interleaved frames into one buffer per active channel, in pieces of at most
    // maxPiece: 20000 frames arrive as 8192, 8192 and 3616.
    void deliver (const float* interleaved, int frames)
    {
        // Without a callback the data is thrown away but still dropped from the stream, so start
        // doesn't begin with old sound.
        if (callback == nullptr)
            return;
        const int channels = spec.channels;
        for (int done = 0; done < frames;)
        {
            const int n = std::min (maxPiece, frames - done);
            for (size_t a = 0; a < active.size(); ++a)
            {
                float* out = pointers[a];
                if (interleaved == nullptr) // a hole in the stream: silence
                {
                    std::fill_n (out, n, 0.0f);
                    continue;
                }
                // Starts at the active channel's sample in the first frame of the piece, then
                // steps a whole frame at a time: channel 1 of a stereo stream reads samples 1, 3,
                // 5 and so on.
                const float* in = interleaved + (size_t) done * (size_t) channels + (size_t) active[a];
                for (int i = 0; i < n; ++i)
                    out[i] = in[(size_t) i * (size_t) channels];
            }
            callback->audioDeviceIOCallbackWithContext (pointers.data(), (int) pointers.size(), nullptr, 0, n, {});
            done += n;
        }
    }

    // Runs on the loop's thread with the loop locked. Only a failed or ended stream matters here;
    // the stream itself is kept until close releases it.
    static void onState (pa_stream* s, void* user)
    {
        auto& self = *static_cast<SourceDevice*> (user);
        const auto state = pa_stream_get_state (s);
        if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED)
            return;
        self.running = false;
        self.playing = false;
        if (auto* cb = self.callback)
        {
            // Cleared before the call, so the callback gets no more blocks, and a later stop won't
            // add audioDeviceStopped to the error.
            self.callback = nullptr;
            cb->audioDeviceError ("the input went away");
        }
    }

    const SourceEntry entry;
    const juce::StringArray names;
    pa_sample_spec spec {};
    pa_stream* stream = nullptr;
    std::vector<int> active;
    juce::BigInteger activeBits;
    int blockFrames = 480;
    std::vector<std::vector<float>> buffers;
    std::vector<float*> pointers;
    juce::AudioIODeviceCallback* callback = nullptr; // under the loop's lock
    bool running = false;                            // under the loop's lock
    std::atomic<bool> playing { false };
};

// Offers the sources of the last scan, known to the framework by display name. Index and name
// lookups rest on querySources having made those names unique.
class SourceDeviceType final : public juce::AudioIODeviceType
{
public:
    SourceDeviceType() : juce::AudioIODeviceType ("Sound server") {}

    // Replaces the whole list; when the server can't be reached or doesn't answer, the list is
    // empty.
    void scanForDevices() override
    {
        sources = querySources();
        scanned = true;
    }

    // Keeps the order of sources, which the indices returned below refer to. There are no outputs
    // to list.
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        juce::StringArray list;
        if (wantInputNames)
            for (const auto& s : sources)
                list.add (s.displayName);
        return list;
    }

    int getDefaultDeviceIndex (bool forInput) const override
    {
        if (! forInput || sources.empty())
            return -1;
        for (size_t i = 0; i < sources.size(); ++i)
            if (sources[i].isDefault)
                return (int) i;
        // With no source marked as default the first is taken, a microphone or interface if there
        // is one.
        return 0;
    }

    // Matched by name rather than by object, so a device made before a rescan is still found if
    // its name is unchanged; otherwise -1.
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        if (device == nullptr || ! asInput)
            return -1;
        return getDeviceNames (true).indexOf (device->getName());
    }

    bool hasSeparateInputsAndOutputs() const override { return true; }

    // The output name is ignored. A first scan is made if none has been, so a saved name can be
    // opened directly; the caller owns the device, and an unknown name gives null.
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String& inputDeviceName) override
    {
        if (! scanned)
            scanForDevices();
        for (const auto& s : sources)
            if (s.displayName == inputDeviceName)
                return new SourceDevice (s, getTypeName());
        return nullptr;
    }

private:
    std::vector<SourceEntry> sources;
    bool scanned = false;
};
} // namespace

std::unique_ptr<juce::AudioIODeviceType> createInputDeviceType()
{
    return std::make_unique<SourceDeviceType>();
}

} // namespace spoolbox
