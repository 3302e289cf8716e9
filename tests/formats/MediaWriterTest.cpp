/*
 * Checks the encoder that turns a BlockSource into an MP3 or AAC file. Most tests feed a computed
 * signal to writeEncodedFile, then measure the result through ffprobe, through our own reader, or
 * by comparing files byte for byte; a few drive MfWriter directly to test its messages and its
 * choice of bit rate. Since the signals are pure functions of channel, frame and rate, the
 * expected audio can be computed again at any position and at the output's rate. Errors come back
 * as text, and an empty string means success. The tag test also needs Python with the mutagen
 * module.
 */
#include "formats/MediaWriter.h"

#include "formats/Id3.h"
#include "formats/MediaReader.h"
#include "formats/MediaTestSupport.h"
#include "formats/Mp4Tags.h"

#include <gtest/gtest.h>
#include <thread>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
// A source of frames computed by a signal.
BlockSource signalSource (double rate, int channels, juce::int64 length, Signal signal)
{
    BlockSource source;
    source.sampleRate = rate;
    source.numChannels = channels;
    source.length = length;
    // The captures are copies, so the source can be passed on after this function has returned.
    // The checks inside hold writeEncodedFile to its side of the contract: at most 16384 frames at
    // a time and no frame beyond the length. They are EXPECT checks because an ASSERT returns
    // without a value, which a function returning bool can't do.
    source.read = [rate, channels, length, signal] (juce::int64 start, int n, float* const* out)
    {
        EXPECT_LE (n, 16384);
        EXPECT_LE (start + n, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                out[c][i] = signal (c, start + i, rate);
        return true;
    };
    return source;
}

// A 1 kHz tone at -6 dBFS over quiet noise, which makes the encoders spend their bit rate.
float toneOverNoise (int channel, juce::int64 frame, double rate)
{
    // The same hash as a repeatable noise source: 24 bits scaled to within 0.01 either way. The
    // channel enters it, so left and right carry different noise under an identical tone.
    const auto hash = (std::uint32_t) (frame * 2654435761u + (juce::int64) channel * 40503u);
    const float noise = ((float) (hash >> 8) / 16777216.0f - 0.5f) * 0.02f;
    return 0.5f * (float) std::sin (2.0 * std::numbers::pi * 1000.0 * (double) frame / rate) + noise;
}

SaveOptions optionsFor (int format, int kbps)
{
    SaveOptions options;
    options.format = format;
    options.kbps = kbps;
    return options;
}

// Goes to our format directly instead of through a format manager, so no other format can take the
// file. This matters for MP3, which isn't among the patterns our format claims but which it opens
// all the same. The stream passes to the format, and the reader is used after the format object is
// gone.
std::unique_ptr<juce::AudioFormatReader> openWithOurReader (const juce::File& file)
{
    MediaFoundationAudioFormat format;
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (new juce::FileInputStream (file), true));
}
} // namespace

TEST (EncoderSampleRate, KeepsTheEncoderRatesAndMapsTheRest)
{
    struct Case
    {
        double rate;
        int format;
        int expected;
    };
    // A rate the encoder takes is kept, after rounding (44100.4 gives 44100). In this table the
    // others go to the rate they divide or are a multiple of: 11025, 22050 and 88200 to 44100, and
    // 8000, 16000, 96000 and 192000 to 48000. 32000 stays for MP3, but AAC doesn't take it and
    // gets 48000.
    for (auto c : { Case { 44100.4, mp3, 44100 }, Case { 48000, aac, 48000 }, Case { 22050, mp3, 44100 },
                    Case { 88200, aac, 44100 }, Case { 96000, mp3, 48000 }, Case { 16000, aac, 48000 },
                    Case { 32000, mp3, 32000 }, Case { 32000, aac, 48000 }, Case { 192000, aac, 48000 },
                    Case { 11025, mp3, 44100 }, Case { 8000, mp3, 48000 } })
        EXPECT_EQ (encoderSampleRate (c.rate, c.format), c.expected) << c.rate << " " << c.format;
}

