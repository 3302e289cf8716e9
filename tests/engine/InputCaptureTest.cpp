// The input callback's ring on its own: what it writes, when it stops writing, and that it
// never allocates.

#include "engine/InputCapture.h"

#include "common/AllocationCounter.h"

#include <gtest/gtest.h>
#include <thread>

using namespace spoolbox;
using spoolbox::testing::AllocationCounter;

namespace
{
// Reads what the ring holds as (left, right) pairs.
std::vector<InputCapture::FramePair> readAll (InputCapture& capture)
{
    std::vector<InputCapture::FramePair> out;
    int s1, n1, s2, n2;
    // The unread frames may run past the end of the buffer, so the fifo describes them as two
    // stretches. In a buffer of 101 slots, 70 frames from slot 70 are 31 up to the end and 39 from
    // slot 0.
    capture.fifo.prepareToRead (capture.fifo.getNumReady(), s1, n1, s2, n2);
    for (int i = 0; i < n1; ++i)
        out.push_back (capture.frames[(size_t) (s1 + i)]);
    for (int i = 0; i < n2; ++i)
        out.push_back (capture.frames[(size_t) (s2 + i)]);
    // Gives the slots back to the writer; without this the ring would fill up after a few calls.
    capture.fifo.finishedRead (n1 + n2);
    return out;
}

// ramp (3, 5) gives 5, 6, 7. Whole numbers up to 2^24 are exact in a float, so the tests can
// compare with equality.
std::vector<float> ramp (int n, float start)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = start + (float) i;
    return v;
}

// The number of pointers is the number of input channels the callback is told about, so an empty
// list plays a device without inputs.
void call (InputCapture& capture, const std::vector<const float*>& in, int count, float** out = nullptr, int numOut = 0)
{
    capture.audioDeviceIOCallbackWithContext (in.data(), (int) in.size(), out, numOut, count, {});
}

// Stands in where the callback is told that a device is about to start. Its rate and its active
// input channels are what the tests vary; the rest are fixed answers.
class FakeRateDevice : public juce::AudioIODevice
{
public:
    FakeRateDevice (double r, int channels) : juce::AudioIODevice ("x", "x"), rate (r)
    {
        active.setRange (0, channels, true);
    }
    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return {}; }
    juce::Array<int> getAvailableBufferSizes() override { return {}; }
    int getDefaultBufferSize() override { return 0; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 0; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return active; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    double rate;
    juce::BigInteger active;
};
} // namespace

// Pushes five blocks through a ring that holds less than two of them, so the wrap falls at a
// different place in different rounds.
TEST (InputCapture, WritesPairsAcrossTheRingsEndAndSilencesOutputs)
{
    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        // The fifo leaves one slot unused to tell a full ring from an empty one, hence 101 slots
        // for 100 frames.
        InputCapture capture (8000.0, channels, 101); // holds 100 frames
        EXPECT_EQ (capture.fifo.getFreeSpace(), 100);
        std::vector<float> out (70, 0.5f);
        // The second output is null, so the callback has to skip it while it clears the first.
        float* outs[] = { out.data(), nullptr };

        float next = 0.0f;
        for (int round = 0; round < 5; ++round) // 5 x 70 frames through a ring of 100: wraps
        {
            // Both inputs are passed even when the ring was made for one channel; the check on
            // right below then shows that the second was not used.
            const auto a = ramp (70, next), b = ramp (70, 1000.0f + next);
            call (capture, { a.data(), b.data() }, 70, outs, 2);
            // out is refilled with 0.5 after each round, so 70 zeros mean that this very call
            // cleared the whole block.
            EXPECT_EQ (std::count (out.begin(), out.end(), 0.0f), 70);
            const auto got = readAll (capture);
            // Fatal on a mismatch, because the loop below indexes got up to 69.
            ASSERT_EQ (got.size(), 70u);
            for (int i = 0; i < 70; ++i)
            {
                EXPECT_EQ (got[(size_t) i].left, next + (float) i);
                // With one channel the left sample is doubled onto the right; with two, the right
                // comes from b, which runs 1000 above a.
                EXPECT_EQ (got[(size_t) i].right, channels == 2 ? 1000.0f + next + (float) i : next + (float) i);
            }
            next += 70.0f;
            std::fill (out.begin(), out.end(), 0.5f);
        }
        EXPECT_EQ (capture.status.load(), InputCapture::running);
    }
}

