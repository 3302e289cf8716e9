/*
 * Keeps one PulseAudio context for the process and mirrors the server's sinks, sink-inputs and
 * default sink in tables that other threads read under the main loop's lock. ensureConnected comes
 * first, with the loop unlocked: it starts the loop, connects, subscribes and waits for the tables
 * to load. Later events reach onSubscription on the loop's thread, which requests details; the
 * answers pass through storeSink and storeInput into the tables and on to the listeners. The
 * soundServer functions connect, lock, then copy out what they need. A lost context is torn down
 * by the next ensureConnected, not when it fails.
 */
#include "PulseConnection.h"

#include "Processes.h"
#include "SoundServer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unistd.h>

namespace spoolbox
{

PulseConnection& PulseConnection::get()
{
    static PulseConnection connection;
    return connection;
}

PulseConnection::~PulseConnection()
{
    if (loop == nullptr)
        return;
    // The context may only be touched under the loop's lock, but the lock must be given back
    // before the stop, which waits for the loop's thread to end.
    pa_threaded_mainloop_lock (loop);
    dropContext();
    pa_threaded_mainloop_unlock (loop);
    pa_threaded_mainloop_stop (loop);
    pa_threaded_mainloop_free (loop);
}

// The loop is made by the first ensureConnected, so that call has to succeed before a Lock is
// built.
PulseConnection::Lock::Lock (PulseConnection& c) : loop (c.loop)
{
    pa_threaded_mainloop_lock (loop);
}
PulseConnection::Lock::~Lock()
{
    pa_threaded_mainloop_unlock (loop);
}

juce::int64 PulseConnection::clockNow()
{
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch());
    // Whole units only, the rest is cut off: 1,234,567 ns gives 12345.
    return (juce::int64) (ns.count() / 100);
}

CaptureError PulseConnection::errorFor (int paError)
{
    CaptureError e;
    e.code = paError;
    e.detail = juce::String::fromUTF8 (pa_strerror (paError));
    switch (paError)
    {
    case PA_OK:
        e.kind = CaptureError::other;
        break;
    case PA_ERR_NOENTITY:
        e.kind = CaptureError::notFound;
        break;
    case PA_ERR_KILLED:
        e.kind = CaptureError::deviceChanged;
        break;
    case PA_ERR_NOTSUPPORTED:
        e.kind = CaptureError::unsupportedFormat;
        break;
    case PA_ERR_BUSY:
        e.kind = CaptureError::deviceInUse;
        break;
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_INVALIDSERVER:
        e.kind = CaptureError::serverNotRunning;
        break;
    case PA_ERR_TIMEOUT:
        e.kind = CaptureError::timedOut;
        break;
    default:
        e.kind = CaptureError::other;
        break;
    }
    return e;
}

// The scalar is linear in the server's volume and capped at 1, while the level follows the
// server's cubic curve and has only a lower limit. Half of PA_VOLUME_NORM gives 0.5 and about -18
// dB; one and a half times it gives 1.0 and about +10.6 dB.
OutputVolume PulseConnection::volumeOf (const Sink& sink)
{
    OutputVolume v;
    v.known = true;
    v.scalar = (float) juce::jlimit (0.0, 1.0, (double) sink.volume / PA_VOLUME_NORM);
    const double db = pa_sw_volume_to_dB (sink.volume);
    // Volume zero can come back as minus infinity, which is turned into the -200 dB floor.
    v.levelDb = (float) (std::isfinite (db) ? std::max (db, -200.0) : -200.0);
    v.muted = sink.muted;
    v.hardwareVolume = sink.hardwareVolume;
    return v;
}

bool PulseConnection::isReady() const
{
    return ctx != nullptr && pa_context_get_state (ctx) == PA_CONTEXT_READY;
}

