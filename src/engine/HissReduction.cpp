/*
 * Learns the average spectrum of a take's hiss and turns it down by spectral subtraction.
 * learnHiss takes frames from the selection or the quietest blocks, filters out hum and averages
 * their magnitudes per channel; reduceHiss compares each frame of a signal with one such profile.
 * Both measure through a HissProfile, so the magnitudes share one scale. Its work array is
 * overwritten by each transform, so two threads must not use one analyser at once.
 */
#include "HissReduction.h"

#include <algorithm>
#include <cmath>

namespace spoolbox
{

namespace
{
constexpr double pi = 3.14159265358979323846;
}

HissProfile::HissProfile()
{
    // The square root of a Hann window: reduceHiss applies it before and after the transforms,
    // which together makes one full Hann.
    for (int i = 0; i < size; ++i)
        window[(size_t) i] = (float) std::sqrt (0.5 - 0.5 * std::cos (2.0 * pi * i / size));
    // A unit impulse sent through both transforms shows the scale of the round trip: if it came
    // back as 0.5, the correction would be 2.
    work.fill (0.0f);
    work[0] = 1.0f;
    fft.performRealOnlyForwardTransform (work.data(), false);
    fft.performRealOnlyInverseTransform (work.data());
    inverseCorrection = work[0] != 0.0f ? 1.0f / work[0] : 1.0f;
}

void HissProfile::magnitudes (const float* frame, float* out)
{
    for (int i = 0; i < size; ++i)
        work[(size_t) i] = frame[i] * window[(size_t) i];
    std::fill (work.begin() + size, work.end(), 0.0f);
    fft.performRealOnlyForwardTransform (work.data(), false);
    for (int k = 0; k < bins; ++k)
        out[k] = std::hypot (work[(size_t) (2 * k)], work[(size_t) (2 * k + 1)]);
}

LearnedHiss learnHiss (const Take& take, const CleanUpSettings& settings, double humFrequency, CleanUpReport& report,
                       const CleanUpProgress& progress)
{
    constexpr int N = HissProfile::size;
    LearnedHiss result;
    const double R = take.sampleRate;
    const int C = take.numChannels;
    const juce::int64 frames = take.frames();
    const auto minimum = (juce::int64) (R * 0.2);
    const juce::int64 s = settings.hissFrom, e = settings.hissTo;
    // Learning reports up to 0.02 of the clean-up's progress, so STOP is heard on long takes.
    const auto keepGoing = [&] (double fraction)
    {
        if (progress && ! progress (0.02 * std::clamp (fraction, 0.0, 1.0)))
            result.cancelled = true;
        return ! result.cancelled;
    };

    std::vector<juce::int64> starts;
    bool fromSelection = false;
    if (e - s >= minimum && e > s)
    {
        // Frames overlap by three quarters: 9600 selected frames give 15 starts, the last at s +
        // 7168.
        for (juce::int64 f = s; f + N <= e; f += 512)
            starts.push_back (f);
        fromSelection = true;
    }
    else
    {
        if (e != s)
            report.note = "(The selection was too short to learn the hiss from - half a second or more is best - so "
                          "the quietest parts were used.)";
        std::vector<std::pair<double, juce::int64>> kept;
        std::vector<float> l ((size_t) N), r ((size_t) N);
        float* dest[2] = { l.data(), r.data() };
        for (juce::int64 p = 0; p + N <= frames; p += N)
        {
            if ((p / N) % 256 == 0 && ! keepGoing (0.5 * (double) p / (double) frames))
                return result;
            take.read (p, N, dest);
            double sum = 0.0;
            for (int c = 0; c < C; ++c)
                for (float v : c == 0 ? l : r)
                    sum += (double) v * v;
            const double level = std::sqrt (sum / (C * (double) N));
            // Blocks below about -90 dBFS are left out, or digital silence would count as the
            // quietest hiss and pull the profile towards zero.
            if (level > 0.00003)
                kept.push_back ({ level, p });
        }
        if (kept.size() < 8)
        {
            report.note = "There is too little of the take to learn the hiss from.";
            return result;
        }
        std::sort (kept.begin(), kept.end());
        // Takes the quietest tenth, but at least eight blocks, and thins a long list: 10000 kept
        // blocks give L = 1000, step = 2 and 500 starts.
        const size_t L = std::max<size_t> (8, kept.size() / 10);
        const size_t step = std::max<size_t> (1, L / 400);
        for (size_t i = 0; i < L; i += step)
            starts.push_back (kept[i].second);
    }
    // Possible at low rates: at 8000 Hz a selection of 2000 frames passes the minimum of 1600 but
    // holds no whole frame of 2048.
    if (starts.empty())
    {
        report.note = "The selection is too short to learn the hiss from: select half a second or more of it.";
        return result;
    }

    HissProfile analyser;
    std::vector<std::vector<float>> profiles ((size_t) C, std::vector<float> (HissProfile::bins, 0.0f));
    // Half a second is read ahead of each frame so that the notches can settle before it; only the
    // N samples after that are measured.
    const auto B = (int) (R * 0.5);
    std::vector<std::vector<float>> buffers ((size_t) C, std::vector<float> ((size_t) (B + N)));
    std::vector<float> magnitudes (HissProfile::bins);
    double energy = 0.0;
    for (size_t i = 0; i < starts.size(); ++i)
    {
        if (i % 16 == 0 && ! keepGoing (0.5 + 0.5 * (double) i / (double) starts.size()))
            return result;
        float* dest[2] = { buffers[0].data(), buffers[(size_t) C - 1].data() };
        take.read (starts[i] - B, B + N, dest);
        for (int c = 0; c < C; ++c)
        {
            float* x = buffers[(size_t) c].data();
            if (humFrequency > 0)
                applyNotches (buildHumNotches (R, humFrequency, settings.humHarmonics), x, B + N);
            for (int k = 0; k < N; ++k)
                energy += (double) x[B + k] * x[B + k];
            analyser.magnitudes (x + B, magnitudes.data());
            for (int k = 0; k < HissProfile::bins; ++k)
                profiles[(size_t) c][(size_t) k] += magnitudes[(size_t) k];
        }
    }
    for (auto& profile : profiles)
        for (auto& v : profile)
            v /= (float) starts.size();

    const double level = std::sqrt (energy / ((double) starts.size() * N * C));
    result.levelDb = level > 0 ? (float) std::max (-200.0, 20.0 * std::log10 (level)) : -200.0f;
    report.hissLevel = result.levelDb;
    report.hissFromSelection = fromSelection;

    // Only the fallback is refused for loudness; a selection is accepted at any level. The
    // profiles stay empty here, though the level is already reported.
    if (! fromSelection && result.levelDb > -40.0f)
    {
        report.note = "The quietest parts are too loud to be hiss (" + juce::String (result.levelDb) +
                      " dBFS): select a stretch with only the hiss in it, then CLEAN UP again.";
        return result;
    }
    result.profiles = std::move (profiles);
    report.hissReduced = true;
    return result;
}

void reduceHiss (const float* input, float* output, int n, const std::vector<float>& profile, float floorGain,
                 HissProfile& analyser)
{
    constexpr int N = HissProfile::size, bins = HissProfile::bins;
    std::fill_n (output, n, 0.0f);
    std::vector<float> gain ((size_t) bins, 1.0f), smooth ((size_t) bins);
    auto& work = analyser.work;
    // Starting three hops before zero puts each sample, the first included, under four frames.
    for (int t = -1536; t < n; t += 512)
    {
        for (int j = 0; j < N; ++j)
        {
            const int i = t + j;
            work[(size_t) j] = (i >= 0 && i < n ? input[i] : 0.0f) * analyser.window[(size_t) j];
        }
        std::fill (work.begin() + N, work.end(), 0.0f);
        analyser.fft.performRealOnlyForwardTransform (work.data(), false);
        for (int k = 0; k < bins; ++k)
        {
            const float m = std::hypot (work[(size_t) (2 * k)], work[(size_t) (2 * k + 1)]);
            // Twice the profile is subtracted: a magnitude of four times the profile gets 0.5, and
            // twice or less ends at floorGain.
            float a = m > 0.0f ? 1.0f - 2.0f * profile[(size_t) k] / m : 0.0f;
            a = std::max (a, floorGain);
            float& g = gain[(size_t) k];
            // Gain rises at once but falls only halfway per frame: from 1 towards 0.1 it goes to
            // 0.55, then 0.325.
            if (a <= g)
                a = g + (a - g) * 0.5f;
            g = a;
        }
        // The averages go into a separate array so that they feed neither the neighbouring bins
        // nor the next frame's gain.
        for (int k = 0; k < bins; ++k)
            smooth[(size_t) k] =
                (gain[(size_t) std::max (k - 1, 0)] + gain[(size_t) k] + gain[(size_t) std::min (k + 1, bins - 1)]) /
                3.0f;
        for (int k = 0; k < bins; ++k)
        {
            work[(size_t) (2 * k)] *= smooth[(size_t) k];
            work[(size_t) (2 * k + 1)] *= smooth[(size_t) k];
        }
        analyser.fft.performRealOnlyInverseTransform (work.data());
        for (int j = 0; j < N; ++j)
        {
            const int i = t + j;
            // Four overlapping Hann windows add up to 2, hence the 0.5; with all gains at 1 the
            // input comes back unchanged, within rounding.
            if (i >= 0 && i < n)
                output[i] += 0.5f * analyser.inverseCorrection * work[(size_t) j] * analyser.window[(size_t) j];
        }
    }
}

} // namespace spoolbox
