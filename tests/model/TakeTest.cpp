/*
 * Tests a sample store of fixed capacity that one thread fills by appending while others read what
 * is already written. Appending also maintains minimum and maximum summaries over buckets of 256
 * frames, which are grouped into larger blocks. minMax gives the exact extremes of a range,
 * whereas minMaxFast answers from whole buckets and may take in samples beside the range. Frames
 * or channels outside the written data read as zero. The later tests cover concurrent reading,
 * storage when the cache folder is unusable, and agreement between the two kinds of query.
 */
#include "model/Take.h"

#include "common/Fixtures.h"

#include <gtest/gtest.h>
#include <limits>
#include <numeric>
#include <thread>
#include <vector>

using spoolbox::Take;

namespace
{
// Appends the same values to every channel of the take.
int appendValues (Take& take, const std::vector<float>& values)
{
    // Two pointers suffice because a take has at most two channels. The return value is the number
    // of frames accepted, which can be less than offered.
    const float* src[2] = { values.data(), values.data() };
    return take.append (src, (int) values.size());
}
} // namespace

TEST (Take, ClampsChannelsAndSizesCapacity)
{
    EXPECT_EQ (Take (48000, 5, 1).numChannels, 2);
    EXPECT_EQ (Take (48000, 0, 1).numChannels, 1);
    EXPECT_EQ (Take (44100, 1, 0.5).capacity, 22050);
    // 3 * 0.5 = 1.5 frames, rounded up to 2 so that the requested duration always fits.
    EXPECT_EQ (Take (3, 1, 0.5).capacity, 2); // ceiling
}

TEST (Take, AppendStopsAtCapacity)
{
    Take take (100, 1, 1.0); // 100 frames
    std::vector<float> values (110, 0.25f);
    // Of 110 frames the first 100 are stored and the rest dropped. A full take accepts 0 frames,
    // which is how a writer learns to stop.
    EXPECT_EQ (appendValues (take, values), 100);
    EXPECT_EQ (appendValues (take, values), 0);
    EXPECT_EQ (take.frames(), 100);
}

TEST (Take, SummariesAreExactAcrossBlocks)
{
    Take take (48000, 1, 10.0);
    // One frame more than 65536, so the last sample is alone in a new block.
    std::vector<float> values (65537, 0.0f);
    values[65536] = -0.3f;
    ASSERT_EQ (appendValues (take, values), 65537);
    // The second block's first bucket holds one sample.
    EXPECT_EQ (take.minMaxFast (0, 65536, 65537), std::make_pair (-0.3f, -0.3f));

    // A bucket starting with 0.5 and then 0.7: zeroed storage never pulls the minimum down.
    Take other (48000, 1, 10.0);
    std::vector<float> a { 0.5f };
    std::vector<float> b (255, 0.7f);
    // One frame and then 255 fill the first bucket in two appends. The second append must widen
    // the existing summary: starting afresh would lose the 0.5, and counting unwritten zeros would
    // give a minimum of 0.
    appendValues (other, a);
    appendValues (other, b);
    std::vector<float> c (10, 0.6f);
    appendValues (other, c); // partly fills the next bucket
    EXPECT_EQ (other.minMax (0, 0, 256), std::make_pair (0.5f, 0.7f));
    // Asks for one frame but gets the extremes of its whole bucket.
    EXPECT_EQ (other.minMaxFast (0, 0, 1), std::make_pair (0.5f, 0.7f));
    // Only ten frames of this bucket are written, and the summary covers just those.
    EXPECT_EQ (other.minMaxFast (0, 256, 266), std::make_pair (0.6f, 0.6f));
}