CaptureError PulseConnection::lastError() const
{
    if (ctx == nullptr)
        return errorFor (PA_ERR_CONNECTIONREFUSED);
    const int e = pa_context_errno (ctx);
    // Callers ask after something failed, so a context that holds no error still yields an error
    // code rather than PA_OK.
    return errorFor (e == PA_OK ? PA_ERR_UNKNOWN : e);
}

// Polls in steps of about 1 ms. done() runs with the loop locked, and the unlock around the sleep
// is what lets the loop's thread run the callbacks that done() waits for. It is tested before the
// clock, so a condition already met succeeds even with a time-out of 0. False also comes back when
// the calling thread has been asked to exit.
bool PulseConnection::waitUntil (const std::function<bool()>& done, int timeoutMs)
{
    const double end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end || juce::Thread::currentThreadShouldExit())
            return false;
        pa_threaded_mainloop_unlock (loop);
        juce::Thread::sleep (1);
        pa_threaded_mainloop_lock (loop);
    }
    return true;
}

// Call with the loop locked. The listeners stay registered, so they hear from the next connection
// too; pointers from findSink or defaultSink are dead afterwards.
void PulseConnection::dropContext()
{
    liveGeneration = -1;
    if (ctx != nullptr)
    {
        // The callbacks go first, because disconnecting changes the state and would otherwise call
        // back into this object.
        pa_context_set_state_callback (ctx, nullptr, nullptr);
        pa_context_set_subscribe_callback (ctx, nullptr, nullptr);
        pa_context_disconnect (ctx);
        pa_context_unref (ctx);
        ctx = nullptr;
    }
    sinkTable.clear();
    inputTable.clear();
    defaultSinkName = {};
    pendingLoads = 0;
}