// Every offered bit rate at every rate the encoder takes: ffprobe and our reader agree on codec, rate,
// channels, bit rate and length, and the tone comes back at its frequency and level.
TEST (MediaWriter, WritesEveryOfferedBitRateAtEveryEncoderRate)
{
    TempFolder temp;
    struct Case
    {
        int format, kbps, rate;
    };
    std::vector<Case> cases;
    for (int kbps : { 128, 192, 256, 320 })
        for (int rate : { 32000, 44100, 48000 })
            cases.push_back ({ mp3, kbps, rate });
    for (int kbps : { 96, 128, 160, 192 })
        for (int rate : { 44100, 48000 })
            cases.push_back ({ aac, kbps, rate });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.format == aac ? "AAC " : "MP3 ") + juce::String (c.kbps) + " kbps at " +
                      juce::String (c.rate));
        // 1.25 seconds, without a remainder at the three rates: 40000, 55125 and 60000 frames. The
        // duration check below relies on that.
        const juce::int64 frames = c.rate * 5 / 4;
        // Some pairs of bit rate and sample rate occur for both formats, so it is the extension
        // that keeps their files apart.
        const auto file = temp.file (juce::String (c.kbps) + "-" + juce::String (c.rate) + extensionFor (c.format));
        ASSERT_EQ (
            writeEncodedFile (signalSource (c.rate, 2, frames, toneOverNoise), file, optionsFor (c.format, c.kbps), {}),
            "");

        const auto probe = ffprobe (file);
        const auto stream = probedStream (probe);
        EXPECT_EQ (stream["codec_name"].toString(), c.format == aac ? "aac" : "mp3");
        EXPECT_EQ (stream["sample_rate"].toString().getIntValue(), c.rate);
        EXPECT_EQ ((int) stream["channels"], 2);
        // ffprobe gives bits per second as a string. AAC may vary by 15 percent, so 128 kbps
        // passes from 108.8 to 147.2.
        const double bitRate = stream["bit_rate"].toString().getDoubleValue() / 1000.0;
        if (c.format == mp3)
            EXPECT_EQ (bitRate, c.kbps); // constant bit rate
        else
            EXPECT_NEAR (bitRate, c.kbps, c.kbps * 0.15);
        const double seconds = stream["duration"].toString().getDoubleValue();
        EXPECT_NEAR (seconds, 1.25, c.format == aac ? 0.001 : 0.08); // MP3's count includes delay and padding

        auto reader = openWithOurReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->metadataValues["codec"], c.format == aac ? "AAC" : "MP3");
        EXPECT_EQ (reader->sampleRate, c.rate);
        EXPECT_EQ (reader->numChannels, 2u);
        // An AAC file's length must match to the frame, while an MP3 file may be off by up to one
        // MP3 frame of 1152 samples.
        if (c.format == aac)
            EXPECT_EQ (reader->lengthInSamples, frames);
        else
            EXPECT_NEAR ((double) reader->lengthInSamples, (double) frames, 1152.0);

        bool ok = false;
        auto decoded = readAll (*reader, &ok);
        EXPECT_TRUE (ok);
        // Half a second from the middle, whole periods of 1 kHz.
        const int start = c.rate / 4;
        const int n = c.rate / 2;
        std::vector<float> original ((size_t) n);
        // The source signal again, at the same position as the decoded range. Correlating without
        // a shift therefore tests the timing: at 48 kHz two frames of delay turn the 1 kHz tone by
        // 15 degrees, which brings the correlation down to about 0.966 and fails.
        for (int i = 0; i < n; ++i)
            original[(size_t) i] = toneOverNoise (0, start + i, c.rate);
        // In half a second 1000 Hz makes 500 whole periods and 1010 Hz makes 505. A tone at
        // exactly 1000 Hz therefore adds nothing to the second measurement, and a noticeable value
        // there means that the pitch has moved. The level may differ by 0.5 dB, roughly 0.472 to
        // 0.530 for the nominal 0.5.
        const double level = amplitudeAt (decoded.getReadPointer (0, start), n, c.rate, 1000.0);
        EXPECT_NEAR (decibels (level / 0.5), 0.0, 0.5);
        EXPECT_LT (amplitudeAt (decoded.getReadPointer (0, start), n, c.rate, 1010.0), 0.01);  // not moved
        EXPECT_GT (correlation (original.data(), decoded.getReadPointer (0, start), n), 0.99); // in time
    }
}

