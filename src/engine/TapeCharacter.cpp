/*
 * Runs a stereo signal in place through two delay rings whose read tap wobbles, then saturates and
 * filters what the tap returns. prepare sizes the rings, and until then process leaves the audio
 * untouched. setAmount only stores its value; process redesigns the filters when that value
 * differs from the one they were built for. Both channels share the write index and one modulation
 * value per sample, so the wobble moves them together.
 */
#include "engine/TapeCharacter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace spoolbox
{

int TapeCharacter::delayFor (double rate) noexcept
{
    return (int) std::lround (0.005 * rate);
}

float TapeCharacter::saturate (float y, float amount) noexcept
{
    y = y + amount * 0.04f * y * y - amount * 0.05f * y * y * y;
    // At amount 1 an input of 1 becomes 0.99, the knee is 0.4, and the result is 0.4 + 0.6 x tanh
    // (0.59 / 0.6), about 0.85. tanh starts with slope 1, so the curve has no corner at the knee.
    const float knee = 1.0f - 0.6f * amount;
    const float magnitude = std::abs (y);
    if (magnitude > knee)
        y = std::copysign (knee + (1.0f - knee) * std::tanh ((magnitude - knee) / (1.0f - knee)), y);
    return y;
}

void TapeCharacter::prepare (double rate)
{
    sampleRate = rate;
    delay = delayFor (rate);
    ringLeft.assign ((size_t) (2 * delay + 8), 0.0f);
    ringRight.assign ((size_t) (2 * delay + 8), 0.0f);
    // Outside the range of amount, so the next process call designs the filters for the new rate.
    designedAmount = -1.0f;
    reset();
}

void TapeCharacter::setAmount (float newAmount) noexcept
{
    // Written so that a NaN amount counts as 0.
    amount = std::min (std::max (0.0f, newAmount), 1.0f);
}

// The wow and flutter phases, the drift and the seed are not touched and carry on.
void TapeCharacter::reset() noexcept
{
    std::fill (ringLeft.begin(), ringLeft.end(), 0.0f);
    std::fill (ringRight.begin(), ringRight.end(), 0.0f);
    writeIndex = 0;
    for (auto* f : { &lowShelfLeft, &lowShelfRight, &lowPassLeft, &lowPassRight, &highPassLeft, &highPassRight })
        f->reset();
}

void TapeCharacter::design() noexcept
{
    for (auto* f : { &lowShelfLeft, &lowShelfRight })
        f->lowShelf (sampleRate, 90.0, amount * 2.5);
    for (auto* f : { &lowPassLeft, &lowPassRight })
        f->lowPass (sampleRate, 20000.0 - 9000.0 * amount, 0.7071);
    for (auto* f : { &highPassLeft, &highPassRight })
        f->highPass (sampleRate, 8.0, 0.7071);
    designedAmount = amount;
}

void TapeCharacter::process (float* left, float* right, int numFrames) noexcept
{
    if (ringLeft.empty())
        return;
    if (amount != designedAmount)
        design();

    const int ringSize = (int) ringLeft.size();
    // The taps lie less than a ring before the write index and at most a few samples past it.
    const auto wrap = [ringSize] (int i) { return i < 0 ? i + ringSize : (i >= ringSize ? i - ringSize : i); };
    const double twoPi = 2.0 * std::numbers::pi;

    float* const channels[2] = { left, right };
    float* const rings[2] = { ringLeft.data(), ringRight.data() };
    Biquad* const highPasses[2] = { &highPassLeft, &highPassRight };
    Biquad* const lowShelves[2] = { &lowShelfLeft, &lowShelfRight };
    Biquad* const lowPasses[2] = { &lowPassLeft, &lowPassRight };

    for (int n = 0; n < numFrames; ++n)
    {
        double m = 0.0;
        if (amount > 0.0f)
        {
            wowPhase += 0.55 / sampleRate;
            wowPhase -= std::floor (wowPhase);
            flutterPhase += 6.3 / sampleRate;
            flutterPhase -= std::floor (flutterPhase);
            if (--driftCountdown <= 0)
            {
                seed = seed * 1664525u + 1013904223u;
                // Bits 8 to 23 of the seed give a target from -1 to 1, which drift creeps towards
                // until the next draw.
                driftTarget = (float) ((seed >> 8) & 0xFFFFu) / 32767.5f - 1.0f;
                driftCountdown = (int) (sampleRate * 0.4);
            }
            drift = drift + (driftTarget - drift) * 0.00005f;
            // At amount 1 and 48 kHz the three parts reach at most 0.63 ms, about 30 samples, well
            // inside the 240 of the delay.
            m = (0.45 * std::sin (twoPi * wowPhase) + 0.06 * std::sin (twoPi * flutterPhase) + 0.12 * drift) * amount *
                0.001 * sampleRate;
        }

        // With write index 0 and delay 240 the unmodulated tap is at -240, which wrap turns into
        // 248 in a ring of 488.
        const double position = (double) writeIndex - delay - m;
        const double floorPosition = std::floor (position);
        const int k = (int) floorPosition;
        const float t = (float) (position - floorPosition);

        for (int c = 0; c < 2; ++c)
        {
            float* data = channels[c];
            if (data == nullptr)
                continue;
            float* ring = rings[c];
            ring[writeIndex] = data[n];

            float y;
            if (m == 0.0)
            {
                y = ring[wrap (k)];
            }
            else
            {
                const float p0 = ring[wrap (k - 1)];
                const float p1 = ring[wrap (k)];
                const float p2 = ring[wrap (k + 1)];
                const float p3 = ring[wrap (k + 2)];
                // Cubic through four neighbours: t = 0 gives p1 and t = 1 gives p2, so the output
                // stays continuous when k steps.
                y = ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3 + (1.5f * (p1 - p2) + 0.5f * (p3 - p0)) * t) * t +
                     0.5f * (p2 - p0)) *
                        t +
                    p1;
            }

            if (amount > 0.0f)
            {
                y = saturate (y, amount);
                y = lowPasses[c]->processSample (lowShelves[c]->processSample (highPasses[c]->processSample (y)));
            }
            data[n] = y;
        }

        writeIndex = writeIndex + 1 == ringSize ? 0 : writeIndex + 1;
    }
}

} // namespace spoolbox