bool PulseConnection::ensureConnected (CaptureError& error)
{
    // waitUntil gives up the loop's lock while a connection is being made. Without this second
    // lock another caller could get in then, find the context not ready and drop it. It is taken
    // before the loop's lock, so a caller already holding the loop could deadlock.
    const juce::ScopedLock cl (connectLock);

    if (loop == nullptr)
    {
        loop = pa_threaded_mainloop_new();
        if (loop == nullptr)
        {
            error = errorFor (PA_ERR_INTERNAL);
            return false;
        }
        pa_threaded_mainloop_set_name (loop, "Spoolbox sound");
        if (pa_threaded_mainloop_start (loop) < 0)
        {
            pa_threaded_mainloop_free (loop);
            loop = nullptr;
            error = errorFor (PA_ERR_INTERNAL);
            return false;
        }
    }

    Lock lock (*this);
    if (isReady())
        return true;

    // Clears what a lost connection left behind, so that the new tables don't mix with old
    // indices.
    dropContext();
    // Without a server every caller would try again at once: once a second is enough.
    const double nowMs = juce::Time::getMillisecondCounterHiRes();
    if (nowMs - lastFailureMs < 1000.0)
    {
        error = errorFor (PA_ERR_CONNECTIONREFUSED);
        return false;
    }
    // Noted before the attempt, so every way of failing below counts; success resets it at the
    // end. A connection that worked and was then lost can therefore be retried at once.
    lastFailureMs = nowMs;

    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets (props, PA_PROP_APPLICATION_NAME, "Spoolbox");
    pa_proplist_sets (props, PA_PROP_APPLICATION_ID, "com.fernwhistle.Spoolbox");
    ctx = pa_context_new_with_proplist (pa_threaded_mainloop_get_api (loop), "Spoolbox", props);
    pa_proplist_free (props);
    if (ctx == nullptr)
    {
        error = errorFor (PA_ERR_INTERNAL);
        return false;
    }
    pa_context_set_state_callback (ctx, onContextState, this);
    pa_context_set_subscribe_callback (ctx, onSubscription, this);

    // NOAUTOSPAWN: a server that isn't running is reported, not started.
    if (pa_context_connect (ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    {
        error = lastError();
        dropContext();
        return false;
    }

    // Stops waiting as soon as the context is ready or has failed; only the states in between use
    // up the 3 seconds.
    const bool answered = waitUntil (
        [this]
        {
            const auto s = pa_context_get_state (ctx);
            return s == PA_CONTEXT_READY || ! PA_CONTEXT_IS_GOOD (s);
        },
        3000);
    if (! isReady())
    {
        // The error is read before dropContext, since lastError needs the context.
        error = answered ? lastError() : errorFor (PA_ERR_TIMEOUT);
        dropContext();
        return false;
    }

    // One count each for the server info, the sink list and the input list. A request that can't
    // be sent is counted off below, as no answer will come for it.
    pendingLoads = 3;
    const auto mask = (pa_subscription_mask_t) (PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                PA_SUBSCRIPTION_MASK_SERVER);
    // Subscribing before asking for the lists means a change made while they load still raises an
    // event.
    if (auto* op = pa_context_subscribe (ctx, mask, nullptr, nullptr))
        pa_operation_unref (op);
    for (auto* op :
         { pa_context_get_server_info (ctx, onServerInfo, this), pa_context_get_sink_info_list (ctx, onSinkList, this),
           pa_context_get_sink_input_info_list (ctx, onInputList, this) })
    {
        if (op != nullptr)
            pa_operation_unref (op);
        else
            --pendingLoads;
    }

    if (! waitUntil ([this] { return pendingLoads <= 0 || ! isReady(); }, 3000) || ! isReady())
    {
        error = isReady() ? errorFor (PA_ERR_TIMEOUT) : lastError();
        dropContext();
        return false;
    }
    // Set only now, with the loading wait over: other threads see -1 until then. Numbers are not
    // used again, so a stored one that differs from generation() belongs to an earlier connection.
    liveGeneration = ++generations;
    lastFailureMs = -1.0e9;
    return true;
}

// A linear search, as the table is keyed by index. The pointer leads into the table: use it only
// while the lock is held, and not across waitUntil, which lets the sink be erased.
const PulseConnection::Sink* PulseConnection::findSink (const juce::String& name) const
{
    for (const auto& [index, sink] : sinkTable)
        if (sink.name == name)
            return &sink;
    return nullptr;
}

// Null when the server named no default, or when the named sink isn't in the table.
const PulseConnection::Sink* PulseConnection::defaultSink() const
{
    if (defaultSinkName.isEmpty())
        return nullptr;
    return findSink (defaultSinkName);
}

juce::uint32 PulseConnection::protocolVersion() const
{
    return isReady() ? pa_context_get_server_protocol_version (ctx) : 0;
}

// The pointer is not owned: remove the listener, with the loop locked, before it is destroyed.
// Adding it twice means it is told twice; removeListener takes out both entries.
void PulseConnection::addListener (Listener* l)
{
    listeners.push_back (l);
}

void PulseConnection::removeListener (Listener* l)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), l), listeners.end());
}

// Runs on the loop's thread and only marks the connection as gone. The context and tables stay
// until ensureConnected finds isReady() false.
void PulseConnection::onContextState (pa_context* c, void* user)
{
    if (! PA_CONTEXT_IS_GOOD (pa_context_get_state (c)))
        static_cast<PulseConnection*> (user)->liveGeneration = -1;
}

// An event carries just an index and a kind. New and changed objects are asked for again and
// stored when the answer comes; removed ones are erased at once. Listeners hear of removed inputs,
// but not of removed sinks.
void PulseConnection::onSubscription (pa_context* c, pa_subscription_event_type_t type, juce::uint32 index, void* user)
{
    auto& self = *static_cast<PulseConnection*> (user);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const bool removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
    pa_operation* op = nullptr;

    if (facility == PA_SUBSCRIPTION_EVENT_SINK)
    {
        if (removed)
            self.sinkTable.erase (index);
        else
            op = pa_context_get_sink_info_by_index (c, index, onSinkInfo, user);
    }
    else if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT)
    {
        if (removed)
        {
            self.inputTable.erase (index);
            // The loop runs over a copy, so a listener may add or remove itself during the call
            // without upsetting the iteration.
            const auto copy = self.listeners;
            for (auto* l : copy)
                l->inputRemoved (index);
        }
        else
        {
            op = pa_context_get_sink_input_info (c, index, onInputInfo, user);
        }
    }
    else if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
    {
        op = pa_context_get_server_info (c, onServerInfo, user);
    }
    if (op != nullptr)
        pa_operation_unref (op);
}

