#pragma once

// The one connection of this process to the PulseAudio (or PipeWire) server, on a threaded
// main loop, with a cache of sinks, sink-inputs and the default sink that a subscription keeps
// current. Only the files of src/platform include this header.

#include "platform/CaptureDevice.h"
#include "platform/SoundSources.h"

#include <atomic>
#include <functional>
#include <juce_core/juce_core.h>
#include <map>
#include <pulse/pulseaudio.h>
#include <vector>

namespace spoolbox
{

class PulseConnection
{
public:
    struct Sink
    {
        juce::uint32 index = PA_INVALID_INDEX;
        juce::String name, description, monitorSource;
        pa_sample_spec spec {};
        pa_channel_map map {};
        pa_volume_t volume = PA_VOLUME_NORM; // the loudest channel
        bool muted = false;
        bool hardwareVolume = false;
    };

    struct Input
    {
        juce::uint32 index = PA_INVALID_INDEX;
        juce::uint32 sink = PA_INVALID_INDEX;
        int processId = 0;
        juce::String binary, applicationName, role;
    };

    // Told of changes on the main loop's thread, with the loop locked.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void sinkChanged (const Sink&) {}
        virtual void inputChanged (const Input&) {}
        virtual void inputRemoved (juce::uint32) {}
    };

    static PulseConnection& get();
    ~PulseConnection();

    // Locks the main loop for the scope (never on the main loop's own thread).
    class Lock
    {
    public:
        explicit Lock (PulseConnection& c);
        ~Lock();

    private:
        pa_threaded_mainloop* loop;
    };

    // Connects when not connected (at most one new attempt a second) and loads the cache.
    // Call with the loop unlocked.
    bool ensureConnected (CaptureError& error);

    // With the loop locked:
    bool isReady() const;
    pa_context* context() const noexcept { return ctx; }
    const std::map<juce::uint32, Sink>& sinks() const noexcept { return sinkTable; }
    const std::map<juce::uint32, Input>& inputs() const noexcept { return inputTable; }
    const Sink* findSink (const juce::String& name) const;
    const Sink* defaultSink() const;
    juce::uint32 protocolVersion() const;
    void addListener (Listener* l);
    void removeListener (Listener* l);
    // Waits, unlocking in between, until done() or the time-out; false on time-out.
    bool waitUntil (const std::function<bool()>& done, int timeoutMs);
    CaptureError lastError() const;

    // Which connection is up: a new number after each connect, -1 while there is none. Any thread.
    int generation() const noexcept { return liveGeneration.load(); }

    static CaptureError errorFor (int paError);
    static OutputVolume volumeOf (const Sink& sink);
    static juce::int64 clockNow(); // 100 ns units of the monotonic clock

private:
    PulseConnection() = default;

    static void onContextState (pa_context*, void*);
    static void onSubscription (pa_context*, pa_subscription_event_type_t, juce::uint32, void*);
    static void onServerInfo (pa_context*, const pa_server_info*, void*);
    static void onSinkInfo (pa_context*, const pa_sink_info*, int, void*);
    static void onSinkList (pa_context*, const pa_sink_info*, int, void*);
    static void onInputInfo (pa_context*, const pa_sink_input_info*, int, void*);
    static void onInputList (pa_context*, const pa_sink_input_info*, int, void*);

    void storeSink (const pa_sink_info&);
    void storeInput (const pa_sink_input_info&);
    void dropContext();

    pa_threaded_mainloop* loop = nullptr;
    pa_context* ctx = nullptr;
    double lastFailureMs = -1.0e9;
    int generations = 0;
    std::atomic<int> liveGeneration { -1 };
    int pendingLoads = 0;
    std::map<juce::uint32, Sink> sinkTable;
    std::map<juce::uint32, Input> inputTable;
    juce::String defaultSinkName;
    std::vector<Listener*> listeners;
    juce::CriticalSection connectLock;
};

// A record stream's end: its callbacks cleared, disconnected and released; the pointer is then null.
void closeRecordStream (pa_stream*& stream);

// Connects a new record stream to the named source and waits up to 5 s until it is ready. The
// caller holds the connection's lock. On failure timedOut tells whether the server never answered.
bool connectRecordStream (PulseConnection& connection, pa_stream* stream, const juce::String& source,
                          const pa_buffer_attr& attr, bool& timedOut);

} // namespace spoolbox
