/*
 * Carries input audio from the device's callback to the recorder's thread through a ring with one
 * writer and one reader. The callback copies whole blocks in, and drain copies them out and pushes
 * them to the sink. The first failure moves status away from running, after which the callback
 * stores nothing more, but what the ring already holds can still be drained.
 */
#include "InputCapture.h"

#include "RecordingSink.h"

#include <algorithm>
#include <cmath>

namespace spoolbox
{

InputCapture::InputCapture (double rate, int channels, int capacity)
    : sampleRate (rate), numChannels (channels), fifo (std::max (2, capacity)), frames ((size_t) std::max (2, capacity))
{
}

InputCapture::~InputCapture() = default;

int InputCapture::capacityFor (double rate)
{
    // The extra frame makes up for the one the ring cannot use: 48000 Hz gives 480001, so 480000
    // fit. The cap keeps the conversion to int in range.
    return (int) std::min (std::floor (marginSeconds * rate) + 1.0, (double) (1 << 30));
}

void InputCapture::fail (Status why) noexcept
{
    int expected = running;
    status.compare_exchange_strong (expected, (int) why);
}

void InputCapture::audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut,
                                                     int count, const juce::AudioIODeviceCallbackContext&)
{
    // Nothing of ours is played back.
    if (out != nullptr && count > 0)
        for (int c = 0; c < numOut; ++c)
            if (out[c] != nullptr)
                std::fill_n (out[c], count, 0.0f);

    if (count <= 0 || status.load() != running)
        return;

    if (auto* d = device.load())
        overruns = d->getXRunCount();

    const bool usable =
        in != nullptr && numIn >= numChannels && in[0] != nullptr && (numChannels < 2 || in[1] != nullptr);
    if (! usable)
    {
        fail (noInput);
        return;
    }
    // A block is stored whole or not at all, so the captured audio ends at a block boundary
    // without a gap inside.
    if (fifo.getFreeSpace() < count)
    {
        fail (overflow);
        return;
    }

    const float* first = in[0];
    const float* second = numChannels >= 2 ? in[1] : in[0];
    int start1, size1, start2, size2;
    // The free space may wrap round the end of the ring, so the second span continues the input at
    // size1. One channel is written to both sides.
    fifo.prepareToWrite (count, start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
        frames[(size_t) (start1 + i)] = { first[i], second[i] };
    for (int i = 0; i < size2; ++i)
        frames[(size_t) (start2 + i)] = { first[size1 + i], second[size1 + i] };
    fifo.finishedWrite (size1 + size2);
}

void InputCapture::audioDeviceAboutToStart (juce::AudioIODevice* starting)
{
    if (starting == nullptr)
    {
        fail (stopped);
        return;
    }
    device = starting;
    const double rate = starting->getCurrentSampleRate();
    // Negating the comparison makes a rate that is not a number fail too.
    if (! (std::abs (rate - sampleRate) <= 0.01) ||
        starting->getActiveInputChannels().countNumberOfSetBits() != numChannels)
        fail (stopped);
}

void InputCapture::audioDeviceStopped()
{
    fail (stopped);
}

void InputCapture::audioDeviceError (const juce::String&)
{
    fail (stopped);
}

void InputCapture::drain (RecordingSink& sink, float* left, float* right)
{
    while (! sink.finished())
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (drainFrames, start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
        {
            const auto& f = frames[(size_t) (start1 + i)];
            left[i] = f.left;
            right[i] = f.right;
        }
        for (int i = 0; i < size2; ++i)
        {
            const auto& f = frames[(size_t) (start2 + i)];
            left[size1 + i] = f.left;
            right[size1 + i] = f.right;
        }
        const int n = size1 + size2;
        // The frames are already copied, so their space is given back before the sink does its
        // work.
        fifo.finishedRead (n);
        if (n == 0)
            break;
        sink.pushBlock (left, right, n);
    }
}

} // namespace spoolbox
