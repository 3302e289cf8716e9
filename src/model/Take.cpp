/*
 * Keeps a growing recording in fixed-size blocks and answers sample and range queries on it. The
 * writer cleans each chunk of samples, writes it to the spool, folds it into bucket summaries and
 * publishes the new length last. Readers begin with that length and clip or zero-fill whatever
 * lies beyond it. Extremes exist at three levels, raw samples, buckets of 256 frames and whole
 * blocks: minMax combines the first two, minMaxFast can use all three. The block table gets its
 * full size in the constructor, so its entries stay put while readers index them.
 */
#include "Take.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace spoolbox
{

namespace
{
constexpr float largestFloat = 3.4028235e38f;
// Frames of each channel that append writes to the spool at once.
constexpr int chunkFrames = 16384;

int clampChannels (int c)
{
    return std::clamp (c, 1, 2);
}

juce::int64 framesFor (double rate, double seconds)
{
    // Rounds up, so a fraction of a frame still gets a place. The comparison below also turns a
    // NaN product into 0 frames, because NaN is not greater than 0.
    const double f = std::ceil (rate * seconds);
    return f > 0.0 ? (juce::int64) f : 0;
}

// Four lanes in the compiler's portable vector types: one SSE or NEON register.
using Floats4 = float __attribute__ ((vector_size (16)));
using Bits4 = std::uint32_t __attribute__ ((vector_size (16)));

// Copies n samples, every NaN or infinity made silence, as finiteOrSilence does one at a time.
void copyFinite (const float* src, float* dest, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        // The lanes are handled as integer bits and moved with memcpy, so src and dest need no
        // 16-byte alignment.
        Bits4 x;
        std::memcpy (&x, src + i, sizeof (x));
        const Bits4 bad = (x & 0x7f800000u) == 0x7f800000u; // all ones in each lane to silence
        x &= ~bad;
        std::memcpy (dest + i, &x, sizeof (x));
    }
    // The last one to three samples, too few to fill a register.
    for (; i < n; ++i)
        dest[i] = finiteOrSilence (src[i]);
}

// Folds the smallest and largest of n finite samples into lo and hi.
void foldMinMax (const float* v, int n, float& lo, float& hi) noexcept
{
    int i = 0;
    // Both registers start from the first four samples, so the loop goes on at 4 and i ends at the
    // first sample not yet folded. With n = 10 the lanes cover samples 0 to 7 and the scalar loop
    // below takes 8 and 9. Below 8 samples there would be no second group of four to compare.
    if (n >= 8)
    {
        Floats4 l, h;
        std::memcpy (&l, v, sizeof (l));
        h = l;
        for (i = 4; i + 4 <= n; i += 4)
        {
            Floats4 x;
            std::memcpy (&x, v + i, sizeof (x));
            l = x < l ? x : l;
            h = x > h ? x : h;
        }
        for (int k = 0; k < 4; ++k)
        {
            lo = std::min (lo, l[k]);
            hi = std::max (hi, h[k]);
        }
    }
    for (; i < n; ++i)
    {
        lo = std::min (lo, v[i]);
        hi = std::max (hi, v[i]);
    }
}
} // namespace

// The block owns its summaries but not its samples, which point into memory from the spool. For
// two channels that is 1024 summary floats beside 131072 samples.
Take::Block::Block (int channels, float* storage)
    : samples (storage), summaries (new float[(size_t) channels * bucketsPerBlock * 2]())
{
}

// Members are initialised in the order the class declares them, so capacity has to stay declared
// before blocks, whose size depends on it. The division rounds up: 65537 frames need two blocks.
// The table starts with null entries, filled later by addBlock.
Take::Take (double rate, int channels, double capacitySeconds)
    : sampleRate (rate), numChannels (clampChannels (channels)), capacity (framesFor (rate, capacitySeconds)),
      blocks ((size_t) ((capacity + blockFrames - 1) / blockFrames))
{
}

// Folds values, the frames at offsets [at, at + count) of a block, into the block's summary pairs.
void Take::summarise (float* pairs, int at, const float* values, int count) noexcept
{
    const int end = at + count;
    for (int x = at; x < end;)
    {
        // Splits the run at bucket borders. With at = 200 and count = 400 the pieces are frames
        // 200 to 255, 256 to 511 and 512 to 599, for buckets 0, 1 and 2.
        const int bucket = x / bucketFrames;
        const int bucketEnd = std::min (end, (bucket + 1) * bucketFrames);
        const float* v = values + (x - at);
        float lo, hi;
        int i = 0;
        // A bucket's first frame replaces the pair instead of extending it; otherwise the zeros it
        // was created with would count as samples. A run that begins inside a bucket carries on
        // from the pair an earlier call left there.
        if (x % bucketFrames == 0)
        {
            lo = hi = v[0];
            i = 1;
        }
        else
        {
            lo = pairs[bucket * 2];
            hi = pairs[bucket * 2 + 1];
        }
        foldMinMax (v + i, bucketEnd - x - i, lo, hi);
        pairs[bucket * 2] = lo;
        pairs[bucket * 2 + 1] = std::max (hi, lo);
        x = bucketEnd;
    }
}