TEST (MediaWriter, WritesMono)
{
    TempFolder temp;
    for (int format : { mp3, aac })
    {
        const auto file = temp.file ("mono" + extensionFor (format));
        ASSERT_EQ (writeEncodedFile (signalSource (44100, 1, 44100, toneOverNoise), file, optionsFor (format, 128), {}),
                   "");
        // Checked in both tools, as the channel count has to be right in the file itself and not
        // just in what our reader makes of it.
        EXPECT_EQ ((int) probedStream (ffprobe (file))["channels"], 1);
        auto reader = openWithOurReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 1u);
    }
}

// Other rates are resampled to the encoder rate without delay, without losing level and without folding
// content above the new Nyquist frequency back into the band.
TEST (MediaWriter, ResamplesOtherRatesWithoutDelayOrAlias)
{
    TempFolder temp;
    struct Case
    {
        double sourceRate;
        int format;
        int rate;
        double highTone; // a tone above the output's Nyquist frequency (0: none)
    };
    for (auto c : { Case { 22050, mp3, 44100, 0 }, Case { 88200, aac, 44100, 31000 }, Case { 96000, mp3, 48000, 40000 },
                    Case { 96000, aac, 48000, 40000 }, Case { 32000, aac, 48000, 0 }, Case { 16000, mp3, 48000, 0 },
                    Case { 192000, aac, 48000, 90000 } })
    {
        SCOPED_TRACE (juce::String (c.sourceRate) + " Hz to " + (c.format == aac ? "AAC" : "MP3"));
        const double high = c.highTone;
        // The high tone has the same amplitude as the 1 kHz tone of toneMix, so the ratio measured
        // below is directly how far the resampler pushes it down. The peaks add up to at most
        // 0.78, which keeps clipping from creating tones of its own.
        Signal signal = [high] (int channel, juce::int64 frame, double rate)
        {
            const double t = (double) frame / rate;
            return toneMix (channel, frame, rate) +
                   (high > 0 ? 0.3f * (float) std::sin (2.0 * std::numbers::pi * high * t) : 0.0f);
        };
        // The 7 extra frames make some lengths uneven after conversion. 88200 Hz gives 132307
        // frames, which is 66153.5 at 44100 Hz.
        const auto length = (juce::int64) (c.sourceRate * 1.5) + 7;
        const auto file = temp.file (juce::String (c.sourceRate) + extensionFor (c.format));
        ASSERT_EQ (
            writeEncodedFile (signalSource (c.sourceRate, 2, length, signal), file, optionsFor (c.format, 192), {}),
            "");

        auto reader = openWithOurReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, c.rate);
        // Halves round up, so the 66153.5 frames from above must become 66154 in the AAC file. MP3
        // again gets a margin of one MP3 frame.
        const auto expectedLength = std::llround ((double) length * c.rate / c.sourceRate);
        if (c.format == aac)
            EXPECT_EQ (reader->lengthInSamples, expectedLength);
        else
            EXPECT_NEAR ((double) reader->lengthInSamples, (double) expectedLength, 1152.0);

        auto decoded = readAll (*reader);
        const int start = c.rate / 4;
        const int n = c.rate / 2;
        // The ideal result, computed at the output rate and without the high tone. It begins 100
        // frames before start, so data() + 100 points to the frame that decoded's start pointer
        // holds, and a lag of 0 from bestLag means that the two line up. The spare frames at both
        // ends leave room for the shifts.
        std::vector<float> expected ((size_t) (n + 200));
        for (int i = 0; i < n + 200; ++i)
            expected[(size_t) i] = toneMix (0, start - 100 + i, c.rate);
        // Expected is offset by 100 frames: a lag of 100 means the decoded audio lines up.
        EXPECT_EQ (bestLag (decoded.getReadPointer (0, start), expected.data() + 100, n - 100, 3), 0);
        EXPECT_GT (correlation (decoded.getReadPointer (0, start), expected.data() + 100, n), 0.98);
        EXPECT_NEAR (decibels (amplitudeAt (decoded.getReadPointer (0, start), n, c.rate, 1000.0) / 0.3), 0.0, 0.5);
        if (high > 0)
        {
            // Where the high tone would fold to, relative to the 1 kHz tone.
            double alias = std::fmod (high, (double) c.rate);
            alias = std::min (alias, c.rate - alias);
            const double folded = amplitudeAt (decoded.getReadPointer (0, start), n, c.rate, alias);
            // 60 dB below 0.3 is an amplitude of 0.0003.
            EXPECT_LT (decibels (folded / 0.3), -60.0) << "alias at " << alias << " Hz";
        }
    }
}

