/*
 * Runs known signals through the resampler and checks three things: passband tones keep their
 * level and timing, tones above the new Nyquist limit don't fold back, and the size of the calls
 * has no effect on the output. The tests share one helper, which feeds the whole input, drops the
 * resampler's reported delay and returns frames aligned with the input.
 */
#include "formats/StreamResampler.h"

#include "formats/MediaTestSupport.h"

#include <gtest/gtest.h>

using spoolbox::StreamResampler;
using namespace spoolbox::testing;

namespace
{
// Resamples a signal at the input rate to output frames [0, count), lined up with the input.
std::vector<float> resample (double ratio, int count, const std::function<float (juce::int64)>& input,
                             int pieceSize = 4096)
{
    StreamResampler resampler;
    const int delay = StreamResampler::outputDelay (ratio);
    const int total = delay + count;
    // Sixteen samples beyond the computed need give the filter room to look ahead; the check in
    // the loop catches consumption past the end.
    std::vector<float> in ((size_t) std::ceil (total * ratio) + 16);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = input ((juce::int64) i);
    std::vector<float> out ((size_t) total);
    int consumed = 0;
    for (int made = 0; made < total;)
    {
        const int n = std::min (pieceSize, total - made);
        resampler.process (ratio, out.data() + made, n, in.data(), consumed);
        made += n;
        EXPECT_LE ((size_t) consumed, in.size());
    }
    // Dropping the delay puts output frame 0 at input time 0, so callers can compare phase
    // directly.
    return { out.begin() + delay, out.end() };
}

std::function<float (juce::int64)> sine (double frequency, double rate, float amplitude)
{
    return [=] (juce::int64 i)
    { return amplitude * (float) std::sin (2.0 * std::numbers::pi * frequency * (double) i / rate); };
}
} // namespace

TEST (StreamResampler, KeepsThePassbandInTimeAndLevel)
{
    for (double inRate : { 22050.0, 44100.0, 88200.0, 96000.0, 192000.0, 768000.0 })
    {
        // Multiples of 11025 go to 44100 and the rest to 48000, except 44100 itself, which goes to
        // 48000 so that it really is resampled.
        const double outRate = inRate == 44100.0 ? 48000.0 : (std::fmod (inRate, 11025.0) == 0 ? 44100.0 : 48000.0);
        SCOPED_TRACE (juce::String (inRate) + " to " + juce::String (outRate));
        const int n = (int) outRate / 2;
        const auto out = resample (inRate / outRate, n, sine (1000.0, inRate, 0.5f));
        double worst = 0.0;
        for (int i = 200; i < n; ++i)
            worst = std::max (worst, (double) std::abs (out[(size_t) i] - sine (1000.0, outRate, 0.5f) (i)));
        EXPECT_LT (decibels (worst / 0.5), -80.0); // the same tone at the same phase
    }
}

TEST (StreamResampler, DownsamplingFoldsNothingBack)
{
    struct Case
    {
        double inRate, outRate, tone;
    };
    for (auto c : { Case { 96000, 48000, 40000 }, Case { 96000, 48000, 25000 }, Case { 88200, 44100, 30000 },
                    Case { 192000, 48000, 70000 }, Case { 768000, 48000, 200000 } })
    {
        SCOPED_TRACE (juce::String (c.inRate) + " Hz, tone at " + juce::String (c.tone));
        const int n = (int) c.outRate / 2;
        const auto out = resample (c.inRate / c.outRate, n, sine (c.tone, c.inRate, 0.5f));
        // Folds the tone to where it would land at the output rate: 70000 Hz at 48000 leaves
        // 22000, and 40000 Hz becomes 8000.
        double alias = std::fmod (c.tone, c.outRate);
        alias = std::min (alias, c.outRate - alias);
        EXPECT_LT (decibels (amplitudeAt (out.data() + 200, n - 200, c.outRate, alias) / 0.5), -70.0);
    }
}

TEST (StreamResampler, PiecesGiveTheSameStreamAsOneCall)
{
    const auto input = [] (juce::int64 i) { return toneMix (0, i, 96000.0); };
    for (double ratio : { 2.0, 96000.0 / 44100.0, 0.5, 44100.0 / 48000.0 })
    {
        // A piece of 1 << 20 frames exceeds the total, so this is a single call; 777 forces many,
        // and the floats must match exactly.
        const auto whole = resample (ratio, 20000, input, 1 << 20);
        const auto pieces = resample (ratio, 20000, input, 777);
        EXPECT_EQ (whole, pieces) << ratio;
    }
}
