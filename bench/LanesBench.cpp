// The track lanes of the Advanced deck: a tick with 16 headers on 16 tracks of 256 clips while the
// playhead moves, an idle tick (which should repaint nothing), rebuilding the rows of 256 clips,
// and painting the visible lanes of 16 three-hour tracks at fit.
// Run by hand: spoolbox_bench --benchmark_filter=Lanes

#include "../tests/session/SessionTestAccess.h" // to move the playhead as playback would
#include "deck/TrackLanes.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

using namespace spoolbox;

namespace
{
constexpr double rate = 48000.0;

// Fills a take by appending one block of noise over and over, so even a three-hour take needs
// random numbers for a single block only. Both channels point at the same samples.
Take::Ptr noise (double seconds, int channels)
{
    auto take = Take::create (rate, channels, seconds);
    std::vector<float> block (Take::blockFrames);
    juce::Random rng (3);
    // The level swells between 0.2 and 0.8 about every 22000 samples (7000 * pi), so the drawn
    // waveform has a changing outline.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (0.2f + 0.6f * (float) std::abs (std::sin ((double) i / 7000.0))) * (rng.nextFloat() * 2.0f - 1.0f);
    const float* src[2] = { block.data(), block.data() };
    while (take->frames() < take->capacity)
        if (take->append (src, Take::blockFrames) == 0)
            break;
    return take;
}

// Counts what a refresh asks to repaint.
struct Recorder : juce::CachedComponentImage
{
    int areas = 0;
    void paint (juce::Graphics&) override {}
    // Counts, then returns false, which tells JUCE to take the repaint no further.
    bool invalidateAll() override { return ++areas, false; }
    bool invalidate (const juce::Rectangle<int>&) override { return ++areas, false; }
    void releaseResources() override {}
};

// A session with a filled tape and the lanes that show it. The member order matters: the session
// is built from the settings file and the lanes from the session, and destruction runs the other
// way round.
struct LanesScene
{
    juce::TemporaryFile settings { ".settings" };
    Session session { false, settings.getFile() };
    std::unique_ptr<ui::TrackLanes> lanes;

    // clipsPerTrack clips of clipSeconds each, end to end with a second between them.
    LanesScene (int clipsPerTrack, double clipSeconds)
    {
        session.setMode (Session::advancedDeck);
        TapeState t = *session.tape();
        while (t.tracks.size() < 16)
            t.addTrack();
        // All clips share this one take, so memory grows with the clip length and not with the
        // number of clips.
        auto take = noise (clipSeconds, clipsPerTrack == 1 ? 1 : 2);
        for (auto& track : t.tracks)
            for (int c = 0; c < clipsPerTrack; ++c)
            {
                Clip clip;
                clip.take = take;
                clip.takeName = "Take " + juce::String (c + 1);
                clip.edit = EditState (take->frames());
                // Start in tape frames. With 10 s clips, clip 2 starts at 2 * 11 s = 22 s, frame
                // 1056000.
                clip.offset = (juce::int64) ((double) c * (clipSeconds + 1.0) * rate);
                track.addClip (clip);
            }
        session.commit (t, false);
        session.setTransport (TransportState::stopped);
        lanes = std::make_unique<ui::TrackLanes> (session);
        lanes->setBounds (0, 0, 1432, 362);
        // JUCE ignores repaint calls on an invisible component, so the recorder would count
        // nothing without this.
        lanes->setVisible (true);
        lanes->refresh (0.0);
    }
};

// 16 clips on each of 16 tracks, 256 in all. The scene is shared between benchmarks, so one that
// changes the transport has to put it back.
LanesScene& manyClips()
{
    static LanesScene scene (16, 10.0);
    return scene;
}
} // namespace

static void BM_LanesPlayingTick (benchmark::State& state)
{
    auto& scene = manyClips();
    scene.session.setTransport (TransportState::playing);
    auto* recorder = new Recorder();
    // The component takes ownership of the recorder. Setting nullptr later deletes it, so its
    // count must be read before that.
    scene.lanes->setCachedComponentImage (recorder);
    juce::int64 position = 0;
    for (auto _ : state)
    {
        // 800 frames are one tick of 1/60 s at 48 kHz. The position wraps at 170 s, before the
        // last clip ends at 175 s (15 * 11 + 10).
        position = (position + 800) % (juce::int64) (170.0 * rate);
        SessionTestAccess::player (scene.session).position.store (position);
        scene.lanes->refresh (1.0 / 60.0);
    }
    state.counters["repaintsPerTick"] = (double) recorder->areas / (double) state.iterations();
    scene.lanes->setCachedComponentImage (nullptr);
    scene.session.setTransport (TransportState::stopped);
}
BENCHMARK (BM_LanesPlayingTick)->Unit (benchmark::kMicrosecond);

static void BM_LanesIdleTick (benchmark::State& state)
{
    auto& scene = manyClips();
    // Settles anything left over from an earlier benchmark before counting starts.
    scene.lanes->refresh (0.0);
    auto* recorder = new Recorder();
    scene.lanes->setCachedComponentImage (recorder);
    for (auto _ : state)
        scene.lanes->refresh (1.0 / 60.0);
    state.counters["repaints"] = recorder->areas; // should stay 0
    scene.lanes->setCachedComponentImage (nullptr);
}
BENCHMARK (BM_LanesIdleTick)->Unit (benchmark::kMicrosecond);

static void BM_LanesRebuildRows (benchmark::State& state)
{
    auto& scene = manyClips();
    for (auto _ : state)
        scene.lanes->rebuildRows();
}
BENCHMARK (BM_LanesRebuildRows)->Unit (benchmark::kMicrosecond);

static void BM_LanesPaintThreeHourTracks (benchmark::State& state)
{
    // Static, because the library may call this function several times while it looks for an
    // iteration count.
    static LanesScene scene (1, 3.0 * 3600.0);
    scene.lanes->zoomToFit();
    scene.lanes->refresh (0.0);
    // Same size as the lanes' bounds, and reused so that allocating it is not timed.
    juce::Image image (juce::Image::ARGB, 1432, 362, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        scene.lanes->paintEntireComponent (g, true);
    }
}
BENCHMARK (BM_LanesPaintThreeHourTracks)->Unit (benchmark::kMillisecond);