TEST (MediaWriter, CancelAndUnreadableSourceLeaveNoFile)
{
    TempFolder temp;
    for (int format : { mp3, aac })
    {
        const auto file = temp.file ("cancelled" + extensionFor (format));
        int calls = 0;
        const auto result =
            writeEncodedFile (signalSource (48000, 2, 48000 * 3, toneMix), file, optionsFor (format, 128),
                              [&calls] (double fraction)
                              {
                                  EXPECT_GT (fraction, 0.0);
                                  EXPECT_LE (fraction, 1.0);
                                  // True on the first call and false on the second. The count of
                                  // exactly 2 checked below shows that the writer asks no further
                                  // once it has been told to stop.
                                  return ++calls < 2;
                              });
        EXPECT_EQ (result, savingCancelledText());
        EXPECT_EQ (calls, 2);
        EXPECT_FALSE (file.exists());

        auto failing = signalSource (48000, 2, 48000 * 3, toneMix);
        // The source is 144000 frames long and a read covers at most 16384, so the failure strikes
        // after the writing has begun. That tests the removal of a partly written file, not just a
        // refusal at the start.
        failing.read = [] (juce::int64 start, int, float* const*) { return start < 16384; };
        EXPECT_EQ (writeEncodedFile (failing, file, optionsFor (format, 128), {}), sourceUnreadableText());
        EXPECT_FALSE (file.exists());
    }
}

TEST (MediaWriter, ProgressEndsAtOneAndRepeatsExactly)
{
    TempFolder temp;
    for (int format : { mp3, aac })
    {
        std::vector<double> fractions;
        const auto a = temp.file ("a" + extensionFor (format));
        const auto b = temp.file ("b" + extensionFor (format));
        // 96 kHz is resampled for both formats, so the repeat check further down covers the
        // resampler as well as the encoder.
        ASSERT_EQ (writeEncodedFile (signalSource (96000, 2, 100000, toneMix), a, optionsFor (format, 128),
                                     [&] (double f)
                                     {
                                         fractions.push_back (f);
                                         return true;
                                     }),
                   "");
        ASSERT_FALSE (fractions.empty());
        EXPECT_DOUBLE_EQ (fractions.back(), 1.0);
        // Sorted allows equal neighbours: progress may stand still but may not go back. The last
        // value must be 1 even though the number of frames isn't a multiple of the block size.
        EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
        // The dither noise starts from the same seed in every file, and no encoder name goes in.
        ASSERT_EQ (writeEncodedFile (signalSource (96000, 2, 100000, toneMix), b, optionsFor (format, 128), {}), "");
        EXPECT_TRUE (a.hasIdenticalContentTo (b));
    }
}

TEST (MediaWriter, FailuresSayWhatWentWrong)
{
    TempFolder temp;
    // The parent folder is never created, so opening the output fails and the system's own reason
    // has to appear in the message.
    const auto missing = (temp.file ("no such folder")).getChildFile ("x.mp3");
    EXPECT_EQ (writeEncodedFile (signalSource (44100, 2, 1000, toneMix), missing, optionsFor (mp3, 320), {}),
               "The MP3 file could not be created (No such file or directory).");
    EXPECT_EQ (
        writeEncodedFile (signalSource (44100, 3, 1000, toneMix), temp.file ("x.m4a"), optionsFor (aac, 128), {}),
        "AAC can only be written at 44.1 or 48 kHz, in mono or stereo.");
    // The channel count is refused before the output is created, so nothing is left to clean up.
    EXPECT_FALSE ((temp.file ("x.m4a")).exists());

    // The sequence matters, since the messages depend on the writer's state. A writer that was
    // never opened speaks of MP3, and one that has finished an AAC file speaks of AAC. The two
    // refused calls to open must leave it fit for the one that succeeds.
    MfWriter writer;
    const std::int16_t samples[4] = {};
    EXPECT_EQ (writer.write (samples, 2), "The MP3 file is not open.");
    EXPECT_EQ (writer.open (temp.file ("y.m4a"), 22050, 2, 128, true),
               "AAC can only be written at 44.1 or 48 kHz, in mono or stereo.");
    EXPECT_EQ (writer.open (temp.file ("y.mp3"), 22050, 2, 128, false),
               "MP3 can only be written at 44.1 or 48 kHz (or 32 kHz), in mono or stereo.");
    ASSERT_EQ (writer.open (temp.file ("y.m4a"), 48000, 2, 128, true), "");
    EXPECT_EQ (writer.write (samples, 2), "");
    EXPECT_EQ (writer.finish(), "");
    EXPECT_EQ (writer.write (samples, 2), "The AAC file is not open.");
    // finish() closes the writer, so a second call is an error and not a repeated success.
    EXPECT_EQ (writer.finish(), "The AAC file is not open.");
}