TEST (InputCapture, StopsWritingAtTheFirstFailureAndKeepsIt)
{
    const auto a = ramp (200, 0.0f);
    // A device outlives the callback's use of it, as a real one does.
    FakeRateDevice otherRate (44100.0, 2), oneChannel (8000.0, 1), same (8000.004, 2);
    struct Case
    {
        const char* what;
        std::function<void (InputCapture&)> act;
        int status;
        // Counted over the whole case: 60 when the later block of 10 is refused, 70 when it is
        // accepted as well.
        int kept; // frames still in the ring
    };
    const Case cases[] = {
        { "a block larger than the free space",
          [&] (InputCapture& c) {
              // With 60 of 100 slots taken, 40 are free, so 41 is the smallest block that does not
              // fit.
              call (c, { a.data(), a.data() }, 41);
          },
          InputCapture::overflow, 60 },
        { "no input pointers", [&] (InputCapture& c) { call (c, {}, 10); }, InputCapture::noInput, 60 },
        { "one pointer for a pair", [&] (InputCapture& c) { call (c, { a.data() }, 10); }, InputCapture::noInput, 60 },
        { "a null second channel",
          [&] (InputCapture& c) {
              // The pointer count is right here, so the callback has to look at the pointers
              // themselves.
              call (c, { a.data(), nullptr }, 10);
          },
          InputCapture::noInput, 60 },
        { "the device stopped", [] (InputCapture& c) { c.audioDeviceStopped(); }, InputCapture::stopped, 60 },
        { "a device error", [] (InputCapture& c) { c.audioDeviceError ("gone"); }, InputCapture::stopped, 60 },
        { "restarted at another rate", [&] (InputCapture& c) { c.audioDeviceAboutToStart (&otherRate); },
          InputCapture::stopped, 60 },
        { "restarted with one channel", [&] (InputCapture& c) { c.audioDeviceAboutToStart (&oneChannel); },
          InputCapture::stopped, 60 },
        { "the same rate and channels", [&] (InputCapture& c) { c.audioDeviceAboutToStart (&same); },
          InputCapture::running, 70 },
        { "no frames",
          [&] (InputCapture& c) {
              // An empty block is no failure: the state stays running and later blocks are still
              // accepted.
              call (c, { a.data(), a.data() }, 0);
          },
          InputCapture::running, 70 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new capture for each case, since a failure is kept and would carry over into the next
        // one.
        InputCapture capture (8000.0, 2, 101);
        call (capture, { a.data(), a.data() }, 60);
        c.act (capture);
        EXPECT_EQ (capture.status.load(), c.status);
        // After a failure nothing more is written, even with room and good input; another failure
        // does not replace the first.
        readAll (capture);
        // The ring was just emptied, so a refusal here comes from the kept failure and not from
        // lack of room.
        call (capture, { a.data(), a.data() }, 10);
        capture.audioDeviceStopped();
        EXPECT_EQ (capture.fifo.getNumReady(), c.kept - 60);
        // The stop just above is itself a failure, so a case that was still running ends as
        // stopped, while the others keep their first status.
        EXPECT_EQ (capture.status.load(), c.status == InputCapture::running ? InputCapture::stopped : c.status);
    }
}

TEST (InputCapture, TheCallbackAllocatesNothing)
{
    InputCapture capture (48000.0, 2, 96001);
    FakeRateDevice device (48000.0, 2);
    capture.audioDeviceAboutToStart (&device); // the callback reads its overrun count
    // Whatever needs memory is made before the counter exists, so that it sees the callback's own
    // allocations.
    const auto a = ramp (4096, 0.0f), b = ramp (4096, 0.5f);
    std::vector<float> out (4096);
    float* outs[] = { out.data(), out.data() };
    const float* in[] = { a.data(), b.data() };
    const float* none[] = { nullptr, nullptr };
    long allocations = 0;
    {
        AllocationCounter counter;
        for (int block = 0; block < 200; ++block) // wraps the ring several times
        {
            // Sizes run from 64 up to 4060, reached at block 108, so they stay within the 4096
            // samples of a and b while the wrap moves about.
            const int n = 64 + (block * 37) % 4000;
            capture.audioDeviceIOCallbackWithContext (in, 2, outs, 2, n, {});
            int s1, z1, s2, z2;
            // Takes out as much as was just written, so the ring is empty before the next block
            // and cannot overflow.
            capture.fifo.prepareToRead (n, s1, z1, s2, z2);
            capture.fifo.finishedRead (z1 + z2);
        }
        capture.audioDeviceIOCallbackWithContext (none, 2, outs, 2, 256, {}); // no input: status 2
        capture.audioDeviceIOCallbackWithContext (in, 2, outs, 2, 256, {});   // after the failure
        // Read while the counter is alive and before the EXPECT lines, which may allocate
        // themselves.
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (capture.status.load(), InputCapture::noInput);

    // A ring of 16 frames: the first block fills it exactly and a single further frame overflows
    // it, so the failing path is measured too.
    InputCapture full (8000.0, 1, 17);
    {
        AllocationCounter counter;
        full.audioDeviceIOCallbackWithContext (in, 1, outs, 2, 16, {});
        full.audioDeviceIOCallbackWithContext (in, 1, outs, 2, 1, {}); // overflow
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (full.status.load(), InputCapture::overflow);
}

TEST (InputCapture, ReaderAndWriterOnTwoThreadsSeeEveryFrameInOrder)
{
    // Room for 4096 frames, or 32 blocks of 128, so over the whole run both threads wrap the ring
    // many times.
    InputCapture capture (48000.0, 1, 4097);
    // 3125 blocks of 128 exactly, and small enough for each frame number to be exact in a float.
    constexpr int total = 400000;
    std::thread writer (
        [&]
        {
            std::vector<float> block (128);
            for (int done = 0; done < total;)
            {
                // The writer waits for room because an overflow would end the capture. The check
                // holds until the write: the reader can add free space but not take any away.
                if (capture.fifo.getFreeSpace() < 128)
                {
                    std::this_thread::yield();
                    continue;
                }
                for (int i = 0; i < 128; ++i)
                    block[(size_t) i] = (float) (done + i);
                const float* in[] = { block.data() };
                capture.audioDeviceIOCallbackWithContext (in, 1, nullptr, 0, 128, {});
                done += 128;
            }
        });
    int expected = 0;
    bool inOrder = true;
    while (expected < total - total % 128 && inOrder)
    {
        // expected moves on for each matching frame and stops at the first mismatch, which also
        // ends the outer loop. A lost, repeated or reordered frame therefore fails the test.
        for (const auto& f : readAll (capture))
            inOrder = inOrder && f.left == (float) expected++ && f.right == f.left;
    }
    writer.join();
    EXPECT_TRUE (inOrder);
    EXPECT_EQ (capture.status.load(), InputCapture::running);
}