TEST (Take, NonFiniteSamplesAreKeptAsSilence)
{
    // A damaged float file's NaN would spoil the summaries and poison every filter it reaches.
    Take take (48000, 1, 1.0);
    std::vector<float> values (300, 0.25f);
    // The bad samples sit in both the first and the second bucket. Each is stored as 0, so the
    // minimum becomes 0 while the maximum stays 0.25.
    values[0] = std::numeric_limits<float>::quiet_NaN();
    values[5] = std::numeric_limits<float>::infinity();
    values[299] = -std::numeric_limits<float>::infinity();
    ASSERT_EQ (appendValues (take, values), 300);
    EXPECT_EQ (take.sample (0, 0), 0.0f);
    EXPECT_EQ (take.sample (0, 5), 0.0f);
    EXPECT_EQ (take.sample (0, 299), 0.0f);
    EXPECT_EQ (take.sample (0, 1), 0.25f);
    EXPECT_EQ (take.minMaxFast (0, 0, 300), std::make_pair (0.0f, 0.25f));
    EXPECT_EQ (take.minMax (0, 0, 300), std::make_pair (0.0f, 0.25f));
}

TEST (Take, ReadZeroFillsOutsideWrittenFrames)
{
    Take take (48000, 2, 1.0);
    std::vector<float> values { 1, 2, 3, 4, 5 };
    appendValues (take, values);
    std::vector<float> l (20, 9.0f), r (20, 9.0f);
    float* dest[2] = { l.data(), r.data() };
    // Frames -10 to -1 lie before the take and 5 to 9 behind the written part, so the five values
    // land at indices 10 to 14 and the rest of the buffer is overwritten with zeros.
    take.read (-10, 20, dest);
    const std::vector<float> expected { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0 };
    EXPECT_EQ (l, expected);
    EXPECT_EQ (r, expected);
    EXPECT_EQ (take.sample (0, 4), 5.0f);
    EXPECT_EQ (take.sample (0, 5), 0.0f);
    // Channel 2 does not exist in a stereo take, and asking for it gives silence.
    EXPECT_EQ (take.sample (2, 0), 0.0f);
    EXPECT_EQ (take.sample (0, -1), 0.0f);
}

