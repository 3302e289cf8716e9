#pragma once

#include "platform/SpoolMemory.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <juce_core/juce_core.h>
#include <memory>
#include <utility>
#include <vector>

namespace spoolbox
{

// NaN and infinite samples (all exponent bits set) are kept as silence: they would poison every
// filter, meter and summary they pass through.
inline bool isNonFiniteSample (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return (bits & 0x7f800000u) == 0x7f800000u;
}

inline float finiteOrSilence (float value)
{
    return isNonFiniteSample (value) ? 0.0f : value;
}

// One recording, loaded file or processed result: 1 or 2 channels of float samples, filled by
// appending and never rewritten. One writer appends while any number of readers read, without
// locks: storage is a fixed table of blocks that never moves, and numFrames is published with
// release semantics only after the new frames are in place. The samples lie in the take's own
// spool file, mapped a block at a time, so hours of sound need not stay in memory; the
// summaries stay in memory. When the spool's disk has no room for another block, append takes
// fewer frames than the capacity would allow.
class Take
{
public:
    static constexpr int blockFrames = 65536;
    static constexpr int bucketFrames = 256;
    static constexpr int bucketsPerBlock = blockFrames / bucketFrames;

    struct Block
    {
        Block (int channels, float* storage);
        float* samples;                     // channels x 65536, channel-major, in the spool
        std::unique_ptr<float[]> summaries; // channels x 256 (min, max) pairs, channel-major
        float extremes[4] {};               // (min, max) of each channel, once the block is full
    };

    using Ptr = std::shared_ptr<Take>;

    Take (double sampleRate, int channels, double capacitySeconds);

    static Ptr create (double sampleRate, int channels, double capacitySeconds)
    {
        return std::make_shared<Take> (sampleRate, channels, capacitySeconds);
    }

    // Appends up to count frames from one source array per channel; returns the frames taken.
    int append (const float* const* source, int count);

    // Fills count frames of every channel from start; frames outside the written range are 0.
    void read (juce::int64 start, int count, float* const* dest) const;

    float sample (int channel, juce::int64 frame) const;

    // Exact extremes of the written frames in [start, end); (0, 0) when empty or out of range.
    std::pair<float, float> minMax (int channel, juce::int64 start, juce::int64 end) const;

    // Extremes at bucket granularity for drawing; raw samples only in the partly written bucket.
    std::pair<float, float> minMaxFast (int channel, juce::int64 start, juce::int64 end) const;

    // The middle of the quietest stretch within seconds of position, found in 20 ms windows with
    // a penalty of 5 % per second of distance; position itself when the take is too short there.
    juce::int64 quietestPointNear (juce::int64 position, double seconds) const;

    juce::int64 frames() const noexcept { return numFrames.load (std::memory_order_acquire); }

    const double sampleRate;
    const int numChannels;
    const juce::int64 capacity;

private:
    std::unique_ptr<SpoolMemory> spool; // made by the writer with the first block
    std::vector<std::unique_ptr<Block>> blocks;

public:
    std::atomic<juce::int64> numFrames { 0 };

private:
    void scanRaw (int channel, juce::int64 from, juce::int64 to, float& lo, float& hi) const;
    Block* addBlock (size_t index);
    static void summarise (float* pairs, int at, const float* values, int count) noexcept;

    JUCE_DECLARE_NON_COPYABLE (Take)
};

} // namespace spoolbox
