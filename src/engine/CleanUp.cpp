/*
 * Removes mains hum, clicks and hiss from a take, writing the result to a new one. The hum
 * frequency is settled first from short excerpts, because both learning the hiss and building the
 * notches use it. Then the take goes through in long blocks with margins on both sides, and each
 * channel is notched, searched for clicks and hiss-reduced in that order, in the same buffer.
 * Clicks are found where a linear predictor fails to foresee the signal, and the same predictor
 * fills the gaps from both sides.
 */
#include "CleanUp.h"

#include "engine/HissReduction.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace spoolbox
{

namespace
{
constexpr double pi = 3.14159265358979323846;

// The median of a set; for an even count, the upper of the two middle values.
template <typename T> T upperMedian (std::vector<T> values)
{
    if (values.empty())
        return T {};
    const auto mid = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    // Reorders the values, which is why the function takes its own copy.
    std::nth_element (values.begin(), mid, values.end());
    return *mid;
}

double rms (const std::vector<double>& values)
{
    // The onset test in findClicks relies on this: a stretch with no usable samples counts as
    // silence.
    if (values.empty())
        return 0.0;
    double sum = 0.0;
    for (double v : values)
        sum += v * v;
    return std::sqrt (sum / (double) values.size());
}

struct ClickStrength
{
    double factor, longestMs;
};

// The factor is how far above the local noise a sample must stand to be marked, so a smaller one
// finds more. Values below 1 act as gentle, those above 2 as strong.
ClickStrength strengthFor (int strength)
{
    if (strength <= 1)
        return { 10.0, 1.5 };
    if (strength == 2)
        return { 7.0, 2.5 };
    return { 5.0, 4.0 };
}

// Extrapolates count samples forwards from the order samples before history + historyLength.
void extrapolate (const std::vector<float>& history, const std::vector<double>& coefficients, int count,
                  std::vector<double>& out)
{
    // The history must hold at least as many samples as there are coefficients.
    const int order = (int) coefficients.size();
    std::vector<double> run (history.end() - order, history.end());
    out.assign ((size_t) count, 0.0);
    for (int i = 0; i < count; ++i)
    {
        double prediction = 0.0;
        for (int j = 1; j <= order; ++j)
            prediction += coefficients[(size_t) j - 1] * run[run.size() - (size_t) j];
        out[(size_t) i] = prediction;
        // Predictions join the history, so later ones build on earlier ones.
        run.push_back (prediction);
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------
std::vector<std::vector<float>> analysisExcerpts (const Take& take)
{
    // Excerpts last two seconds, at most 30 of them, spread evenly from the start of the take to
    // its end. A take shorter than two seconds yields none, which callers must handle. At 48000 Hz
    // a ten-second take gives five, starting at 0, 96000, 192000, 288000 and 384000.
    const auto L = (juce::int64) std::lround (2.0 * take.sampleRate);
    const juce::int64 F = take.frames();
    std::vector<std::vector<float>> excerpts;
    if (L <= 0 || F < L)
        return excerpts;
    const int n = (int) std::min<juce::int64> (F / L, 30);
    std::vector<float> left ((size_t) L), right ((size_t) L);
    float* dest[2] = { left.data(), right.data() };
    for (int i = 0; i < n; ++i)
    {
        // The divisor is kept at 1 or more for the case of a single excerpt, which starts at 0.
        const juce::int64 start = (F - L) * i / std::max (n - 1, 1);
        take.read (start, (int) L, dest);
        std::vector<float> mono ((size_t) L);
        for (size_t k = 0; k < mono.size(); ++k)
            mono[k] = take.numChannels > 1 ? (left[k] + right[k]) * 0.5f : left[k];
        excerpts.push_back (std::move (mono));
    }
    return excerpts;
}

std::vector<float> hannWindow (int length)
{
    std::vector<float> w ((size_t) std::max (length, 0));
    for (int k = 0; k < length; ++k)
        w[(size_t) k] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * k / std::max (length - 1, 1)));
    return w;
}

// Measures the power at one frequency with a two-value recursion instead of a full transform; the
// frequency need not fall on a transform bin. The result is not normalised and grows with the
// length, so compare it only between runs of equal length and window. The window must be at least
// as long as x.
double goertzelPower (const std::vector<float>& x, const std::vector<float>& window, double rate, double frequency)
{
    const double c = 2.0 * std::cos (2.0 * pi * frequency / rate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t k = 0; k < x.size(); ++k)
    {
        const double s = (double) x[k] * (double) window[k] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// Scores in decibels how far the first three harmonics of f0 stand out from the spectrum beside
// them. Taking the median means that about half the excerpts must show the hum, so a bass note in
// a few of them does not pass for it.
double humScore (const std::vector<std::vector<float>>& excerpts, const std::vector<float>& window, double rate,
                 double f0)
{
    std::vector<double> scores;
    for (const auto& x : excerpts)
    {
        double on = 0.0, off = 0.0, energy = 0.0;
        for (int h = 1; h <= 3; ++h)
        {
            const double f = h * f0;
            on += goertzelPower (x, window, rate, f);
            // With two-second excerpts the peak of a steady tone under the Hann window reaches
            // about 1 Hz to each side, so neighbours 2.5 and 4 Hz away measure the background, not
            // the hum itself.
            off += (goertzelPower (x, window, rate, f - 2.5) + goertzelPower (x, window, rate, f + 2.5) +
                    goertzelPower (x, window, rate, f - 4.0) + goertzelPower (x, window, rate, f + 4.0)) /
                   4.0;
        }
        for (size_t k = 0; k < x.size(); ++k)
        {
            const double v = (double) x[k] * (double) window[k];
            energy += v * v;
        }
        // Where the harmonics hold next to none of the excerpt's energy, or it is silent, the
        // ratio means nothing and the score is 0.
        if (on / ((double) x.size() * energy + 1e-30) < 1e-7)
            scores.push_back (0.0);
        else
            scores.push_back (10.0 * std::log10 ((on + 1e-20) / (off + 1e-20)));
    }
    return upperMedian (scores);
}

int detectMains (const Take& take)
{
    const auto excerpts = analysisExcerpts (take);
    if (excerpts.empty())
        return 0;
    const auto window = hannWindow ((int) excerpts.front().size());
    const double s50 = humScore (excerpts, window, take.sampleRate, 50.0);
    const double s60 = humScore (excerpts, window, take.sampleRate, 60.0);
    // The better candidate must stand 10 dB, or ten times the power, above its surroundings.
    if (std::max (s50, s60) < 10.0)
        return 0;
    return s50 >= s60 ? 50 : 60;
}

std::vector<NotchSection> buildHumNotches (double rate, double d, int count)
{
    std::vector<NotchSection> notches;
    // Stops short of half the sample rate, so a low rate may give fewer notches than asked for.
    for (int h = 1; h <= count && h * d < 0.45 * rate; ++h)
    {
        const double f = h * d;
        const double w0 = 2.0 * pi * f / rate;
        // Makes the notch 2 + 0.4h Hz wide: 2.4 Hz at the fundamental, 5.2 Hz at the eighth
        // harmonic. Higher ones need the room, since an error in d is multiplied by h.
        const double q = f / (2.0 + 0.4 * h);
        const double alpha = std::sin (w0) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        notches.push_back (
            { 1.0 / a0, -2.0 * std::cos (w0) / a0, 1.0 / a0, -2.0 * std::cos (w0) / a0, (1.0 - alpha) / a0 });
    }
    return notches;
}

void applyNotches (const std::vector<NotchSection>& notches, float* x, int n)
{
    for (const auto& s : notches)
    {
        // Starting from zero makes a notch ring in at the start of the buffer; cleanUpTake lets
        // that fall in the margin it throws away.
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (int i = 0; i < n; ++i)
        {
            const double in = x[i];
            const double y = s.b0 * in + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = y;
            x[i] = (float) y;
        }
    }
}

// ---------------------------------------------------------------------------------------------
bool linearPrediction (const float* x, int n, int order, std::vector<double>& coefficients)
{
    if (2 * order >= n)
        return false;
    std::vector<double> w ((size_t) n);
    // The half-sample offset keeps the window symmetric with no weight of exactly zero at the
    // ends.
    for (int k = 0; k < n; ++k)
        w[(size_t) k] = (double) x[k] * (0.5 - 0.5 * std::cos (2.0 * pi * (k + 0.5) / n));
    std::vector<double> r ((size_t) order + 1, 0.0);
    for (int lag = 0; lag <= order; ++lag)
        for (int k = lag; k < n; ++k)
            r[(size_t) lag] += w[(size_t) k] * w[(size_t) (k - lag)];
    // Near silence there is nothing to predict from, and the recursion would divide by almost
    // zero.
    if (r[0] <= 1e-18)
        return false;
    // A tiny lift of lag 0 acts like a faint noise floor and steadies the recursion on almost pure
    // tones.
    r[0] *= 1.000000001;

    // Levinson-Durbin on A(z) = 1 + a1 z^-1 + ... ; the predictor is -a.
    std::vector<double> a ((size_t) order + 1, 0.0), previous;
    a[0] = 1.0;
    double error = r[0];
    for (int i = 1; i <= order; ++i)
    {
        double acc = r[(size_t) i];
        for (int j = 1; j < i; ++j)
            acc += a[(size_t) j] * r[(size_t) (i - j)];
        // Each round adds one coefficient and shrinks the remaining error. With r = 1, 0.9 the
        // first round gives k = -0.9 and an error of 0.19, so the predictor is 0.9 times the
        // sample before.
        const double k = -acc / error;
        const double nextError = error * (1.0 - k * k);
        // Written as a negation so that NaN stops it too. The higher coefficients then stay 0, and
        // the result is a usable predictor of lower order.
        if (! (nextError > 0.0))
            break;
        // The update reads the old values from both ends, so it needs a copy.
        previous = a;
        for (int j = 1; j < i; ++j)
            a[(size_t) j] = previous[(size_t) j] + k * previous[(size_t) (i - j)];
        a[(size_t) i] = k;
        error = nextError;
    }
    coefficients.assign ((size_t) order, 0.0);
    for (int j = 1; j <= order; ++j)
        coefficients[(size_t) j - 1] = -a[(size_t) j];
    return true;
}

void repairGap (float* x, int a, int b)
{
    const int length = b - a;
    if (length <= 0)
        return;
    constexpr int context = 512, order = 32;
    std::vector<double> coefficients, forward, backward;

    // Reads 512 samples on either side of the gap without checking; the caller must make sure they
    // exist.
    std::vector<float> before (x + a - context, x + a);
    if (linearPrediction (before.data(), context, order, coefficients))
        extrapolate (before, coefficients, length, forward);
    else
        forward.assign ((size_t) length, 0.0);

    std::vector<float> after (x + b, x + b + context);
    // Reversed in time, the audio after the gap can be extrapolated by the same forward routine.
    std::reverse (after.begin(), after.end());
    if (linearPrediction (after.data(), context, order, coefficients))
        extrapolate (after, coefficients, length, backward); // backward[i] is sample b - 1 - i
    else
        backward.assign ((size_t) length, 0.0);

    for (int i = 0; i < length; ++i)
    {
        // Crossfades so that each edge follows the audio next to it. For two samples the backward
        // share is 0.15, then 0.85; for one it is a half. If a side could not be predicted, zeros
        // take its place.
        const double f = 0.5 - 0.5 * std::cos ((i + 0.5) * pi / length);
        x[a + i] = (float) (f * backward[(size_t) (length - 1 - i)] + (1.0 - f) * forward[(size_t) i]);
    }
}

int findClicks (float* x, int n, int u0, int u1, int d0, int d1, double rate, int strength)
{
    const auto [factor, longestMs] = strengthFor (strength);
    // At 48000 Hz gentle allows 72 + 24 = 96 samples, strong 192 + 24 = 216.
    const auto longest = (int) std::lround (longestMs * rate / 1000.0) + 24;
    // Keeps 512 samples clear at both ends of the buffer, enough for the 256 that the analysis
    // reads beyond its piece and the 512 that a repair needs.
    const int s0 = std::max (512, d0);
    const int s1 = std::min (d1, n - 512);
    if (s0 >= s1)
        return 0;

    constexpr int order = 24;
    std::vector<float> residual ((size_t) n, 0.0f);
    std::vector<double> a;
    for (int c = s0; c < s1; c += 1024)
    {
        const int m = std::min (1024, s1 - c);
        // A piece that cannot be predicted keeps a residual of 0, so nothing in it gets marked.
        if (! linearPrediction (x + c - 256, m + 512, order, a))
            continue;
        for (int t = c; t < c + m; ++t)
        {
            double prediction = 0.0;
            for (int j = 1; j <= order; ++j)
                prediction += a[(size_t) j - 1] * x[t - j];
            residual[(size_t) t] = (float) std::abs ((double) x[t] - prediction);
        }
    }

    const int blocks = (n + 127) / 128;
    std::vector<float> sigma ((size_t) blocks);
    for (int b = 0; b < blocks; ++b)
    {
        const int from = b * 128, to = std::min (n, from + 128);
        // A median hardly moves for the few large values of a click, so the click does not raise
        // its own threshold.
        sigma[(size_t) b] = upperMedian (std::vector<float> (residual.begin() + from, residual.begin() + to)) * 1.4826f;
    }
    std::vector<bool> marked ((size_t) n, false);
    for (int t = s0; t < s1; ++t)
    {
        const int b = t / 128;
        const float local = std::max (
            { sigma[(size_t) std::max (b - 1, 0)], sigma[(size_t) b], sigma[(size_t) std::min (b + 1, blocks - 1)] });
        // The threshold follows the loudest of three neighbouring blocks but does not fall below
        // 0.002. At medium, a sigma of 0.001 gives 0.007, while 0.0001 gives the floor.
        marked[(size_t) t] = residual[(size_t) t] > std::max (0.002, factor * (double) local);
    }

    const auto F = (int) (0.005 * rate);
    // Leaves marked samples out, so neither this click nor one nearby distorts the comparison.
    const auto unmarkedRms = [&] (int from, int to, bool ofResidual)
    {
        from = std::max (from, 0);
        to = std::min (to, n);
        std::vector<double> values;
        for (int i = from; i < to; ++i)
            if (! marked[(size_t) i])
                values.push_back (ofResidual ? residual[(size_t) i] : x[i]);
        return rms (values);
    };

    int counted = 0;
    for (int p = s0; p < s1;)
    {
        if (! marked[(size_t) p])
        {
            ++p;
            continue;
        }
        int E = p;
        // Joins marks with up to 8 unmarked samples between them into one click: 100 and 109
        // belong together, 100 and 110 do not.
        for (int q = E + 1; q < s1 && q - E - 1 <= 8; ++q)
            if (marked[(size_t) q])
                E = q;
        // Widens the gap by 3 samples before the first mark and 6 after the last, so a single mark
        // gives a gap of 10.
        const int gapStart = p - 3, gapEnd = E + 7;
        // If the 5 ms after the marks are more than about three times as strong as the 5 ms
        // before, a new sound is starting there, and its attack must not be smoothed away.
        const bool onset =
            unmarkedRms (E + 31, E + 31 + F, true) > 3.0 * unmarkedRms (gapStart - F, gapStart, true) + 0.0005 ||
            unmarkedRms (E + 31, E + 31 + F, false) > 3.0 * unmarkedRms (gapStart - F, gapStart, false) + 0.002;
        if (! onset && gapEnd > u0 && gapStart < u1 && gapEnd - gapStart <= longest && gapStart - 512 >= 0 &&
            gapEnd + 512 <= n)
        {
            repairGap (x, gapStart, gapEnd);
            // A gap that crosses the edge of the useful region is repaired, so that neighbouring
            // blocks meet cleanly, but it counts only where its first mark lies inside.
            if (p >= u0 && p < u1)
                ++counted;
        }
        // Moves past the gap even when it was left alone, so the loop moves forward.
        p = gapEnd;
    }
    return counted;
}

// ---------------------------------------------------------------------------------------------
Take::Ptr cleanUpTake (const Take& source, const CleanUpSettings& settings, CleanUpReport& report,
                       const CleanUpProgress& progress)
{
    const double rate = source.sampleRate;
    double humFrequency = 0.0;
    if (settings.humMode != 0)
    {
        report.humRequested = true;
        // 0 stands for a frequency still to be detected. A mode of 2 or 3 is taken at its word,
        // without asking whether hum is present.
        const double nominal = settings.humMode == 2 ? 50.0 : (settings.humMode == 3 ? 60.0 : 0.0);
        const auto excerpts = analysisExcerpts (source);
        if (excerpts.empty())
        {
            if (nominal > 0)
            {
                humFrequency = nominal;
                report.humHz = (int) nominal;
            }
            else
                report.note = "The take is too short to find the hum in: choose 50 HZ or 60 HZ.";
        }
        else
        {
            const double f = nominal > 0 ? nominal : (double) detectMains (source);
            if (f > 0)
            {
                const auto window = hannWindow ((int) excerpts.front().size());
                double best = -1.0;
                for (int i = 0; i <= 40; ++i)
                {
                    // Searches 0.4 Hz to both sides in steps of 0.02, for 50 Hz from 49.6 to 50.4,
                    // since the mains seldom sit exactly on their nominal value. The report keeps
                    // the nominal figure.
                    const double g = f - 0.4 + 0.02 * i;
                    double sum = 0.0;
                    for (const auto& x : excerpts)
                        for (int h = 1; h <= 3; ++h)
                            sum += goertzelPower (x, window, rate, h * g);
                    if (sum > best)
                    {
                        best = sum;
                        humFrequency = g;
                    }
                }
                report.humHz = (int) f;
            }
        }
    }

    LearnedHiss hiss;
    if (settings.hissReduction > 0.0f)
    {
        hiss = learnHiss (source, settings, humFrequency, report, progress);
        if (hiss.cancelled)
            return {};
    }
    if (progress && ! progress (0.02))
        return {};

    auto result = Take::create (rate, source.numChannels, (double) source.capacity / rate);
    const auto block = (juce::int64) (60.0 * rate);
    const auto margin = (int) rate;
    // One second extra on both sides lets the filters settle and gives the click search its
    // context. At 48000 Hz this makes 2880000 + 96000 samples per channel.
    const int bufferLength = (int) block + 2 * margin;
    const juce::int64 frames = source.frames();
    const int channels = source.numChannels;
    std::vector<std::vector<float>> buffers ((size_t) channels, std::vector<float> ((size_t) bufferLength));
    std::vector<float> scratch ((size_t) bufferLength);
    const auto notches =
        humFrequency > 0 ? buildHumNotches (rate, humFrequency, settings.humHarmonics) : std::vector<NotchSection> {};
    // Turns the reduction into a linear gain: 20 dB gives 0.1. From 100 dB up it is exactly 0.
    const float floorGain = settings.hissReduction >= 100.0f ? 0.0f : std::pow (10.0f, -settings.hissReduction / 20.0f);
    std::unique_ptr<HissProfile> analyser;
    if (! hiss.profiles.empty())
        analyser = std::make_unique<HissProfile>();

    for (juce::int64 v = 0; v < frames; v += block)
    {
        const int B = (int) std::min (block, frames - v);
        // For mono both entries point at the same buffer.
        float* dest[2] = { buffers[0].data(), buffers[(size_t) channels - 1].data() };
        source.read (v - margin, bufferLength, dest);
        // The read starts a margin before v, which in the first block lies before the take. d0 and
        // d1 bound the part of the buffer that belongs to the take, so clicks are not sought
        // outside it.
        const int d0 = (int) std::max<juce::int64> (0, margin - v);
        const int d1 = (int) std::min<juce::int64> (bufferLength, frames - (v - margin));
        for (int c = 0; c < channels; ++c)
        {
            float* x = buffers[(size_t) c].data();
            if (! notches.empty())
                applyNotches (notches, x, bufferLength);
            if (settings.clickStrength > 0)
                report.clicksFixed +=
                    findClicks (x, bufferLength, margin, margin + B, d0, d1, rate, settings.clickStrength);
            if (analyser != nullptr)
            {
                reduceHiss (x, scratch.data(), bufferLength, hiss.profiles[(size_t) c], floorGain, *analyser);
                std::copy (scratch.begin(), scratch.end(), buffers[(size_t) c].begin());
            }
        }
        // Only the middle B samples are kept. Consecutive blocks therefore join without overlap,
        // and the margins are worked on again as part of the next block.
        const float* src[2] = { buffers[0].data() + margin, buffers[(size_t) channels - 1].data() + margin };
        result->append (src, B);
        // Runs from 0.02, reported after the hiss is learnt, to 1 at the last block. Stopping
        // drops the half-built result and leaves the source as it was.
        if (progress && ! progress ((double) (v + B) * 0.98 / (double) frames + 0.02))
            return {};
    }
    return result;
}

} // namespace spoolbox