TEST (MediaWriter, ChoosesTheNearestOfferedBitRate)
{
    TempFolder temp;
    struct Case
    {
        // True for AAC, false for MP3. Inside this struct the name hides the format constant of
        // the same name.
        bool aac;
        int asked, chosen;
    };
    // A bit rate that isn't offered is no error. Values outside the range go to its ends (AAC 320
    // to 192 and 20 to 96, MP3 0 to 32). 150 goes to 160, which is 10 away, and not to 128, which
    // is 22 away. A tie takes the lower rate: 176 lies midway between 160 and 192 and gives 160,
    // and 144 gives 128.
    for (auto c : { Case { true, 320, 192 }, Case { true, 176, 160 }, Case { true, 20, 96 }, Case { false, 300, 320 },
                    Case { false, 144, 128 }, Case { false, 150, 160 }, Case { false, 0, 32 } })
    {
        MfWriter writer;
        ASSERT_EQ (writer.open (temp.file (c.aac ? "z.m4a" : "z.mp3"), 44100, 2, c.asked, c.aac), "");
        EXPECT_EQ (writer.bitRate(), c.chosen) << c.asked;
        // Finishing without having written a sample counts as success.
        EXPECT_EQ (writer.finish(), "");
    }
}

TEST (MediaWriter, SourceShorterThanOneOutputFrameGivesAnEmptyFile)
{
    TempFolder temp;
    const auto file = temp.file ("one.m4a");
    // One frame at 192 kHz is a quarter of a frame at 48 kHz, which rounds to none. Even so this
    // must succeed and leave a file behind.
    EXPECT_EQ (writeEncodedFile (signalSource (192000, 2, 1, toneMix), file, optionsFor (aac, 128), {}), "");
    EXPECT_TRUE (file.existsAsFile());
}

// The files carry no tags of their own (no ID3 tag from the muxer, no encoder name): only what our tag
// writers add afterwards.
TEST (MediaWriter, WritesNoTagsOfItsOwn)
{
    TempFolder temp;
    // The MP3 file comes first and the AAC file second. The indices 0 and 1 below, and the order
    // of the lines that Python prints, depend on it.
    juce::StringArray files;
    for (int format : { mp3, aac })
    {
        const auto file = temp.file ("plain" + extensionFor (format));
        ASSERT_EQ (writeEncodedFile (signalSource (44100, 2, 44100, toneMix), file, optionsFor (format, 128), {}), "");
        files.add (file.getFullPathName());

        const auto tags = ffprobe (file)["format"]["tags"];
        // A file without tags has no such object and passes. For MP4 ffprobe also lists the brand
        // fields of the container's header as tags, so those three names are allowed.
        if (auto* object = tags.getDynamicObject())
        {
            for (const auto& property : object->getProperties())
            {
                const auto key = property.name.toString();
                EXPECT_TRUE (juce::StringArray ({ "major_brand", "minor_version", "compatible_brands" }).contains (key))
                    << key;
            }
        }
    }

    juce::String out;
    // A second opinion from a tag library that has nothing to do with ffmpeg. It prints the
    // extension and the number of tags for each file, counting a missing tag block as 0.
    const int status = runTool ({ "/usr/bin/python3", "-c",
                                  "import sys, mutagen\n"
                                  "for name in sys.argv[1:]:\n"
                                  "    f = mutagen.File(name)\n"
                                  "    print(name.rsplit('.', 1)[1], 0 if f.tags is None else len(f.tags))\n",
                                  files[0], files[1] },
                                &out);
    ASSERT_EQ (status, 0) << out;
    EXPECT_EQ (out.trim().replace ("\r", ""), "mp3 0\nm4a 0");

    // Our tag writers' tags go in, are all that mutagen finds, and leave the audio as it was.
    SongTags tags;
    tags.title = "Song";
    tags.artist = "Band";
    tags.trackNumber = 3;
    // Decoded now because the tag writers change the files in place; afterwards there would be
    // nothing left to compare with.
    std::vector<juce::AudioBuffer<float>> before;
    for (const auto& name : files)
        before.push_back (readAll (*openWithOurReader (juce::File (name))));
    EXPECT_EQ (writeId3 (juce::File (files[0]), tags), "");
    EXPECT_EQ (writeMp4Tags (juce::File (files[1]), tags), "");
    ASSERT_EQ (runTool ({ "/usr/bin/python3", "-c",
                          "import sys, mutagen\n"
                          "for name in sys.argv[1:]:\n"
                          "    print(' '.join(sorted(mutagen.File(name).tags.keys())))\n",
                          files[0], files[1] },
                        &out),
               0)
        << out;
    const auto lines = juce::StringArray::fromLines (out.trim());
    ASSERT_EQ (lines.size(), 2) << out;
    // TSSE here and the last MP4 key below are the encoder entries. They aren't set in the
    // SongTags above, so they come from the tag writers themselves.
    EXPECT_EQ (lines[0], "TIT2 TPE1 TRCK TSSE");
    EXPECT_EQ (lines[1], juce::String (juce::CharPointer_UTF8 ("trkn \xc2\xa9"
                                                               "ART \xc2\xa9"
                                                               "nam \xc2\xa9"
                                                               "too")));
    for (int i = 0; i < files.size(); ++i)
    {
        const auto after = readAll (*openWithOurReader (juce::File (files[i])));
        // Fatal on a mismatch, because memcmp reads that many floats from both buffers.
        ASSERT_EQ (after.getNumSamples(), before[(size_t) i].getNumSamples());
        EXPECT_EQ (std::memcmp (after.getReadPointer (1), before[(size_t) i].getReadPointer (1),
                                (size_t) after.getNumSamples() * sizeof (float)),
                   0);
    }
}

