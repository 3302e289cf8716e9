/*
 * Drives Player block by block as an audio device would, and checks the samples, position and
 * flags it leaves behind. Tests of seeks, stops and loops play a ramp whose sample values name
 * their source frame, so a jump or a wrap can be read straight from the output. A test prepares
 * the player, calls play and then runs the device; a seek or stop asked for during playback takes
 * effect through a fade in the blocks that follow. The later tests count heap operations inside
 * the callback and run it against a second thread.
 */
#include "engine/Player.h"

#include "EffectsTestUtil.h"
#include "PlaybackTestUtil.h"
#include "common/AllocationCounter.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
// The device rate, and the rate of takes unless a test says otherwise. Equal rates need no
// resampling, so samples can be compared one to one. The 4 ms fade is 192 samples at this rate.
constexpr double rate = 48000.0;
constexpr float step = 1.0f / 65536.0f; // the ramp take: sample value = source frame x step

// Takes the tape by value: a test that passes its working tape keeps its own copy to edit, while
// the player holds a const snapshot.
TapeState::Ptr shared (TapeState t)
{
    return std::make_shared<const TapeState> (std::move (t));
}

// A tape whose one take tells by its value which frame is playing.
TapeState::Ptr rampTape (int frames = 200000, double takeRate = rate)
{
    // 200000 frames lie beyond every stop position the ramp tests use, so playback never runs off
    // the take.
    return shared (makeTape (takeRate, { makeClip (makeTake (takeRate, ramp (frames, step))) }));
}

// Runs the player as a device would, collecting what it plays.
struct Device
{
    explicit Device (Player& p, int channelCount = 2) : player (p), channels (channelCount) {}

    Stereo run (int frames, int blockSize = 512)
    {
        Stereo out;
        for (int done = 0; done < frames;)
        {
            // The last block may be short: 1300 frames in blocks of 512 run as 512, 512 and 276.
            const int n = std::min (blockSize, frames - done);
            juce::AudioBuffer<float> buffer (channels, n);
            // 9 is far above any sample on these tapes, so a channel or frame the player leaves
            // unwritten shows up instead of passing for silence.
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 9.0f, n);
            player.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, n));
            for (int i = 0; i < n; ++i)
            {
                out.left.push_back (buffer.getSample (0, i));
                // On a mono device this reads channel 0 again, so right equals left there.
                out.right.push_back (buffer.getSample (std::min (1, channels - 1), i));
            }
            // Keeps all channels of the latest block; the returned Stereo holds just the first
            // two.
            last = buffer;
            done += n;
        }
        return out;
    }

    Player& player;
    int channels;
    juce::AudioBuffer<float> last;
};

// Holds only at full gain. Within a fade the value is scaled down, so tests read frames beyond the
// first 192 samples after a start or a seek.
float frameAt (float value)
{
    return value / step;
}
} // namespace

// A player and the device that runs it.
class PreparedPlayer : public ::testing::Test
{
protected:
    // Prepares the player for device blocks of blockSize frames and hands it the tape, if any.
    void prepare (TapeState::Ptr tape = rampTape(), int blockSize = 512, MixRenderer::Scope scope = MixRenderer::take)
    {
        player.prepareToPlay (blockSize, rate);
        // Without a tape the player is still prepared, so a test can call play first and hand the
        // tape over later.
        if (tape != nullptr)
            player.setTape (std::move (tape), scope);
    }

    Player player;
    Device device { player };
};

TEST_F (PreparedPlayer, SilentWithoutATapeThenFadesInOver4Milliseconds)
{
    prepare (nullptr);
    player.play (0, 100000);
    for (float v : device.run (2048).left)
        ASSERT_EQ (v, 0.0f);

    player.setTape (shared (makeTape (rate, { makeClip (makeTake (rate, constant (50000, 0.5f))) })),
                    MixRenderer::take);
    const auto out = device.run (512);
    // The fade counts from the block where the tape arrives, not from play. Sample i has gain (i +
    // 1) / 192: 1/192 at 0, 96/192 at 95 and full level at 191.
    EXPECT_NEAR (out.left[0], 0.5f / 192.0f, 1e-5f);
    EXPECT_NEAR (out.left[95], 0.5f * 96.0f / 192.0f, 1e-4f);
    EXPECT_NEAR (out.left[191], 0.5f, 1e-4f);
    EXPECT_EQ (out.left[300], 0.5f);
    EXPECT_EQ (out.right[300], 0.5f);
    EXPECT_TRUE (player.playing.load());
}

