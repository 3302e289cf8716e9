#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>

namespace spoolbox
{

// Peaks and RMS of both channels since the last reading.
struct MeterReading
{
    float peakLeft = 0.0f, peakRight = 0.0f;
    float rmsLeft = 0.0f, rmsRight = 0.0f;
    int frames = 0;
};

// Peak and energy of the audio that passed, raised by the audio side per block and taken (and
// cleared) by the reader. Lock-free and allocation-free; the five values are not one snapshot.
struct LevelMeter
{
    std::atomic<float> peakLeft { 0.0f };
    std::atomic<float> peakRight { 0.0f };
    std::atomic<float> sumSquaresLeft { 0.0f };
    std::atomic<float> sumSquaresRight { 0.0f };
    std::atomic<int> frames { 0 };

    // Raises each peak to the block's highest absolute sample and adds the block's energy.
    void measure (const float* left, const float* right, int count) noexcept
    {
        if (left == nullptr || count <= 0)
            return;
        if (right == nullptr)
            right = left;
        float peakL = 0.0f, peakR = 0.0f, sumL = 0.0f, sumR = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            const float l = left[i], r = right[i];
            peakL = std::max (peakL, std::abs (l));
            peakR = std::max (peakR, std::abs (r));
            sumL += l * l;
            sumR += r * r;
        }
        raise (peakLeft, peakL);
        raise (peakRight, peakR);
        add (sumSquaresLeft, sumL);
        add (sumSquaresRight, sumR);
        frames.fetch_add (count, std::memory_order_relaxed);
    }

    // Takes and clears the values gathered since the last call.
    MeterReading take() noexcept
    {
        MeterReading m;
        m.frames = frames.exchange (0);
        m.peakLeft = peakLeft.exchange (0.0f);
        m.peakRight = peakRight.exchange (0.0f);
        const float sumL = sumSquaresLeft.exchange (0.0f);
        const float sumR = sumSquaresRight.exchange (0.0f);
        if (m.frames > 0)
        {
            m.rmsLeft = std::sqrt (sumL / (float) m.frames);
            m.rmsRight = std::sqrt (sumR / (float) m.frames);
        }
        return m;
    }

    void reset() noexcept { take(); }

private:
    static void raise (std::atomic<float>& value, float candidate) noexcept
    {
        float old = value.load (std::memory_order_relaxed);
        while (candidate > old && ! value.compare_exchange_weak (old, candidate, std::memory_order_relaxed))
        {
        }
    }

    static void add (std::atomic<float>& value, float amount) noexcept
    {
        float old = value.load (std::memory_order_relaxed);
        while (! value.compare_exchange_weak (old, old + amount, std::memory_order_relaxed))
        {
        }
    }
};

} // namespace spoolbox