// Called by append when the first frame of a block is due. On failure the table entry stays null
// and append stops there, so a later append tries the same block again.
Take::Block* Take::addBlock (size_t index)
{
    const auto bytes = sizeof (float) * (size_t) numChannels * blockFrames;
    if (spool == nullptr)
        spool = std::make_unique<SpoolMemory> (spoolFolder());
    auto* storage = static_cast<float*> (spool->extend (bytes));
    if (storage == nullptr)
        return nullptr;
    blocks[index] = std::make_unique<Block> (numChannels, storage);

    // The block before is complete: its pages may go to the file, readers fault them back.
    if (index > 0 && blocks[index - 1] != nullptr)
        spool->release (blocks[index - 1]->samples, bytes);
    return blocks[index].get();
}

int Take::append (const float* const* source, int count)
{
    // Relaxed is enough here because the only thread that changes numFrames is the writer itself.
    const juce::int64 start = numFrames.load (std::memory_order_relaxed);
    juce::int64 n = std::min<juce::int64> (count, capacity - start);
    if (n <= 0)
        return 0;

    juce::int64 done = 0;
    while (done < n)
    {
        const juce::int64 q = start + done;
        const auto blockIndex = (size_t) (q / blockFrames);
        const int offset = (int) (q % blockFrames);
        // A run never crosses a block border. Appending 1000 frames at frame 65000 gives a run of
        // 536 in block 0 and one of 464 in block 1.
        const int run = (int) std::min<juce::int64> (blockFrames - offset, n - done);

        Block* block = blocks[blockIndex].get();
        if (block == nullptr && (block = addBlock (blockIndex)) == nullptr)
        {
            n = done; // the spool's disk is full
            break;
        }

        // The run goes in chunks: made finite in a buffer of the writer's, written to the spool
        // from there and, once every channel is written, summarised from there, so the block's
        // fresh pages are never faulted in. Long writes let the file take them in large pages.
        bool written = true;
        for (int from = 0; from < run && written;)
        {
            // One buffer per writing thread, allocated on its first use and kept for later calls.
            // Two channels' worth is enough because the constructor clamps numChannels to 1 or 2.
            thread_local std::vector<float> cleanStore ((size_t) 2 * chunkFrames);
            float* clean[2] = { cleanStore.data(), cleanStore.data() + chunkFrames };
            const int m = std::min (run - from, chunkFrames);
            const int at = offset + from;
            for (int c = 0; c < numChannels && written; ++c)
            {
                // A damaged file can hold NaN or infinite samples: the take keeps silence instead.
                copyFinite (source[c] + done + from, clean[c], m);
                written = spool->write (block->samples + (size_t) c * blockFrames + at, clean[c],
                                        sizeof (float) * (size_t) m);
            }
            if (! written)
                break;
            for (int c = 0; c < numChannels; ++c)
                summarise (block->summaries.get() + (size_t) c * bucketsPerBlock * 2, at, clean[c], m);
            from += m;
        }
        if (! written)
        {
            // Only whole runs count: runs finished earlier in this call are still published below,
            // the one that failed is not.
            n = done; // the spool's file could not be written
            break;
        }
        // The block has just received its last frame, so its extremes can be worked out once from
        // the 256 bucket pairs. minMaxFast reads them only after the published length covers the
        // whole block.
        if (offset + run == blockFrames)
            for (int c = 0; c < numChannels; ++c)
            {
                const float* pairs = block->summaries.get() + (size_t) c * bucketsPerBlock * 2;
                float lo = pairs[0], hi = pairs[1];
                for (int b = 1; b < bucketsPerBlock; ++b)
                {
                    lo = std::min (lo, pairs[b * 2]);
                    hi = std::max (hi, pairs[b * 2 + 1]);
                }
                block->extremes[c * 2] = lo;
                block->extremes[c * 2 + 1] = hi;
            }
        done += run;
    }

    // Pairs with the acquire load in frames(): a reader that sees the new length also sees the
    // block pointers, summaries and extremes stored before it. Publishing earlier would let
    // readers follow a null table entry.
    if (n > 0)
        numFrames.store (start + n, std::memory_order_release);
    return (int) n;
}

