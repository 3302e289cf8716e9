/*
 * Compares two ways of finding the peak of an edited hour of audio and then times the normalize
 * command that needs such a peak. The take is built once and shared, and the same edit is made for
 * each benchmark, so the two scans answer the same question. The peak each one finds is shown
 * beside its time, which lets a reader check that the fast way agrees with the exact one.
 */
#include "model/EditedAudio.h"
#include "session/Session.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <vector>

using namespace spoolbox;

// NORMALIZE on a one-hour stereo take with two fades and three volume regions: the peak scan
// through the take's summaries beside the exact scan of every rendered frame, and the whole
// command through a Session.
namespace
{
constexpr double hourRate = 48000.0;

const Take::Ptr& hourOfNoise()
{
    static const Take::Ptr take = []
    {
        auto t = Take::create (hourRate, 2, 3600.0);
        std::vector<float> left (Take::blockFrames), right (Take::blockFrames);
        juce::Random rng (11);
        // Fills the take to its capacity of 172,800,000 frames. The check below ends the loop if
        // the take accepts nothing, which would otherwise go on for ever.
        while (t->frames() < t->capacity)
        {
            for (size_t i = 0; i < left.size(); ++i)
            {
                // The noise stays within -0.25 to 0.25, which leaves room for the changes in level
                // that the edit adds.
                left[i] = (rng.nextFloat() * 2.0f - 1.0f) * 0.25f;
                right[i] = (rng.nextFloat() * 2.0f - 1.0f) * 0.25f;
            }
            const float* src[2] = { left.data(), right.data() };
            if (t->append (src, (int) left.size()) == 0)
                break;
        }
        return t;
    }();
    return take;
}

// Times are given in seconds and turned into frames, so 10 s become 480,000. The fades and the
// volume regions do not overlap: the fade-out begins at 3580 s, long after the last region ends at
// 3000 s.
EditState hourEdit (juce::int64 frames)
{
    const auto at = [] (double seconds) { return (juce::int64) (seconds * hourRate); };
    EditState e (frames);
    e.fadeIn = at (10.0);
    e.fadeOut = at (20.0);
    e.addVolumeChange (at (600.0), at (1200.0), -6.0f);
    // The only region with a positive change lasts just 3 s, so a scan must not miss such a short
    // stretch.
    e.addVolumeChange (at (1800.0), at (1803.0), 4.0f);
    e.addVolumeChange (at (2400.0), at (3000.0), -3.0f);
    e.gain = 2.0f;
    e.normalise();
    return e;
}

// Takes any callable that gets a take and an edit and returns the peak, so both scans run through
// the same loop.
template <typename Scan> void scanHour (benchmark::State& state, Scan scan)
{
    const auto& take = hourOfNoise();
    const auto edit = hourEdit (take->frames());
    float peak = 0.0f;
    for (auto _ : state)
    {
        peak = scan (*take, edit);
        benchmark::DoNotOptimize (peak);
    }
    state.counters["peak"] = peak;
    // Counts every frame of the take for both scans, including the summary scan, so the two rates
    // compare the same amount of audio.
    state.counters["frames/s"] =
        benchmark::Counter ((double) state.iterations() * (double) take->frames(), benchmark::Counter::kIsRate);
}
} // namespace

static void BM_NormalizeHourPeakSummaryScan (benchmark::State& state)
{
    scanHour (state, [] (const Take& t, const EditState& e) { return fastPeakOfEdited (t, e); });
}
BENCHMARK (BM_NormalizeHourPeakSummaryScan)->Unit (benchmark::kMillisecond);

static void BM_NormalizeHourPeakExactScan (benchmark::State& state)
{
    scanHour (state, [] (const Take& t, const EditState& e) { return peakOfEdited (t, e); });
}
// The iterations are fixed at three, which limits how long the slow scan can run.
BENCHMARK (BM_NormalizeHourPeakExactScan)->Unit (benchmark::kMillisecond)->Iterations (3);

static void BM_NormalizeHourSession (benchmark::State& state)
{
    const auto settings = juce::File::createTempFile (".settings");
    {
        // The inner block ends the session before its settings file is deleted.
        Session session (false, settings);
        TapeState tape;
        tape.addTrack();
        tape.tracks[0].firstClip.take = hourOfNoise();
        tape.tracks[0].firstClip.takeName = "An hour";
        tape.tracks[0].firstClip.edit = hourEdit (hourOfNoise()->frames());
        // The tape is put in place before the loop, so only the command itself is timed.
        session.replaceTape (tape, "", Session::simpleDeck);
        for (auto _ : state)
        {
            session.normalize(); // the first run sets the gain, the others find it in place
            benchmark::DoNotOptimize (session.tape());
        }
        state.counters["gain dB"] = session.currentEdit().gain;
    }
    settings.deleteFile();
}
BENCHMARK (BM_NormalizeHourSession)->Unit (benchmark::kMillisecond);