// Serves both the first load and later server events. The count is lowered only while above zero,
// so updates after loading leave it alone. An answer without info keeps the former name.
void PulseConnection::onServerInfo (pa_context*, const pa_server_info* info, void* user)
{
    auto& self = *static_cast<PulseConnection*> (user);
    if (info != nullptr)
        self.defaultSinkName =
            juce::String::fromUTF8 (info->default_sink_name != nullptr ? info->default_sink_name : "");
    if (self.pendingLoads > 0)
        --self.pendingLoads;
}

// Answers a request for one sink. Its end mark is ignored because pendingLoads counts the list
// requests, not these.
void PulseConnection::onSinkInfo (pa_context*, const pa_sink_info* info, int eol, void* user)
{
    if (eol == 0 && info != nullptr)
        static_cast<PulseConnection*> (user)->storeSink (*info);
}

// Called once for each sink, then once more with eol not zero, positive at the end and negative on
// failure. Either counts the load as done, so a failed list doesn't hold up ensureConnected until
// its time-out.
void PulseConnection::onSinkList (pa_context*, const pa_sink_info* info, int eol, void* user)
{
    auto& self = *static_cast<PulseConnection*> (user);
    if (eol == 0 && info != nullptr)
        self.storeSink (*info);
    else if (self.pendingLoads > 0)
        --self.pendingLoads;
}

void PulseConnection::onInputInfo (pa_context*, const pa_sink_input_info* info, int eol, void* user)
{
    if (eol == 0 && info != nullptr)
        static_cast<PulseConnection*> (user)->storeInput (*info);
}

void PulseConnection::onInputList (pa_context*, const pa_sink_input_info* info, int eol, void* user)
{
    auto& self = *static_cast<PulseConnection*> (user);
    if (eol == 0 && info != nullptr)
        self.storeInput (*info);
    else if (self.pendingLoads > 0)
        --self.pendingLoads;
}

// Copies everything it keeps, as the server info is valid only during the callback. An entry with
// the same index is replaced.
void PulseConnection::storeSink (const pa_sink_info& info)
{
    Sink s;
    s.index = info.index;
    s.name = juce::String::fromUTF8 (info.name != nullptr ? info.name : "");
    s.description = juce::String::fromUTF8 (info.description != nullptr ? info.description : "");
    s.monitorSource = juce::String::fromUTF8 (info.monitor_source_name != nullptr ? info.monitor_source_name : "");
    s.spec = info.sample_spec;
    s.map = info.channel_map;
    s.volume = pa_cvolume_max (&info.volume);
    s.muted = info.mute != 0;
    s.hardwareVolume = (info.flags & PA_SINK_HW_VOLUME_CTRL) != 0;
    sinkTable[s.index] = s;
    const auto copy = listeners;
    for (auto* l : copy)
        l->sinkChanged (s);
}

void PulseConnection::storeInput (const pa_sink_input_info& info)
{
    // A missing property reads as empty text, and so a missing process id becomes 0.
    auto prop = [&info] (const char* key)
    {
        const char* v = info.proplist != nullptr ? pa_proplist_gets (info.proplist, key) : nullptr;
        return juce::String::fromUTF8 (v != nullptr ? v : "");
    };
    Input in;
    in.index = info.index;
    in.sink = info.sink;
    in.processId = prop (PA_PROP_APPLICATION_PROCESS_ID).getIntValue();
    in.binary = prop (PA_PROP_APPLICATION_PROCESS_BINARY);
    in.applicationName = prop (PA_PROP_APPLICATION_NAME);
    in.role = prop (PA_PROP_MEDIA_ROLE);
    inputTable[in.index] = in;
    const auto copy = listeners;
    for (auto* l : copy)
        l->inputChanged (in);
}