void Take::read (juce::int64 start, int count, float* const* dest) const
{
    // Loaded once, so the whole call works with one length even while the writer goes on.
    const juce::int64 written = frames();
    int done = 0;
    while (done < count)
    {
        const juce::int64 pos = start + done;
        const int wanted = count - done;
        if (pos < 0)
        {
            // With start = -100 and count = 300 this writes 100 zeros, and the next pass continues
            // at frame 0 for the other 200.
            const int zeros = (int) std::min<juce::int64> (wanted, -pos);
            for (int c = 0; c < numChannels; ++c)
                std::fill_n (dest[c] + done, zeros, 0.0f);
            done += zeros;
            continue;
        }
        if (pos >= written)
        {
            for (int c = 0; c < numChannels; ++c)
                std::fill_n (dest[c] + done, wanted, 0.0f);
            return;
        }
        const int offset = (int) (pos % blockFrames);
        // The run ends at whichever comes first: the end of the request, of the block or of the
        // written frames.
        const int run =
            (int) std::min<juce::int64> ({ (juce::int64) wanted, (juce::int64) (blockFrames - offset), written - pos });
        const Block& block = *blocks[(size_t) (pos / blockFrames)];
        for (int c = 0; c < numChannels; ++c)
            std::memcpy (dest[c] + done, block.samples + (size_t) c * blockFrames + offset,
                         sizeof (float) * (size_t) run);
        done += run;
    }
}

float Take::sample (int channel, juce::int64 frame) const
{
    if (channel < 0 || channel >= numChannels || frame < 0 || frame >= frames())
        return 0.0f;
    const Block& block = *blocks[(size_t) (frame / blockFrames)];
    return block.samples[(size_t) channel * blockFrames + (size_t) (frame % blockFrames)];
}

void Take::scanRaw (int channel, juce::int64 from, juce::int64 to, float& lo, float& hi) const
{
    // The caller has already clipped the range and the channel. An empty range leaves lo and hi as
    // they are, which minMax relies on when it has no head or tail.
    while (from < to)
    {
        const Block& block = *blocks[(size_t) (from / blockFrames)];
        const int offset = (int) (from % blockFrames);
        const int run = (int) std::min<juce::int64> (blockFrames - offset, to - from);
        const float* s = block.samples + (size_t) channel * blockFrames + offset;
        for (int i = 0; i < run; ++i)
        {
            lo = std::min (lo, s[i]);
            hi = std::max (hi, s[i]);
        }
        from += run;
    }
}

std::pair<float, float> Take::minMax (int channel, juce::int64 start, juce::int64 end) const
{
    start = std::max<juce::int64> (start, 0);
    end = std::min (end, frames());
    if (start >= end || channel < 0 || channel >= numChannels)
        return { 0.0f, 0.0f };

    // Inverted limits, so the first value folded in replaces both.
    float lo = largestFloat, hi = -largestFloat;
    // The range is cut into a raw head up to the next bucket border, whole buckets from their
    // pairs and a raw tail. For [100, 1000) the head is 100 to 255, the buckets are 1 and 2, and
    // the tail is 768 to 999. A range inside one bucket is all head or all tail.
    const juce::int64 headEnd = std::min (end, (start + bucketFrames - 1) / bucketFrames * bucketFrames);
    scanRaw (channel, start, headEnd, lo, hi);

    juce::int64 pos = headEnd;
    const juce::int64 middleEnd = end / bucketFrames * bucketFrames;
    for (; pos + bucketFrames <= middleEnd; pos += bucketFrames)
    {
        const Block& block = *blocks[(size_t) (pos / blockFrames)];
        const int bucket = (int) ((pos % blockFrames) / bucketFrames);
        const float* pair = block.summaries.get() + ((size_t) channel * bucketsPerBlock + (size_t) bucket) * 2;
        lo = std::min (lo, pair[0]);
        hi = std::max (hi, pair[1]);
    }
    scanRaw (channel, pos, end, lo, hi);
    return { lo, std::max (hi, lo) };
}