TEST_F (PreparedPlayer, StopsAtTheStopPositionOnceAndIsSilentAfterIt)
{
    prepare();
    player.play (0, 1000);
    const auto out = device.run (1024);
    // The stop position is exclusive and has no fade before it: frame 999 is at full level and
    // frame 1000 is silent.
    EXPECT_NEAR (frameAt (out.left[999]), 999.0f, 0.01f);
    for (int i = 1000; i < 1024; ++i)
        ASSERT_EQ (out.left[(size_t) i], 0.0f) << i;
    EXPECT_FALSE (player.playing.load());
    EXPECT_EQ (player.position.load(), 1000);
    // exchange clears the flag, so the check after the next run shows that it is not raised a
    // second time.
    EXPECT_TRUE (player.reachedEnd.exchange (false));

    for (float v : device.run (2048).left)
        ASSERT_EQ (v, 0.0f);
    EXPECT_FALSE (player.reachedEnd.load());
    EXPECT_EQ (player.position.load(), 1000);
}

TEST_F (PreparedPlayer, StopFadesOutAndKeepsThePositionWhereTheFadeEnded)
{
    prepare();
    player.play (0, 100000);
    device.run (1024);
    player.stop();
    const auto out = device.run (1024);
    EXPECT_GT (out.left[100], 0.0f);
    for (int i = 192; i < 1024; ++i)
        ASSERT_EQ (out.left[(size_t) i], 0.0f) << i;
    // The position moves on by the whole block in which the fade ended, not by its 192 samples:
    // 1024 + 512 = 1536. The second block adds nothing.
    EXPECT_EQ (player.position.load(), 1536);

    // Stopped, a new position is taken at once.
    player.setPosition (777);
    EXPECT_EQ (player.position.load(), 777);
}

TEST_F (PreparedPlayer, ASeekFadesOutJumpsAndFadesIn)
{
    prepare();
    player.play (0, 150000);
    device.run (1024);

    player.setPosition (20000);
    // During playback a seek is only noted here; the audio callback carries it out after the
    // fade-out, and -1 means none is waiting.
    EXPECT_EQ (player.pendingSeek.load(), 20000);
    const auto fade = device.run (512);
    // The fade starts at the frame due next, 1024, with gain 191/192, and reaches silence within
    // 192 samples. The rest of the block stays silent, and the new place is heard from the next
    // block on.
    EXPECT_NEAR (fade.left[0], 1024 * step * (191.0f / 192.0f), 1e-5f);
    for (int i = 192; i < 512; ++i)
        ASSERT_EQ (fade.left[(size_t) i], 0.0f);
    EXPECT_EQ (player.position.load(), 20000);
    EXPECT_EQ (player.pendingSeek.load(), -1);

    const auto in = device.run (512);
    EXPECT_NEAR (in.left[0], 20000 * step / 192.0f, 1e-5f);
    EXPECT_NEAR (frameAt (in.left[300]), 20300.0f, 0.01f);
    EXPECT_TRUE (player.playing.load());
}

TEST_F (PreparedPlayer, TwoSeeksWithinOneFadeLandOnTheLaterTarget)
{
    // Blocks of 64 spread the fade over three calls, which leaves room for a second seek in the
    // middle of it.
    prepare (rampTape(), 64);
    player.play (0, 150000);
    device.run (512, 64);

    player.setPosition (20000);
    device.run (64, 64); // the fade (192 samples) is under way
    player.setPosition (30000);
    device.run (256, 64); // the fade ends within two or three more blocks, then plays from the new place
    const auto at = player.position.load();
    // Of the four blocks, two or three finish the fade. The other two or one then play from 30000,
    // which gives 30128 or 30064.
    EXPECT_GE (at, 30064);
    EXPECT_LE (at, 30128);
    const auto out = device.run (512, 64);
    EXPECT_NEAR (frameAt (out.left[400]), (float) at + 400.0f, 0.01f);
}