// ---------------------------------------------------------------------------------------------

bool soundServerOutputs (std::vector<ServerOutput>& outputs, juce::String& defaultId)
{
    auto& c = PulseConnection::get();
    CaptureError error;
    if (! c.ensureConnected (error))
        return false;
    PulseConnection::Lock lock (c);
    outputs.clear();
    for (const auto& [index, sink] : c.sinks())
        outputs.push_back ({ sink.name, sink.description });
    const auto* d = c.defaultSink();
    defaultId = d != nullptr ? d->name : juce::String();
    return true;
}

std::vector<ServerPlayback> soundServerPlaybacks()
{
    std::vector<ServerPlayback> result;
    auto& c = PulseConnection::get();
    CaptureError error;
    if (! c.ensureConnected (error))
        return result;
    {
        PulseConnection::Lock lock (c);
        for (const auto& [index, in] : c.inputs())
            result.push_back ({ in.processId, in.binary, in.applicationName, in.role });
    }
    // Names are looked up after the lock is released, so the loop's thread needn't wait for them.
    for (auto& p : result)
        if (p.binary.isEmpty())
            p.binary = processName (p.processId);
    return result;
}

bool soundServerVolume (const juce::String& outputId, OutputVolume& volume)
{
    auto& c = PulseConnection::get();
    CaptureError error;
    if (! c.ensureConnected (error))
        return false;
    PulseConnection::Lock lock (c);
    // An empty id stands for the default sink.
    const auto* sink = outputId.isEmpty() ? c.defaultSink() : c.findSink (outputId);
    if (sink == nullptr)
        return false;
    volume = PulseConnection::volumeOf (*sink);
    return true;
}

bool soundServerSupportsProgramCapture()
{
    auto& c = PulseConnection::get();
    CaptureError error;
    if (! c.ensureConnected (error))
        return false;
    PulseConnection::Lock lock (c);
    // If the connection drops between the two steps the version is 0, and the answer is no.
    return c.protocolVersion() >= 13; // monitor streams of one sink-input
}

int ownProcessId()
{
    return (int) ::getpid();
}

// Call with the loop locked. Clearing the callbacks before disconnecting keeps them from reaching
// an owner that may be about to go; a null stream is accepted, so closing twice does nothing.
void closeRecordStream (pa_stream*& stream)
{
    if (stream == nullptr)
        return;
    pa_stream_set_read_callback (stream, nullptr, nullptr);
    pa_stream_set_state_callback (stream, nullptr, nullptr);
    pa_stream_set_overflow_callback (stream, nullptr, nullptr);
    pa_stream_disconnect (stream);
    pa_stream_unref (stream);
    stream = nullptr;
}

bool connectRecordStream (PulseConnection& connection, pa_stream* stream, const juce::String& source,
                          const pa_buffer_attr& attr, bool& timedOut)
{
    timedOut = false;
    // ADJUST_LATENCY lets the server tune the source to the fragment size asked for; DONT_MOVE
    // keeps the stream on the named source instead of letting it be moved to another.
    const auto flags = (pa_stream_flags_t) (PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record (stream, source.toRawUTF8(), &attr, flags) < 0)
        return false;
    // The wait unlocks the loop in between, so the stream's callbacks can already run before this
    // function returns.
    const bool answered = connection.waitUntil (
        [stream]
        {
            const auto s = pa_stream_get_state (stream);
            return s == PA_STREAM_READY || ! PA_STREAM_IS_GOOD (s);
        },
        5000);
    // Also true when the wait ended because the thread was asked to exit. A refusal leaves it
    // false, and the reason is then in the context's error.
    timedOut = ! answered;
    return pa_stream_get_state (stream) == PA_STREAM_READY;
}

} // namespace spoolbox