// Widens the range to whole buckets where they are complete, so the result can include samples
// just outside it: [300, 600) in a long take answers for frames 256 to 767.
std::pair<float, float> Take::minMaxFast (int channel, juce::int64 start, juce::int64 end) const
{
    const juce::int64 written = frames();
    start = std::max<juce::int64> (start, 0);
    end = std::min (end, written);
    if (start >= end || channel < 0 || channel >= numChannels)
        return { 0.0f, 0.0f };

    // The number of full buckets. The pair of the bucket after them may be changing under the
    // writer's hands, so it is not read; frames there go through minMax, which scans them raw.
    const juce::int64 complete = written / bucketFrames;
    const juce::int64 first = start / bucketFrames;
    const juce::int64 last = (end - 1) / bucketFrames;
    if (first >= complete)
        return minMax (channel, start, end);

    float lo = largestFloat, hi = -largestFloat;
    const juce::int64 stop = std::min (last + 1, complete);
    // Block by block: a whole block that is fully written gives its own extremes (those of its
    // buckets), a part of one its contiguous run of (min, max) pairs.
    for (juce::int64 b = first; b < stop;)
    {
        const juce::int64 blockIndex = b / bucketsPerBlock;
        const juce::int64 runEnd = std::min (stop, (blockIndex + 1) * bucketsPerBlock);
        const Block& block = *blocks[(size_t) blockIndex];
        // The run covers all 256 buckets of the block. As stop is at most complete, such a block
        // is full and its extremes are set.
        if (b == blockIndex * bucketsPerBlock && runEnd == b + bucketsPerBlock)
        {
            lo = std::min (lo, block.extremes[channel * 2]);
            hi = std::max (hi, block.extremes[channel * 2 + 1]);
        }
        else
        {
            const float* pair = block.summaries.get() +
                                ((size_t) channel * bucketsPerBlock + (size_t) (b - blockIndex * bucketsPerBlock)) * 2;
            for (const float* const pairEnd = pair + (runEnd - b) * 2; pair < pairEnd; pair += 2)
            {
                lo = std::min (lo, pair[0]);
                hi = std::max (hi, pair[1]);
            }
        }
        b = runEnd;
    }
    // Here end lies beyond the last complete bucket, so the range passed on is not empty and
    // minMax cannot return its (0, 0), which would wrongly pull the extremes towards zero.
    if (last >= complete)
    {
        const auto [tlo, thi] = minMax (channel, complete * bucketFrames, end);
        lo = std::min (lo, tlo);
        hi = std::max (hi, thi);
    }
    return { lo, std::max (hi, lo) };
}

juce::int64 Take::quietestPointNear (juce::int64 p, double seconds) const
{
    const juce::int64 total = frames();
    if (! (seconds > 0.0))
        return p;
    // The limit of total + 1 keeps the conversion to an integer in range however large seconds is,
    // and still reaches past either end from a p inside the take.
    const auto reach = (juce::int64) std::min (sampleRate * seconds, (double) total + 1.0);
    const juce::int64 hi = std::min (p + reach, total);
    const juce::int64 lo = std::max<juce::int64> (p - reach, 0);
    // The window length, 960 frames at 48 kHz. Fewer than two full windows leave nothing to
    // compare, so p is returned.
    const int f = std::max (1, (int) (sampleRate * 0.02));
    if (hi - lo < 2 * (juce::int64) f)
        return p;

    std::vector<float> buffer ((size_t) f * (size_t) numChannels);
    // A mono take has only one window's worth of buffer; its second pointer repeats the first and
    // read does not use it.
    float* channels[2] = { buffer.data(), buffer.data() + (numChannels > 1 ? f : 0) };
    std::vector<double> rms;
    for (juce::int64 start = lo; start + f <= hi; start += f)
    {
        read (start, f, channels);
        double sum = 0.0;
        for (const float x : buffer)
            sum += (double) x * (double) x;
        rms.push_back (std::sqrt (sum / (double) f));
    }

    size_t best = 0;
    double bestScore = 0.0;
    for (size_t j = 0; j < rms.size(); ++j)
    {
        const double middle = (double) (lo + (juce::int64) j * f + f / 2);
        // A window 2 s away has its level multiplied by 1.1. The small constant keeps distance
        // counting in digital silence, where every score would otherwise be 0 and the earliest
        // window would win.
        const double score = (rms[j] + 1.0e-6) * (std::abs (middle - (double) p) * 0.05 / sampleRate + 1.0);
        if (j == 0 || score < bestScore)
        {
            best = j;
            bestScore = score;
        }
    }

    // Neighbouring windows up to about twice the best level join the quiet stretch, so the result
    // falls in the middle of a pause and not at its edge.
    const double level = rms[best] * 2.0 + 1.0e-5;
    size_t a = best, b = best;
    while (a > 0 && rms[a - 1] <= level)
        --a;
    while (b + 1 < rms.size() && rms[b + 1] <= level)
        ++b;
    // The multiplication comes before the halving, so an odd a + b keeps its half window. With f =
    // 960, a = 3 and b = 6 the result is lo + 480 + 4320, the middle of frames 2880 to 6719 after
    // lo.
    return lo + f / 2 + (juce::int64) f * (juce::int64) (a + b) / 2;
}

} // namespace spoolbox
