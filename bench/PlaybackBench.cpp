// Playback: one player block of a 16-track mix against its real-time deadline, and the memory a
// renderer builds for a small and for a full tape.

#include "engine/MixRenderer.h"
#include "engine/Player.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <new>

// Bytes asked for while a MemoryProbe counts on this thread (the whole binary goes through here;
// outside a probe it costs one thread-local test).
namespace
{
thread_local bool probing = false;
thread_local std::size_t probedBytes = 0;

void* allocate (std::size_t size)
{
    if (probing)
        probedBytes += size;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

struct MemoryProbe
{
    MemoryProbe() : before (probedBytes) { probing = true; }
    ~MemoryProbe() { probing = false; }
    std::size_t bytes() const { return probedBytes - before; }
    std::size_t before;
};
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}

using namespace spoolbox;

namespace
{
constexpr double tapeRate = 48000.0;
constexpr int blockSize = 512;

Take::Ptr noiseTake (double rate, int frames, std::uint32_t seed, int channels = 2)
{
    auto take = Take::create (rate, channels, (double) frames / rate + 1.0);
    std::vector<float> l ((size_t) frames), r ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        l[(size_t) i] = 0.2f * ((float) (seed >> 8) / 8388608.0f - 1.0f);
        r[(size_t) i] = -l[(size_t) i];
    }
    const float* source[2] = { l.data(), r.data() };
    take->append (source, frames);
    return take;
}

enum Variant
{
    plainClips = 0,
    resampledClips = 1, // takes at 44.1 kHz on the 48 kHz tape
    withEffects = 2,    // EQ, compressor and reverb on every track, master tape character
    withPitch = 3,      // keep-tempo pitch on every track
    resampledMono = 4,  // mono takes at 44.1 kHz
    everything = 5      // 44.1 kHz takes, effects and keep-tempo pitch on every track
};

// tracks x clipsPerTrack clips of the given length, back to back.
TapeState makeMix (int tracks, int clipsPerTrack, int variant, double clipSeconds = 2.0)
{
    TapeState tape;
    tape.rate = tapeRate;
    const bool effects = variant == withEffects || variant == everything;
    const double takeRate =
        variant == resampledClips || variant == resampledMono || variant == everything ? 44100.0 : tapeRate;
    const int clipFrames = (int) (clipSeconds * takeRate);
    for (int t = 0; t < tracks; ++t)
    {
        auto& track = tape.addTrack();
        track.mix.pan = (float) (t % 5 - 2) * 0.25f;
        track.mix.volume = -6.0f;
        if (effects)
        {
            track.mix.eq.low = 3.0f;
            track.mix.eq.mid = -2.0f;
            track.mix.comp.threshold = -18.0f;
            track.mix.mix = 0.3f;
        }
        if (variant == withPitch || variant == everything)
            track.mix.pitch = 3.0f;
        for (int c = 0; c < clipsPerTrack; ++c)
        {
            Clip clip;
            clip.take =
                noiseTake (takeRate, clipFrames, (std::uint32_t) (t * 1000 + c + 1), variant == resampledMono ? 1 : 2);
            clip.edit = EditState (clipFrames);
            clip.offset = (juce::int64) c * (juce::int64) (clipSeconds * tapeRate);
            track.addClip (clip);
        }
    }
    if (effects)
    {
        tape.master.tape = 0.5f;
        tape.master.comp.threshold = -10.0f;
    }
    return tape;
}
} // namespace

// One device block of 512 frames at 48 kHz through the Player's callback, as a fraction of the
// block's deadline (512 / 48000 s): the "deadline" counter; below 1 keeps up in real time.
static void BM_PlayerBlockOf16TrackMix (benchmark::State& state)
{
    const int variant = (int) state.range (0);
    const auto tape = std::make_shared<const TapeState> (makeMix (16, 4, variant));
    Player player;
    player.prepareToPlay (blockSize, tapeRate);
    player.setTape (tape, MixRenderer::mix);
    player.play (0, tape->extent().second);
    juce::AudioBuffer<float> buffer (2, blockSize);
    const juce::AudioSourceChannelInfo info (&buffer, 0, blockSize);
    player.getNextAudioBlock (info);

    std::vector<double> seconds;
    seconds.reserve (1 << 16);
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        player.getNextAudioBlock (info);
        if (seconds.size() < seconds.capacity())
            seconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        if (player.position.load() > tape->extent().second - 4 * blockSize)
        {
            state.PauseTiming();
            player.play (0, tape->extent().second);
            player.getNextAudioBlock (info);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double deadline = blockSize / tapeRate;
    state.counters["deadline"] =
        benchmark::Counter (deadline, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The slowest 1 % of blocks, as a fraction of the deadline: what a glitch depends on.
    if (! seconds.empty())
    {
        std::sort (seconds.begin(), seconds.end());
        state.counters["worst 1 %"] = seconds[seconds.size() * 99 / 100] / deadline;
    }
    static const char* names[] = { "plain",
                                   "resampled 44.1 kHz takes",
                                   "track and master effects",
                                   "keep-tempo track pitch",
                                   "resampled 44.1 kHz mono takes",
                                   "resampled, effects and keep-tempo pitch" };
    state.SetLabel (names[variant]);
}
BENCHMARK (BM_PlayerBlockOf16TrackMix)->DenseRange (0, 5)->Unit (benchmark::kMicrosecond);

// Bytes a renderer allocates when it is prepared for playback (2048-frame calls) and built for a
// tape: a Simple-deck take (one track, one clip), a 16-track tape of 256 clips as recorded (takes
// at the tape's rate), and the same tape with every clip resampled and pitched (everything built).
static void BM_RendererMemory (benchmark::State& state)
{
    const int which = (int) state.range (0);
    TapeState tape =
        which == 0 ? makeMix (1, 1, plainClips, 0.1) : makeMix (16, 16, which == 1 ? plainClips : resampledClips, 0.1);
    if (which == 2)
        for (auto& t : tape.tracks)
        {
            t.mix.pitch = 2.0f;
            for (int c = 0; c < t.clipCount(); ++c)
                t.clip (c).clipPitch = 1.0f;
        }
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        MemoryProbe probe;
        auto renderer = std::make_unique<MixRenderer>();
        renderer->prepare (tapeRate, Player::renderBlock);
        renderer->prepareFor (tape);
        bytes = probe.bytes();
        benchmark::DoNotOptimize (renderer.get());
    }
    state.counters["MB"] = (double) bytes / (1024.0 * 1024.0);
    static const char* names[] = { "1-track take", "16 tracks, 256 clips",
                                   "16 tracks, 256 clips, all resampled and pitched" };
    state.SetLabel (names[which]);
}
BENCHMARK (BM_RendererMemory)->DenseRange (0, 2)->Unit (benchmark::kMillisecond)->Iterations (3);
