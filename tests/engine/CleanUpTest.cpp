/*
 * Checks hum, click and hiss removal on made-up takes whose clean signal is known, so the result
 * can be measured against it. cleanUpTake leaves the source take alone and returns a new one, with
 * what it found in a CleanUpReport; it returns null when the progress callback says stop. Some
 * tests call single stages directly, such as detectMains, findClicks or learnHiss, to reach limits
 * that the whole run would hide. Levels are compared in dB over stretches away from the ends.
 */
#include "engine/CleanUp.h"

#include "engine/HissReduction.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace spoolbox;

namespace
{
constexpr double pi = 3.14159265358979323846;

// Calls signal (frame, channel) for every frame and appends blocks of up to 4096; the last block
// is shorter, for example 1792 of 96000 frames. Both channels are computed even for a mono take,
// so a signal must accept channel 1.
Take::Ptr makeTake (double rate, int channels, double seconds, const std::function<float (juce::int64, int)>& signal)
{
    auto take = Take::create (rate, channels, 86400.0);
    const auto frames = (juce::int64) (seconds * rate);
    std::vector<float> l (4096), r (4096);
    for (juce::int64 pos = 0; pos < frames; pos += 4096)
    {
        const int n = (int) std::min<juce::int64> (4096, frames - pos);
        for (int i = 0; i < n; ++i)
        {
            l[(size_t) i] = signal (pos + i, 0);
            r[(size_t) i] = signal (pos + i, 1);
        }
        const float* src[2] = { l.data(), r.data() };
        take->append (src, n);
    }
    return take;
}

// Reads the whole take at once and keeps one channel. The destinations are swapped to pick it, and
// the other one goes to a scratch buffer, as the read is given two pointers.
std::vector<float> channel (const Take& take, int c)
{
    std::vector<float> out ((size_t) take.frames()), other ((size_t) take.frames());
    float* dest[2] = { c == 0 ? out.data() : other.data(), c == 0 ? other.data() : out.data() };
    take.read (0, (int) take.frames(), dest);
    return out;
}

// Level of a tone in dB (relative), measured by correlation over [from, to).
double toneDb (const std::vector<float>& x, double rate, double f, size_t from, size_t to)
{
    double re = 0, im = 0;
    for (size_t i = from; i < to; ++i)
    {
        re += x[i] * std::cos (2 * pi * f * (double) i / rate);
        im += x[i] * std::sin (2 * pi * f * (double) i / rate);
    }
    const double amplitude = 2.0 * std::hypot (re, im) / (double) (to - from);
    // The small constant keeps the logarithm finite: pure silence gives -240 dB.
    return 20.0 * std::log10 (amplitude + 1e-12);
}

double rmsDb (const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += (double) x[i] * x[i];
    return 10.0 * std::log10 (s / (double) (to - from) + 1e-30);
}

// Deterministic noise in -1..1.
float noise (juce::int64 i, int c)
{
    auto h = (juce::uint32) (i * 2654435761u + (juce::uint32) c * 40503u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (float) (h & 0xffffff) / 8388608.0f - 1.0f;
}
} // namespace

TEST (CleanUpHum, ExcerptsAreSpreadOverTheTake)
{
    const auto silence = [] (juce::int64, int) { return 0.0f; };
    // Two seconds give one excerpt, anything less none, and ten seconds give five. Half an hour
    // would hold 900 of them but gives 30.
    EXPECT_EQ (analysisExcerpts (*makeTake (48000, 1, 2.0, silence)).size(), 1u);
    EXPECT_EQ (analysisExcerpts (*makeTake (48000, 1, 1.9, silence)).size(), 0u);
    EXPECT_EQ (analysisExcerpts (*makeTake (8000, 1, 10.0, silence)).size(), 5u);
    EXPECT_EQ (analysisExcerpts (*makeTake (1000, 1, 1800.0, silence)).size(), 30u);
}

TEST (CleanUpHum, FindsMainsAndNotchesItWhileTheToneStays)
{
    // 59.93 is off the nominal frequency on purpose: it must be reported as 60 while the notches
    // still hit the real hum and its multiples, not just 60, 120 and 180 Hz.
    for (double hum : { 59.93, 50.0 })
    {
        const double rate = 48000;
        auto take =
            makeTake (rate, 2, 12.0,
                      [&] (juce::int64 i, int)
                      {
                          const double t = (double) i / rate;
                          return (float) (0.05 * std::sin (2 * pi * hum * t) + 0.03 * std::sin (2 * pi * 2 * hum * t) +
                                          0.02 * std::sin (2 * pi * 3 * hum * t) + 0.3 * std::sin (2 * pi * 1000 * t));
                      });
        const int mains = hum > 55 ? 60 : 50;
        EXPECT_EQ (detectMains (*take), mains);

        CleanUpSettings settings;
        settings.humMode = 1;
        CleanUpReport report;
        auto cleaned = cleanUpTake (*take, settings, report, {});
        ASSERT_NE (cleaned, nullptr);
        EXPECT_TRUE (report.humRequested);
        EXPECT_EQ (report.humHz, mains);
        EXPECT_EQ (cleaned->frames(), take->frames());
        EXPECT_EQ (cleaned->numChannels, 2);

        // The signal is the same on both channels, so comparing channel 0 before with channel 1
        // after also shows that the second channel was cleaned.
        const auto before = channel (*take, 0), after = channel (*cleaned, 1);
        // Two seconds are left out at either end of the 12 s take, so the filters' settling does
        // not count.
        const size_t from = 48000 * 2, to = 48000 * 10;
        // Each partial must lose over 30 dB, that is drop below about a thirtieth of its
        // amplitude, while the 1000 Hz tone may move by half a dB.
        for (int h = 1; h <= 3; ++h)
            EXPECT_LT (toneDb (after, rate, h * hum, from, to), toneDb (before, rate, h * hum, from, to) - 30.0)
                << hum << " " << h;
        EXPECT_NEAR (toneDb (after, rate, 1000, from, to), toneDb (before, rate, 1000, from, to), 0.5);
    }
}

TEST (CleanUpHum, NoHumAndShortTakes)
{
    auto tone = makeTake (48000, 1, 6.0,
                          [] (juce::int64 i, int) { return (float) (0.3 * std::sin (2 * pi * 440 * i / 48000.0)); });
    EXPECT_EQ (detectMains (*tone), 0);
    CleanUpSettings automatic;
    automatic.humMode = 1;
    CleanUpReport report;
    auto out = cleanUpTake (*tone, automatic, report, {});
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (report.humHz, 0);
    // Compared exactly, not within a tolerance: with no hum found, not even rounding may change a
    // sample.
    EXPECT_EQ (channel (*out, 0), channel (*tone, 0)); // nothing to do: the audio comes through unchanged

    auto shortTake = makeTake (
        48000, 1, 1.0, [] (juce::int64 i, int) { return (float) (0.1 * std::sin (2 * pi * 50 * i / 48000.0)); });
    CleanUpReport shortReport;
    cleanUpTake (*shortTake, automatic, shortReport, {});
    EXPECT_EQ (shortReport.note, "The take is too short to find the hum in: choose 50 HZ or 60 HZ.");
    EXPECT_EQ (shortReport.humHz, 0);
    // With the frequency chosen there is nothing to detect, so one second is enough and no note is
    // left.
    CleanUpSettings fifty;
    fifty.humMode = 2;
    CleanUpReport fiftyReport;
    cleanUpTake (*shortTake, fifty, fiftyReport, {});
    EXPECT_EQ (fiftyReport.humHz, 50);
    EXPECT_TRUE (fiftyReport.note.isEmpty());

    // Notches stop below 0.45 of the rate.
    EXPECT_EQ (buildHumNotches (1000, 60, 8).size(), 7u);
    EXPECT_EQ (buildHumNotches (48000, 60, 8).size(), 8u);
}

TEST (CleanUpClicks, RepairsImpulsesAndLeavesOnsetsAlone)
{
    const double rate = 48000;
    // Music-like: a few partials with a slow tremolo over a faint noise floor.
    const auto music = [&] (juce::int64 i, int c)
    {
        const double t = (double) i / rate;
        return (float) ((0.2 * std::sin (2 * pi * 220 * t) + 0.1 * std::sin (2 * pi * 331 * t) +
                         0.05 * std::sin (2 * pi * 587 * t)) *
                            (0.8 + 0.2 * std::sin (2 * pi * 0.5 * t)) +
                        0.003 * noise (i, c));
    };
    const std::vector<juce::int64> clickAt { 30000, 61111, 95000, 140000, 170003 };
    // Each click is two samples wide and adds 0.6 to a signal that stays below 0.36, so there are
    // ten damaged samples but five clicks to report.
    auto take = makeTake (rate, 1, 4.0,
                          [&] (juce::int64 i, int c)
                          {
                              float v = music (i, c);
                              for (auto k : clickAt)
                                  if (i == k || i == k + 1)
                                      v += 0.6f;
                              return v;
                          });
    CleanUpSettings settings;
    settings.clickStrength = 2;
    CleanUpReport report;
    auto out = cleanUpTake (*take, settings, report, {});
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (report.clicksFixed, (int) clickAt.size());
    // The clean value can be computed again from music, so a repair is judged by how near it comes
    // to that, within 0.02, and not just by the click being gone.
    const auto cleaned = channel (*out, 0);
    for (auto k : clickAt)
        for (juce::int64 i = k - 20; i < k + 20; ++i)
            ASSERT_NEAR (cleaned[(size_t) i], music (i, 0), 0.02) << i;

    // A drum-like hit: silence, then a loud decaying burst.
    auto drum =
        makeTake (rate, 1, 3.0,
                  [&] (juce::int64 i, int)
                  {
                      const double quiet = 0.01 * std::sin (2 * pi * 200 * (double) i / rate);
                      // The hit starts at 1.5 s. Its decay and noisy phase make a sudden, hard to
                      // predict start, much like a click to a detector.
                      if (i < 72000)
                          return (float) quiet;
                      const double t = (double) (i - 72000) / rate;
                      return (float) (quiet + 0.8 * std::exp (-t * 8) * std::sin (2 * pi * 90 * t + 3 * noise (i, 0)));
                  });
    CleanUpReport drumReport;
    auto drumOut = cleanUpTake (*drum, settings, drumReport, {});
    const auto before = channel (*drum, 0), after = channel (*drumOut, 0);
    // Exact equality over 100 samples before the onset and 200 after it: the attack must not be
    // touched at all.
    for (size_t i = 71900; i < 72200; ++i)
        ASSERT_EQ (after[i], before[i]) << i;
}

TEST (CleanUpClicks, GroupingOfNearbyClicks)
{
    // Eight unmarked samples between two marked ones keep them one repair; nine split them.
    // (The predictor also echoes each impulse a little later, so the split case repairs more.)
    for (auto [spacing, expected] : { std::pair { 9, 2 }, { 8, 1 } })
    {
        // Marked samples at p and p + spacing + 1 leave `spacing` unmarked samples between them.
        // White noise is unpredictable, so only the impulses themselves stand out of the residual.
        std::vector<float> x (20000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.01f * noise ((juce::int64) i, 0);
        // The impulses are 50 times the peak of the noise. With a spacing of 8 they sit at 10000
        // and 10009, with 9 at 10000 and 10010.
        x[10000] += 0.5f;
        x[10000 + (size_t) spacing + 1] += 0.5f;
        const int n = (int) x.size();
        const int found = findClicks (x.data(), n, 0, n, 0, n, 48000, 3);
        // One merged repair is checked exactly; the split case has only a lower limit, because the
        // echoes may add repairs.
        if (expected == 1)
            EXPECT_EQ (found, 1) << spacing;
        else
            EXPECT_GE (found, expected) << spacing;
    }
}

TEST (CleanUpHiss, ZeroProfilePassesAudioThrough)
{
    HissProfile analyser;
    std::vector<float> in (10000), out (10000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f * noise ((juce::int64) i, 0);
    // A noise level of zero in each bin leaves nothing to take away, so the output must equal the
    // input but for rounding in the transform. 1025 is the number of bins of a 2048-point real
    // transform, 2048 / 2 + 1.
    reduceHiss (in.data(), out.data(), (int) in.size(), std::vector<float> (1025, 0.0f), 0.25f, analyser);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR (out[i], in[i], 1e-5) << i;
}

TEST (CleanUpHiss, TurnsNoiseDownAndKeepsTheTone)
{
    const double rate = 48000;
    // Uniform noise has an RMS of its peak / sqrt (3), so the peak is raised by that factor:
    // 0.00316 * 1.732 is about 0.0055. The tone below uses sqrt (2) for the same reason.
    const double noiseAmp = std::pow (10.0, -50.0 / 20.0) * std::sqrt (3.0); // uniform noise at -50 dBFS RMS
    // Two seconds of hiss alone, then hiss under a -10 dBFS tone.
    auto take = makeTake (rate, 1, 8.0,
                          [&] (juce::int64 i, int c)
                          {
                              const double tone = i >= 96000 ? std::pow (10.0, -10.0 / 20.0) * std::sqrt (2.0) *
                                                                   std::sin (2 * pi * 1000 * (double) i / rate)
                                                             : 0.0;
                              return (float) (noiseAmp * noise (i, c) + tone);
                          });
    CleanUpSettings settings;
    settings.hissReduction = 12.0f;
    // The selection covers exactly the two seconds before the tone starts at frame 96000, so only
    // noise is learned.
    settings.hissFrom = 0;
    settings.hissTo = 96000;
    CleanUpReport report;
    auto out = cleanUpTake (*take, settings, report, {});
    ASSERT_NE (out, nullptr);
    EXPECT_TRUE (report.hissReduced);
    EXPECT_TRUE (report.hissFromSelection);
    EXPECT_NEAR (report.hissLevel, -50.0 - 20 * std::log10 (1.0 / 1.0), 2.0); // the window-weighted level of the noise
    const auto before = channel (*take, 0), after = channel (*out, 0);
    // The noise is measured well inside the tone-free part, ending 12000 samples before the tone,
    // so the change at the tone's start does not count. It should go from -50 to about -62 dB.
    EXPECT_NEAR (rmsDb (after, 12000, 84000), rmsDb (before, 12000, 84000) - 12.0, 1.5);
    EXPECT_NEAR (toneDb (after, rate, 1000, 120000, 360000), toneDb (before, rate, 1000, 120000, 360000), 0.5);
}

TEST (CleanUpHiss, LearningNotes)
{
    const double rate = 48000;
    auto hissy = makeTake (rate, 2, 5.0, [] (juce::int64 i, int c) { return 0.001f * noise (i, c); });
    // 0.2 s at 48000 Hz is 9600 frames, the shortest selection that is still used; the cases below
    // take exactly that and then one frame less.
    const auto minimum = (juce::int64) (rate * 0.2);

    CleanUpSettings settings;
    settings.hissReduction = 6.0f;
    settings.hissFrom = 1000;
    settings.hissTo = 1000 + minimum;
    CleanUpReport exact;
    EXPECT_FALSE (learnHiss (*hissy, settings, 0, exact).profiles.empty());
    EXPECT_TRUE (exact.hissFromSelection);
    EXPECT_TRUE (exact.note.isEmpty());

    settings.hissTo = 1000 + minimum - 1;
    CleanUpReport shortSelection;
    // One frame too few still gives a profile: it is learned from the rest of the take, and the
    // note tells that the selection was not used.
    EXPECT_FALSE (learnHiss (*hissy, settings, 0, shortSelection).profiles.empty());
    EXPECT_FALSE (shortSelection.hissFromSelection);
    EXPECT_TRUE (shortSelection.note.startsWith ("(The selection was too short to learn the hiss from"));

    auto lowRate = makeTake (8000, 1, 5.0, [] (juce::int64 i, int c) { return 0.001f * noise (i, c); });
    settings.hissFrom = 0;
    // 2000 frames are 0.25 s at this rate, so the time limit of 1600 is met, but no whole frame
    // fits. This time there is no profile at all.
    settings.hissTo = 2000; // at least 0.2 s at 8000 Hz, but shorter than one frame
    CleanUpReport tooShort;
    EXPECT_TRUE (learnHiss (*lowRate, settings, 0, tooShort).profiles.empty());
    EXPECT_EQ (tooShort.note, "The selection is too short to learn the hiss from: select half a second or more of it.");

    // An empty range means no selection, so the hiss is looked for in the quietest parts of the
    // take.
    settings.hissFrom = settings.hissTo = 0;
    auto silent = makeTake (rate, 1, 5.0, [] (juce::int64, int) { return 0.0f; });
    CleanUpReport silence;
    // Digital silence does not count as hiss to learn from, so a take of nothing else gives no
    // profile.
    EXPECT_TRUE (learnHiss (*silent, settings, 0, silence).profiles.empty());
    EXPECT_EQ (silence.note, "There is too little of the take to learn the hiss from.");

    // Noise with a peak of 0.5 has an RMS of about -10.8 dBFS and is refused as programme
    // material. The hissy take, at about -64.8 dBFS, is accepted below.
    auto loud = makeTake (rate, 1, 5.0, [] (juce::int64 i, int c) { return 0.5f * noise (i, c); });
    CleanUpReport tooLoud;
    EXPECT_TRUE (learnHiss (*loud, settings, 0, tooLoud).profiles.empty());
    // The note holds the measured level between these two parts, so only its start and end are
    // compared.
    EXPECT_TRUE (tooLoud.note.startsWith ("The quietest parts are too loud to be hiss ("));
    EXPECT_TRUE (tooLoud.note.endsWith (" dBFS): select a stretch with only the hiss in it, then CLEAN UP again."));
    EXPECT_FALSE (tooLoud.hissReduced);

    CleanUpReport quiet;
    EXPECT_FALSE (learnHiss (*hissy, settings, 0, quiet).profiles.empty());
    EXPECT_TRUE (quiet.hissReduced);
}

TEST (CleanUpHiss, StopIsHeardWhileLearningAndCleaning)
{
    // The take is long so that the work is reported in many small steps and a stop can come early.
    auto take = makeTake (48000, 1, 130.0, [] (juce::int64 i, int c) { return 0.001f * noise (i, c); });
    CleanUpSettings settings;
    settings.hissReduction = 12.0f;
    CleanUpReport report;
    int calls = 0;
    double last = 0;
    EXPECT_EQ (cleanUpTake (*take, settings, report,
                            [&] (double p)
                            {
                                last = p;
                                // The first call says go on and the second says stop; the run must
                                // then end with null, not with a half-cleaned take.
                                return ++calls < 2;
                            }),
               nullptr);
    EXPECT_LT (last, 0.02); // stopped during the learning

    // With the hiss off and the clicks on, the stop at 30 % falls into the cleaning instead of the
    // learning.
    settings.hissReduction = 0.0f;
    settings.clickStrength = 1;
    CleanUpReport second;
    EXPECT_EQ (cleanUpTake (*take, settings, second, [&] (double p) { return p < 0.3; }), nullptr);
}