TEST_F (PreparedPlayer, ASeekTakenAsPlaybackReachesTheStopPositionStillJumps)
{
    prepare();
    player.play (0, 600);
    device.run (512);

    // The seek's fade-out runs past the stop position in the next block: playback must not end.
    player.setPosition (5000);
    player.setStopPosition (10000);
    // While a seek is pending, a new stop position waits with it. Taking it at once would pair the
    // new end with the old place.
    EXPECT_EQ (player.stopPosition.load(), 600);
    device.run (512);
    EXPECT_TRUE (player.playing.load());
    EXPECT_FALSE (player.reachedEnd.load());
    // The fade covers frames 512 to 703 and so crosses the old end at 600. The jump must win over
    // the end, and it brings the waiting stop position into force.
    EXPECT_EQ (player.position.load(), 5000);
    EXPECT_EQ (player.stopPosition.load(), 10000);

    const auto out = device.run (512);
    EXPECT_NEAR (frameAt (out.left[400]), 5400.0f, 0.01f);

    // PLAY while playing is a seek with a new end.
    player.play (50000, 50600);
    device.run (1024);
    EXPECT_EQ (player.stopPosition.load(), 50600);
    // The first block fades out the old place and jumps to 50000, the second plays 512 frames.
    // That leaves 88 frames for the next block to reach the end.
    EXPECT_NEAR ((double) player.position.load(), 50512.0, 1.0);
    device.run (512);
    EXPECT_TRUE (player.reachedEnd.load());
    EXPECT_EQ (player.position.load(), 50600);
}

TEST_F (PreparedPlayer, LoopsInsideTheRangeWithShortEdgeFades)
{
    prepare();
    player.setLoop (true, { 1000, 3000 });
    ASSERT_TRUE (player.loopOn.load());
    player.play (0, 100000);

    // Blocks from 0 and 512 play straight on; the block from 1024 starts inside and loops.
    const auto out = device.run (8192);
    EXPECT_NEAR (frameAt (out.left[1500]), 1500.0f, 0.01f);
    for (int i = 1024; i < 8192; ++i)
    {
        // The loop's end is exclusive: frame 3000 itself must not be heard.
        const float f = frameAt (out.left[(size_t) i]);
        ASSERT_LT (f, 3000.0f) << i;
    }
    // At the wrap (played frame 3000 -> source 1000): faded to 1/96 on both sides.
    EXPECT_NEAR (out.left[2999], 2999 * step / 96.0f, 1e-6f);
    EXPECT_NEAR (out.left[3000], 1000 * step / 96.0f, 1e-6f);
    // The edge fades last 96 samples, half as long as those of a stop or seek. Sample 3095 is the
    // 96th after the wrap, so source frame 1095 is back at full level.
    EXPECT_NEAR (out.left[3095], 1095 * step, 1e-6f);
    EXPECT_FALSE (player.reachedEnd.load());

    // With the position at the loop's end, the first slice wraps.
    player.stop();
    // Lets the fade-out finish, so the play below is a fresh start and not a seek.
    device.run (512);
    player.play (3000, 100000);
    const auto wrapped = device.run (512);
    // Frame 3000 is already outside the range, so playback begins at 1000 and sample 300 is source
    // frame 1300.
    EXPECT_NEAR (frameAt (wrapped.left[300]), 1300.0f, 0.01f);
}

TEST (Player, ARangeOf384SamplesOrLessNeverLoops)
{
    Player player;
    // The length is end minus start: 1384 gives 384 and is refused, 1385 gives 385 and loops.
    player.setLoop (true, { 1000, 1384 });
    EXPECT_FALSE (player.loopOn.load());
    player.setLoop (true, { 1000, 1385 });
    EXPECT_TRUE (player.loopOn.load());
    player.setLoop (false, { 1000, 5000 });
    EXPECT_FALSE (player.loopOn.load());
}