// Writers and readers keep no shared state: several at once on different threads make the same files and
// read the same samples as one alone.
TEST (MediaWriter, WritersAndReadersRunSideBySide)
{
    TempFolder temp;
    // Writes a file and reads it back, returning the error text and the samples so that the
    // comparison can wait until the threads have ended. The index goes into the file name and has
    // to be unique per format among jobs that run together.
    auto job = [&temp] (int index, int format)
    {
        const auto file = temp.file (juce::String (index) + extensionFor (format));
        const auto error =
            writeEncodedFile (signalSource (88200, 2, 100000, toneMix), file, optionsFor (format, 192), {});
        auto reader = openWithOurReader (file);
        return std::make_pair (error, reader != nullptr ? readAll (*reader) : juce::AudioBuffer<float>());
    };
    // The references are made one after the other before any thread starts. 100 and 101 keep their
    // files clear of the threads' 0 to 3.
    const auto mp3Alone = job (100, mp3);
    const auto aacAlone = job (101, aac);
    ASSERT_EQ (mp3Alone.first, "");
    ASSERT_EQ (aacAlone.first, "");

    // Sized in advance, so each thread writes to its own element and the vector never reallocates
    // while they run.
    std::vector<std::pair<juce::String, juce::AudioBuffer<float>>> results (4);
    std::vector<std::thread> threads;
    // i is captured by value, since the loop changes it while the threads are running. Even
    // numbers write MP3 and odd ones AAC, which puts two encoders of each kind side by side.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back ([&, i] { results[(size_t) i] = job (i, i % 2 == 0 ? mp3 : aac); });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < 4; ++i)
    {
        const auto& alone = i % 2 == 0 ? mp3Alone : aacAlone;
        EXPECT_EQ (results[(size_t) i].first, "");
        // Compares the encoded bytes with the reference of the same format; the memcmp below does
        // the same for the decoded samples, so writing and reading are checked separately.
        EXPECT_TRUE ((temp.file (juce::String (i) + extensionFor (i % 2 == 0 ? mp3 : aac)))
                         .hasIdenticalContentTo (temp.file (juce::String (i % 2 == 0 ? 100 : 101) +
                                                            extensionFor (i % 2 == 0 ? mp3 : aac))));
        ASSERT_EQ (results[(size_t) i].second.getNumSamples(), alone.second.getNumSamples());
        EXPECT_EQ (std::memcmp (results[(size_t) i].second.getReadPointer (0), alone.second.getReadPointer (0),
                                (size_t) alone.second.getNumSamples() * sizeof (float)),
                   0);
    }
}