TEST (Take, MinMaxRangesAndRejects)
{
    Take take (48000, 2, 1.0);
    std::vector<float> values (1000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (float) i / 1000.0f;
    appendValues (take, values);

    // The end is exclusive, so the last sample counted is number 309.
    EXPECT_EQ (take.minMax (0, 300, 310), std::make_pair (0.3f, 0.309f));
    // Frames 300 to 309 lie in the bucket from 256 to 511, whose extremes are returned.
    EXPECT_EQ (take.minMaxFast (0, 300, 310), std::make_pair (0.256f, 0.511f)); // whole bucket
    // An empty range, a reversed range and a missing channel all give a pair of zeros.
    EXPECT_EQ (take.minMax (0, 500, 500), std::make_pair (0.0f, 0.0f));
    EXPECT_EQ (take.minMax (0, 600, 500), std::make_pair (0.0f, 0.0f));
    EXPECT_EQ (take.minMax (2, 0, 100), std::make_pair (0.0f, 0.0f));
    // The range is clipped to the written frames, 0 to 1000.
    EXPECT_EQ (take.minMax (0, -50, 5000), std::make_pair (0.0f, 0.999f));

    // Exact extremes match a plain scan for assorted ranges.
    for (auto [s, e] : { std::pair { 0, 1000 }, { 1, 999 }, { 255, 257 }, { 256, 512 }, { 100, 900 }, { 511, 768 } })
    {
        const auto [lo, hi] = take.minMax (1, s, e);
        EXPECT_FLOAT_EQ (lo, values[(size_t) s]);
        EXPECT_FLOAT_EQ (hi, values[(size_t) e - 1]);
    }
}

TEST (Take, ConcurrentReadersSeeOnlyWrittenFrames)
{
    // The writer appends a ramp; readers check that every frame below numFrames holds its value.
    Take take (48000, 2, 20.0);
    std::atomic<bool> done { false };
    std::atomic<long> errors { 0 };
    std::thread writer (
        [&]
        {
            std::vector<float> block (4000);
            juce::int64 pos = 0;
            while (pos < take.capacity)
            {
                for (size_t i = 0; i < block.size(); ++i)
                    block[i] = (float) ((pos + (juce::int64) i) % 1000003);
                const float* src[2] = { block.data(), block.data() };
                const int n = take.append (src, (int) block.size());
                // The loop also ends if nothing more is accepted, so that the readers are
                // released.
                if (n == 0)
                    break;
                pos += n;
            }
            done = true;
        });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back (
            [&]
            {
                std::vector<float> l (512), rr (512);
                float* dest[2] = { l.data(), rr.data() };
                while (! done)
                {
                    // The count is taken once and the newest 512 frames below it are read. That
                    // catches a writer that raises the count before the samples are in place.
                    const juce::int64 n = take.frames();
                    if (n < 512)
                        continue;
                    const juce::int64 start = n - 512;
                    take.read (start, 512, dest);
                    for (int i = 0; i < 512; ++i)
                        if (l[(size_t) i] != (float) ((start + i) % 1000003) || rr[(size_t) i] != l[(size_t) i])
                            ++errors;
                    const auto mm = take.minMaxFast (0, start, n);
                    // The buckets may reach beyond the range and still be growing, so only the
                    // order of the two values is checked here.
                    if (mm.second < mm.first)
                        ++errors;
                }
            });
    // The writer is joined first because done is what ends the readers' loops. All threads must
    // finish before the take and the counters they use by reference go away.
    writer.join();
    for (auto& t : readers)
        t.join();
    EXPECT_EQ (errors.load(), 0);
    EXPECT_EQ (take.frames(), take.capacity);
}

TEST (Take, KeepsItsSamplesInMemoryWhenTheSpoolFolderCannotBeMade)
{
    spoolbox::testing::TempFolder temp;
    // A plain file stands where the cache folder should be, so no subfolder can be created in it.
    // The second case names a folder that does not exist yet.
    temp.file ("cache").replaceWithText ("not a folder");
    for (const auto& cache : { temp.file ("cache"), temp.file ("fresh") })
    {
        // Set before the take is built, so that the take's storage is chosen with this value in
        // force.
        spoolbox::testing::ScopedEnvironment variable ("XDG_CACHE_HOME", cache.getFullPathName());
        Take take (48000, 2, 10.0);
        // 200000 frames spread over several blocks, so storage has to work beyond the first one.
        // Whole numbers of this size are exact in a float.
        std::vector<float> values (200000);
        std::iota (values.begin(), values.end(), 0.0f);
        ASSERT_EQ (appendValues (take, values), 200000);
        EXPECT_EQ (take.sample (1, 0), 0.0f);
        EXPECT_EQ (take.sample (0, 131073), 131073.0f);
        // The range starts and ends inside blocks and crosses the borders between them; the
        // exclusive end makes 139999 the maximum.
        EXPECT_EQ (take.minMax (1, 65000, 140000), std::make_pair (65000.0f, 139999.0f));
        // Checked while the take is still alive: even then no file may be visible in the folder.
        EXPECT_EQ (cache.getChildFile ("Fernwhistle/Spoolbox").getNumberOfChildFiles (juce::File::findFiles), 0);
    }
}

TEST (Take, WholeBlocksGiveTheSameExtremesAsTheirBuckets)
{
    // Three full blocks and a partial fourth, in pieces that do not line up with the blocks.
    Take take (48000, 2, 10.0);
    // A fixed seed gives the same samples in each run.
    juce::Random rng (3);
    std::vector<float> left (10007), right (10007);
    while (take.frames() < 3 * Take::blockFrames + 5000)
    {
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = rng.nextFloat() * 2.0f - 1.0f;
            // Half the left channel, so a mix-up of the channels' summaries would show.
            right[i] = 0.5f * left[i];
        }
        const float* src[2] = { left.data(), right.data() };
        take.append (src, (int) left.size());
    }
    // Ranges on bucket boundaries: the summaries are then exact.
    for (const auto& [a, b] : { std::pair<juce::int64, juce::int64> { 0, Take::blockFrames },
                                { 256, 3 * Take::blockFrames - 512 },
                                { Take::blockFrames, 3 * Take::blockFrames },
                                { 0, take.frames() },
                                { 2 * Take::blockFrames + 768, take.frames() } })
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (take.minMaxFast (c, a, b), take.minMax (c, a, b)) << a << " " << b << " " << c;
}