TEST_F (PreparedPlayer, MonoOutputMetersChannelZeroTwiceAndExtraChannelsAreSilent)
{
    auto tape = makeTape (rate, { makeClip (makeTake (rate, constant (50000, 0.25f), constant (50000, 0.5f))) });
    prepare (shared (tape));
    player.play (0, 40000);

    Device mono (player, 1);
    mono.run (1024);
    // take returns what was gathered since the previous take and empties the meter. That is why
    // the counts below are 1024, then 512, then 0.
    auto m = player.meter.take();
    EXPECT_EQ (m.frames, 1024);
    EXPECT_FLOAT_EQ (m.peakLeft, 0.25f);
    EXPECT_FLOAT_EQ (m.peakRight, 0.25f);

    Device wide (player, 4);
    wide.run (512);
    EXPECT_EQ (wide.last.getSample (0, 100), 0.25f);
    EXPECT_EQ (wide.last.getSample (1, 100), 0.5f);
    // These channels were filled with 9 beforehand, so the zeros were written by the player.
    EXPECT_EQ (wide.last.getMagnitude (2, 0, 512), 0.0f);
    EXPECT_EQ (wide.last.getMagnitude (3, 0, 512), 0.0f);
    m = player.meter.take();
    EXPECT_EQ (m.frames, 512);
    EXPECT_FLOAT_EQ (m.peakRight, 0.5f);
    // The fade-in fell in the mono run, so this block is constant and its RMS equals its level.
    EXPECT_NEAR (m.rmsRight, 0.5f, 1e-4f);
    EXPECT_EQ (player.meter.take().frames, 0);
}

TEST (Player, ResamplesToTheDeviceRate)
{
    for (double takeRate : { 44100.0, 96000.0 })
    {
        auto tape =
            makeTape (takeRate, { makeClip (makeTake (takeRate, sine (1000.0, takeRate, (int) takeRate, 0.5))) });
        Player player;
        player.prepareToPlay (480, rate);
        player.setTape (shared (tape), MixRenderer::take);
        EXPECT_EQ (player.currentRendererRate(), takeRate);
        player.play (0, (juce::int64) takeRate);
        Device device (player);
        // Half a second of device time. Measuring starts at sample 4800, well clear of the
        // fade-in.
        const auto out = device.run (24000, 480);
        EXPECT_NEAR (amplitudeAt (out.left, 1000.0, rate, 4800, 24000), 0.5, 0.01) << takeRate;
        EXPECT_LT (amplitudeAt (out.left, 1000.0 * takeRate / rate, rate, 4800, 24000), 0.01);
        // The position counts source frames, not device frames: 24000 device samples use up 22050
        // frames at 44100 Hz and 48000 at 96000 Hz.
        EXPECT_NEAR ((double) player.position.load(), 24000.0 * takeRate / rate, 64.0);
    }
}

TEST_F (PreparedPlayer, MixScopeMetersTracksAndTheMasterCompressor)
{
    auto tape = makeTape (rate, { makeClip (makeTake (rate, constant (50000, 0.5f))),
                                  makeClip (makeTake (rate, constant (50000, 0.25f))) });
    // A constant 0.25 is about -12 dB, well over this threshold, so track 1 must show gain
    // reduction. Track 0 keeps its default compressor and must show none.
    tape.tracks[1].mix.comp.threshold = -30.0f;
    tape.master.comp.threshold = -20.0f;
    prepare (shared (tape), 512, MixRenderer::mix);
    player.play (0, 40000);
    device.run (4096);
    EXPECT_FLOAT_EQ (player.takeTrackPeak (0), 0.5f);
    EXPECT_GT (player.takeTrackPeak (1), 0.1f);
    // Reading a track's peak resets it, so a second read without new audio gives 0.
    EXPECT_EQ (player.takeTrackPeak (0), 0.0f);
    // An index beyond the tracks must give 0.
    EXPECT_EQ (player.takeTrackPeak (16), 0.0f);
    EXPECT_EQ (player.trackGainReduction (0), 0.0f);
    EXPECT_GT (player.trackGainReduction (1), 1.0f);
    EXPECT_GT (player.masterGainReduction.load(), 1.0f);
}

TEST (Player, MakesANewRendererOnlyWhenThePlaybackRateChanges)
{
    Player player;
    // 0 means that no renderer has been made yet.
    EXPECT_EQ (player.currentRendererRate(), 0.0);
    player.setTape (nullptr, MixRenderer::mix);
    EXPECT_EQ (player.currentRendererRate(), 48000.0);
    // The tape runs at 48000 Hz but its take at 44100 Hz. Mix scope plays at the tape's rate and
    // keeps the renderer; take scope plays at the take's own rate and needs a new one.
    const auto slow = shared (makeTape (rate, { makeClip (makeTake (44100.0, constant (100, 0.1f))) }));
    player.setTape (slow, MixRenderer::mix);
    EXPECT_EQ (player.currentRendererRate(), 48000.0);
    player.setTape (slow, MixRenderer::take);
    EXPECT_EQ (player.currentRendererRate(), 44100.0);
}

