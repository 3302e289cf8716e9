#pragma once

#include <functional>
#include <juce_core/juce_core.h>

namespace spoolbox
{

// What every sound-file writer and the loudness meter read from: read(start, count, channels) fills
// count frames of every channel and returns false when the source failed. Called in order, at most
// 16384 frames.
struct BlockSource
{
    double sampleRate = 48000.0;
    int numChannels = 2;
    juce::int64 length = 0;
    std::function<bool (juce::int64, int, float* const*)> read;
};

} // namespace spoolbox