// The counter below sees the framework's heap blocks, which come from malloc, not only new.
TEST (Player, TheAllocationCounterSeesMallocAndNew)
{
    if (! AllocationCounter::seesTheCAllocator())
        GTEST_SKIP() << "the sanitizer runtime owns malloc";
    AllocationCounter counter;
    juce::HeapBlock<float> block (1000);
    block.realloc (5000);
    block.free();
    // The volatile pointer keeps the compiler from dropping the matched new and delete.
    int* volatile one = new int (1);
    delete one;
    // Frees count too: the block's malloc, realloc and free, then new and delete.
    EXPECT_EQ (counter.count(), 5);
}

// Everything the audio thread does across hand-overs of snapshots (edits, growing tapes, other
// rates), seeks, loops, stops, ends and restarts, counted around each device block.
TEST_F (PreparedPlayer, TheAudioCallbackNeverAllocatesOrFrees)
{
    prepare (nullptr);
    long allocations = 0;
    int blocks = 0;
    juce::AudioBuffer<float> buffer (2, 512);
    const auto block = [&] (int n = 512)
    {
        // The counter lives only around the callback, so what the test itself allocates between
        // blocks is not counted.
        AllocationCounter counter;
        player.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, n));
        allocations += counter.count();
        ++blocks;
    };

    TapeState tape = makeTape (rate, { makeClip (makeTake (rate, noise (96000, 1, 0.3f))) });
    player.setTape (shared (tape), MixRenderer::mix);
    // Takes the first tape over while nothing is playing yet.
    block();
    player.play (0, 90000);
    for (int i = 0; i < 8; ++i)
        block();

    // Three rounds through the eight kinds of edit, each handed over as a new snapshot during
    // playback.
    for (int edit = 0; edit < 24; ++edit)
    {
        switch (edit % 8)
        {
        case 0:
            // The take's rate differs from the tape's, so the mix has to convert it.
            tape.addTrack().addClip (makeClip (makeTake (44100.0, noise (60000, (std::uint32_t) edit, 0.2f)), 500));
            break;
        case 1:
            tape.tracks.back().mix.pitch = 4.0f;
            break;
        case 2:
            tape.tracks[0].addClip (makeClip (makeTake (rate, noise (9000, 3, 0.2f)), 100000));
            break;
        case 3:
            tape.tracks[0].firstClip.clipPitch = -5.0f;
            break;
        case 4:
            tape.tracks.back().mix.volume = -12.0f;
            tape.tracks.back().mix.mix = 0.4f;
            break;
        case 5:
            tape.master.tape = 0.5f;
            tape.master.comp.threshold = -12.0f;
            break;
        case 6:
            tape.tracks.back().firstClip.edit.gain = -6.0f;
            break;
        case 7:
            tape.preview = { tape.tracks[0].id, 1000, 50000, 100, 100, -4.0f };
            break;
        }
        // The player swaps one snapshot for another here. If the callback dropped the last
        // reference to the old one, the tape would be freed on the audio thread and counted.
        player.setTape (shared (tape), MixRenderer::mix);
        block();
        // This block and the one of 64 are shorter than the prepared 512, as a device may deliver
        // them.
        block (300);
        if (edit % 3 == 0)
            player.setPosition (edit * 1000);
        // Switches the loop on at edits 0, 10 and 20 and off at 5 and 15.
        if (edit % 5 == 0)
            player.setLoop (edit % 10 == 0, { 2000, 9000 });
        block (64);
        block();
    }

    // The end, a restart, a stop and a seek while stopped.
    player.play (1000, 2000);
    // One block fades out the old place and two more cover the 1000 frames to the end; the others
    // run past it.
    for (int i = 0; i < 6; ++i)
        block();
    EXPECT_TRUE (player.reachedEnd.exchange (false));
    player.play (0, 90000);
    block();
    player.stop();
    block();
    block();
    player.setPosition (3000);
    block();

    // Another rate: a new renderer and the resampler; then the fastest take on a slow device.
    auto fast = makeTape (rate, { makeClip (makeTake (96000.0, noise (96000, 8, 0.3f))) });
    player.setTape (shared (fast), MixRenderer::take);
    player.play (0, 50000);
    for (int i = 0; i < 10; ++i)
        block();
    // Back to mix scope at 48000 Hz, so the renderer changes again in mid-playback.
    player.setTape (shared (tape), MixRenderer::mix);
    for (int i = 0; i < 10; ++i)
        block();
    player.releaseResources();
    player.prepareToPlay (512, 8000.0);
    // At 8000 Hz each output frame spans 768000 / 8000 = 96 frames of this take, so one block of
    // 512 needs 49152 of them.
    auto fastest = makeTape (rate, { makeClip (makeTake (768000.0, noise (768000, 9, 0.3f))) });
    player.setTape (shared (fastest), MixRenderer::take);
    player.play (0, 700000);
    for (int i = 0; i < 6; ++i)
        block();
    // A take faster than any the program makes goes through shorter pieces, still without growing.
    auto faster = makeTape (rate, { makeClip (makeTake (3072000.0, noise (200000, 10, 0.3f))) });
    player.setTape (shared (faster), MixRenderer::take);
    player.play (0, 190000);
    for (int i = 0; i < 3; ++i)
        block();
    // Here a block spans 512 x 384 = 196608 source frames, more than the whole stretch to play, so
    // three blocks are enough to get past 100000.
    EXPECT_GT (player.position.load(), 100000);
    // Giving up the tape must not free it inside the callback either.
    player.setTape (nullptr, MixRenderer::mix);
    block();

    // The edit loop alone runs 96 blocks; this makes sure that the zero below stands for real
    // work.
    EXPECT_GT (blocks, 100);
    EXPECT_EQ (allocations, 0);
}

// The device thread plays while the message thread edits, seeks, loops and stops. Run under
// ThreadSanitizer; the device thread also counts its allocations.
TEST (Player, PlaysWhileTheMessageThreadDrivesIt)
{
    Player player;
    player.prepareToPlay (256, rate);
    std::atomic<bool> done { false };
    std::atomic<long> allocations { 0 }, blocks { 0 };
    std::thread device (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            // Made after the buffer, so the buffer's own allocation is left out. The main thread
            // allocates all the while, so the zero expected at the end relies on counting this
            // thread alone.
            AllocationCounter counter;
            while (! done.load())
            {
                player.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 256));
                ++blocks;
                std::this_thread::yield();
            }
            allocations = counter.count();
        });

    TapeState tape = makeTape (rate, { makeClip (makeTake (rate, noise (48000, 1, 0.3f))) });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);
    for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i)
    {
        // Adds a track on every seventh turn until maxTracks, with a take at 44100 Hz on odd turns
        // and 48000 Hz on even ones.
        if (i % 7 == 0 && (int) tape.tracks.size() < maxTracks)
            tape.addTrack().addClip (
                makeClip (makeTake (i % 2 ? 44100.0 : rate, noise (24000, (std::uint32_t) i, 0.2f)), i * 10));
        tape.tracks[(size_t) i % tape.tracks.size()].mix.volume = (float) -(i % 20);
        tape.tracks[(size_t) i % tape.tracks.size()].mix.pitch = (float) (i % 3);
        // Every eleventh hand-over uses take scope, which can change the playback rate and so the
        // renderer while the device thread is playing.
        player.setTape (shared (tape), i % 11 == 0 ? MixRenderer::take : MixRenderer::mix);
        switch (i % 6)
        {
        case 0:
            player.play (0, 40000);
            break;
        case 1:
            player.setPosition (i * 100 % 30000);
            break;
        case 2:
            player.setLoop (i % 4 == 0, { 1000, 8000 });
            break;
        case 3:
            player.setStopPosition (20000 + i);
            break;
        case 4:
            // Stops only on turns 4, 16, 28 and so on, so that playback is running for much of the
            // test.
            if (i % 12 == 4)
                player.stop();
            break;
        default:
            break;
        }
        // Reads and clears the flag and the meters while the device thread may be writing them.
        player.reachedEnd.exchange (false);
        player.meter.take();
        player.takeTrackPeak (i % 16);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    // A slow machine (or a sanitizer) still gets a fair number of blocks in.
    for (int waited = 0; blocks.load() < 40 && waited < 10000; waited += 10)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    done = true;
    // allocations is stored as the device thread leaves its loop, so it can be read only after the
    // join.
    device.join();
    EXPECT_GE (blocks.load(), 40);
    EXPECT_EQ (allocations.load(), 0);
}
