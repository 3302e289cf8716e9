/*
 * Renders ranges of a tape, or reads any other block source, and writes the sound to files.
 * saveMix and saveMixes go through writeMixSide, which wraps a MixRenderer in a BlockSource, has
 * writeAudioFile write it to a side file and then adds tags where the writer did not. WAV, Ogg
 * Vorbis and FLAC differ only in their WriterChoice and share the loop in writeThroughFramework:
 * read a block, dither, convert, write, report progress. Errors travel up as text, and an empty
 * text means success. A side file is moved over its target only after writing has finished, so the
 * order of those steps matters.
 */
#include "formats/AudioExport.h"

#include "formats/FlacTags.h"
#include "formats/Id3.h"
#include "formats/MediaWriter.h"
#include "formats/Mp4Tags.h"
#include "formats/TagWriting.h"
#include "platform/FileReplace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace spoolbox
{

namespace
{
// Frames per pass of the write loop, and also the distance between the two channels in its sample
// buffers.
constexpr int writerBlock = 16384;
// The most frames asked of the renderer in one call, and the size it is prepared for. A full
// writer block of 16384 frames therefore takes four calls.
constexpr int renderBlock = 4096;
// A fixed seed makes the dither repeatable: the same sound saved twice with the same options gets
// the same noise.
constexpr juce::int64 ditherSeed = 2057206300;

const juce::String diskFullText ("Writing the file failed - is the disk full?");

// Hands the framework's writer a stream that it may delete without closing the file: the file
// stays with the caller, who syncs it and reads its status once the writer has finished.
class BorrowedStream final : public juce::OutputStream
{
public:
    // Holds only a reference, so the target has to outlive every writer that uses this stream.
    explicit BorrowedStream (juce::FileOutputStream& target) : out (target) {}

    void flush() override {} // the owner flushes (and syncs) once, at the end
    bool setPosition (juce::int64 position) override { return out.setPosition (position); }
    juce::int64 getPosition() override { return out.getPosition(); }
    // The status is asked as well, so a failure the file stream has already recorded also fails
    // this write.
    bool write (const void* data, size_t bytes) override { return out.write (data, bytes) && out.getStatus().wasOk(); }
    bool writeRepeatedByte (juce::uint8 byte, size_t count) override { return out.writeRepeatedByte (byte, count); }

private:
    juce::FileOutputStream& out;
};

// The array compares keys without regard to case, so keys that differ only in case end up as one
// entry. The order of the pairs follows the map and is not defined.
juce::StringPairArray toPairs (const std::unordered_map<juce::String, juce::String>& values)
{
    juce::StringPairArray pairs;
    for (const auto& [key, value] : values)
        pairs.set (key, value);
    return pairs;
}

// The rate as the framework prints a number, without a fraction when there is none: 48000, 44100.5.
juce::String rateText (double rate)
{
    // The finite and size tests come with the whole-number test because casting a NaN, an infinity
    // or a value beyond the 64-bit range to an integer is undefined.
    if (std::isfinite (rate) && rate == std::floor (rate) && std::abs (rate) < 1.0e15)
        return juce::String ((juce::int64) rate);
    return juce::String (rate);
}

// Everything that differs between the framework's formats. The defaults matter, as callers set
// only what they need: FLAC relies on integerSamples being true and Ogg on dither being false.
struct WriterChoice
{
    // A reference, so the caller's format object has to live until writeThroughFramework returns.
    juce::AudioFormat& format;
    int bits = 24;
    bool integerSamples = true; // we scale and round to the bit depth ourselves
    bool dither = false;
    int quality = 0;
    juce::StringPairArray metadata;
    // The start of the error sentence. It ends in "at " because the rate and " Hz." are appended
    // to it.
    juce::String noWriterText;
};

// The framework's Random, inlined: the same numbers from the same seed, without a call for each.
struct DitherNoise
{
    juce::uint64 seed;

    float next() noexcept
    {
        // A linear congruential step on 48 bits of state. The mask keeps the state in range, and
        // the shift below drops the 16 low bits, leaving 32 for the result.
        seed = (seed * 0x5deece66dULL + 11) & 0xffffffffffffULL;
        const auto bits = (juce::uint32) (int) (seed >> 16);
        const float r = (float) bits / ((float) std::numeric_limits<juce::uint32>::max() + 1.0f);
        // The largest values round up to 2^32 when converted to float: 0xffffffff divided by 2^32
        // gives exactly 1. Replacing that keeps the result below 1.
        return r == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : r;
    }
};

// Scales float samples to left-justified integers of the bit depth, rounding to the nearest step
// and clipping to the range; a sample that is not a number becomes silence. The rounding is
// the processor's own instruction: the clipped values can never set errno.
__attribute__ ((optimize ("no-math-errno"))) void toIntegers (const float* source, int* dest, int n, int bits)
{
    // At 16 bits scale is 32768, the range is -32768 to 32767 and shift is 16. A sample of 0.5
    // becomes 16384 and is stored as 0x40000000; a sample of 1.0 scales to 32768, is clipped to
    // 32767 and is stored as 0x7fff0000.
    const float scale = (float) (1 << (bits - 1));
    const float hi = scale - 1.0f;
    const float lo = -scale;
    const int shift = 32 - bits;
    for (int i = 0; i < n; ++i)
    {
        // The negated comparison below is also true for NaN, which then fails v <= lo and becomes
        // 0. Written as a plain v <= lo, the first test would let NaN through to the rounding.
        float v = source[i] * scale;
        if (! (v > lo))
            v = v <= lo ? lo : 0.0f;
        else if (v > hi)
            v = hi;
        // The shift is done unsigned so that negative values keep their bit pattern: -1 at 16 bits
        // becomes 0xffff0000.
        dest[i] = (int) ((juce::uint32) (int) std::lrintf (v) << shift);
    }
}

// The buffers hold two channels, so the source must have one or two; writeAudioFile checks this
// before it calls a format's function. A return in the middle of the loop leaves a partial file to
// the caller.
juce::String writeThroughFramework (const BlockSource& source, const juce::File& file, const WriterChoice& choice,
                                    const ExportProgress& progress)
{
    // Declared before the writer and so destroyed after it: on an early return the writer can
    // still finish its headers through an open file.
    juce::FileOutputStream out (file, writerBlock);
    // The framework opens an existing file for appending, so going back to the start and
    // truncating is what makes this a replacement.
    if (out.failedToOpen() || ! out.setPosition (0) || out.truncate().failed())
        return "The file could not be created there: " + file.getParentDirectory().getFullPathName();

    // Held by a smart pointer until the writer exists: the framework takes the stream over only
    // when it returns a writer, so on a null result it is freed here.
    auto borrowed = std::make_unique<BorrowedStream> (out);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        choice.format.createWriterFor (borrowed.get(), source.sampleRate, (unsigned int) source.numChannels,
                                       choice.bits, choice.metadata, choice.quality));
    if (writer == nullptr)
        return choice.noWriterText + rateText (source.sampleRate) + " Hz.";
    borrowed.release(); // the writer owns it now

    const int channels = source.numChannels;
    std::vector<float> samples ((size_t) (2 * writerBlock), 0.0f);
    // Left empty when the writer takes floats. The pointer set-up below then adds 0 rather than a
    // block, to stay inside the empty vector.
    std::vector<int> integers (choice.integerSamples ? (size_t) (2 * writerBlock) : 0, 0);
    std::array<float*, 2> floatChannels { samples.data(), samples.data() + writerBlock };
    // The third pointer ends the list, as the framework's write takes a null-terminated array of
    // channels. For mono the second block simply stays zero.
    std::array<const int*, 3> intChannels { integers.data(), integers.data() + (integers.empty() ? 0 : writerBlock),
                                            nullptr };
    DitherNoise random { (juce::uint64) ditherSeed };
    // One step at 16 bits, the only depth for which dither is switched on.
    constexpr float ditherStep = 1.0f / 32768.0f;

    for (juce::int64 position = 0; position < source.length; position += writerBlock)
    {
        // The last block may be shorter: 40000 frames are written as 16384, 16384 and 7232.
        const int n = (int) std::min<juce::int64> (writerBlock, source.length - position);
        if (! source.read (position, n, floatChannels.data()))
            return sourceUnreadableText();

        if (choice.dither)
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                {
                    // Two named draws fix their order, which a single expression would leave open.
                    // Their difference has a triangular distribution between -1 and 1 step. A
                    // block's first channel draws all its numbers before the second, so changing
                    // writerBlock changes the noise in stereo files.
                    const float a = random.next();
                    const float b = random.next();
                    floatChannels[(size_t) c][i] += (a - b) * ditherStep;
                }

        bool written;
        if (choice.integerSamples)
        {
            for (int c = 0; c < channels; ++c)
                toIntegers (floatChannels[(size_t) c], const_cast<int*> (intChannels[(size_t) c]), n, choice.bits);
            written = writer->write (intChannels.data(), n);
        }
        else
            written = writer->writeFromFloatArrays (floatChannels.data(), channels, n);
        // The file's own status is checked beside the writer's answer, so a failure noticed by
        // only one of them still ends the save.
        if (! written || out.getStatus().failed())
            return diskFullText;

        // Reported after the block is written, so the last call gives exactly 1. A stop on that
        // last call still counts as a cancel, because the file is not completed yet.
        if (progress && ! progress ((double) (position + n) / (double) source.length))
            return savingCancelledText();
    }

    writer.reset(); // completes the file (headers, last frames)
    out.flush();    // and syncs it to the disk
    // Neither the writer's destruction nor the flush returns a result, so a failure in the headers
    // or the last buffered bytes shows only here.
    if (out.getStatus().failed())
        return diskFullText;
    return {};
}

// The render adapter: one continuous stream from the range start, with the latency rendered
// first and dropped. Copies of the function share the renderer and the primed flag.
struct RenderStream
{
    std::shared_ptr<MixRenderer> renderer;
    // Behind a pointer because the call operator is const and std::function copies the object:
    // every copy has to see that the latency is already rendered.
    std::shared_ptr<bool> primed;
    // Borrowed: the tape has to outlive the source that holds this function.
    const TapeState* tape = nullptr;
    MixRenderer::Scope scope = MixRenderer::take;
    int trackId = 0;
    int latency = 0;
    juce::int64 rangeStart = 0;

    bool operator() (juce::int64 start, int n, float* const* channels) const
    {
        // Runs on the first call only. With a latency of 5000 it renders 4096 and then 904 frames
        // into scratch buffers, which are thrown away.
        if (! *primed)
        {
            std::vector<float> left (renderBlock), right (renderBlock);
            for (int done = 0; done < latency; done += renderBlock)
                renderer->render (*tape, scope, trackId, rangeStart + done, std::min (renderBlock, latency - done),
                                  left.data(), right.data());
            *primed = true;
        }
        // Reading starts latency frames further on, since the output lags by that much. With a
        // range start of 48000 and a latency of 100, frames 48000 to 48099 were dropped, and
        // rendering at 48100 yields the sound of 48000. Calls have to come in order without gaps.
        for (int b = 0; b < n; b += renderBlock)
            renderer->render (*tape, scope, trackId, rangeStart + latency + start + b, std::min (n - b, renderBlock),
                              channels[0] + b, channels[1] + b);
        return true;
    }
};

} // namespace

// Takes the leading number of each label and keeps the nearest. Only a strictly smaller distance
// replaces the best, so the earlier label wins a tie: between 160 and 192, a request of 176 keeps
// 160.
int oggQualityIndexFor (int kbps)
{
    const auto labels = juce::OggVorbisAudioFormat().getQualityOptions();
    int best = 0;
    juce::int64 bestDistance = -1;
    for (int i = 0; i < labels.size(); ++i)
    {
        // Widened to 64 bits so that the difference cannot overflow for extreme bit rates.
        const juce::int64 distance = std::abs ((juce::int64) labels[i].getIntValue() - (juce::int64) kbps);
        if (bestDistance < 0 || distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

juce::String writeAudioFile (const BlockSource& source, const juce::File& file, const SaveOptions& options,
                             const ExportProgress& progress)
{
    // These checks come before a file is opened, so a refused source leaves an existing file
    // untouched.
    if (source.length <= 0)
        return "There is nothing to write: no audio.";
    if (source.numChannels != 1 && source.numChannels != 2)
        return "Only mono and stereo can be written.";
    switch (options.format)
    {
    case mp3:
    case aac:
        return writeEncodedFile (source, file, options, progress);
    case ogg:
        return writeOggFile (source, file, options, progress);
    case flac16:
    case flac24:
        return writeFlacFile (source, file, options, progress);
    default:
        return writeWavFile (source, file, options, progress);
    }
}

juce::String writeWavFile (const BlockSource& source, const juce::File& file, const SaveOptions& options,
                           const ExportProgress& progress)
{
    juce::WavAudioFormat wav;
    // Any format other than the two integer ones is written as 32-bit float, which skips
    // toIntegers: those samples are neither rounded nor clipped there.
    const int bits = options.format == wav16 ? 16 : (options.format == wav24 ? 24 : 32);
    const WriterChoice choice { .format = wav,
                                .bits = bits,
                                .integerSamples = bits != 32,
                                .dither = bits == 16 && options.dither,
                                .metadata = toPairs (wavMetadata (options.tags)),
                                .noWriterText = "A WAV file could not be written at " };
    return writeThroughFramework (source, file, choice, progress);
}

juce::String writeOggFile (const BlockSource& source, const juce::File& file, const SaveOptions& options,
                           const ExportProgress& progress)
{
    juce::OggVorbisAudioFormat vorbis;
    const WriterChoice choice { .format = vorbis,
                                .bits = 32,
                                .integerSamples = false,
                                .quality = oggQualityIndexFor (options.kbps),
                                .metadata = toPairs (oggMetadata (options.tags)),
                                .noWriterText = "An Ogg file could not be written at " };
    return writeThroughFramework (source, file, choice, progress);
}

juce::String writeFlacFile (const BlockSource& source, const juce::File& file, const SaveOptions& options,
                            const ExportProgress& progress)
{
    juce::FlacAudioFormat flac;
    const int bits = options.format == flac16 ? 16 : 24;
    // The tags go in afterwards, with our own FLAC tag writer.
    const WriterChoice choice { .format = flac,
                                .bits = bits,
                                .dither = bits == 16 && options.dither,
                                .quality = 5, // the framework's "5 (Default)" compression level
                                .metadata = {},
                                .noWriterText = "A FLAC file could not be written at " };
    return writeThroughFramework (source, file, choice, progress);
}

// The name depends on the target alone, so later steps can work it out again instead of passing it
// along. Targets saved together must differ, or they would share a side file. Keeping the
// extension separates Song.wav from Song.mp3.
juce::File exportSideFile (const juce::File& target)
{
    return target.getSiblingFile (target.getFileNameWithoutExtension() + ".spoolbox-part" + target.getFileExtension());
}

double renderRateFor (const TapeState& tape, MixRenderer::Scope scope)
{
    if (scope == MixRenderer::take && ! tape.tracks.empty() && tape.tracks[0].firstClip.take != nullptr)
        return tape.tracks[0].firstClip.take->sampleRate;
    return tape.rate;
}

namespace
{
// Renders and writes one file with its tags to the target's side name; on a failure the side
// file is removed.
juce::String writeMixSide (const TapeState& tape, const MixPart& part, const ExportProgress& progress)
{
    auto renderer = std::make_shared<MixRenderer>();
    renderer->prepare (renderRateFor (tape, part.scope), renderBlock);
    // Only the mix scope drops a latency; the others start directly at the range start.
    const int latency = part.scope == MixRenderer::mix ? renderer->latency() : 0;

    BlockSource source;
    source.sampleRate = renderer->getSampleRate();
    source.numChannels = 2;
    source.length = part.range.getEnd() - part.range.getStart();
    // The renderer and the flag are shared because the read function may be copied. The tape is
    // passed by address, which holds because the source is local to this call.
    source.read = RenderStream { renderer, std::make_shared<bool> (false), &tape, part.scope, part.trackId,
                                 latency,  part.range.getStart() };
    // Checked before the folder is made, so an empty range leaves nothing behind on the disk.
    if (source.length <= 0)
        return "There is nothing to save: the take is empty.";

    const auto folder = part.target.getParentDirectory();
    if (folder.createDirectory().failed())
        return "The folder could not be made: " + folder.getFullPathName();

    const auto side = exportSideFile (part.target);
    // Clears away a side file left by an earlier, interrupted save.
    side.deleteFile();
    const auto written = writeAudioFile (source, side, part.options, progress);
    if (written.isNotEmpty())
    {
        side.deleteFile();
        return written;
    }

    // A file without its tags is still a good file: a tag failure is not the save's failure.
    const auto& options = part.options;
    // WAV and Ogg received their tags as writer metadata. These formats are tagged once the file
    // is complete and closed, and before it is moved.
    if (options.format == mp3)
        writeId3 (side, options.tags);
    else if (options.format == flac16 || options.format == flac24)
        writeFlacTags (side, options.tags);
    else if (options.format == aac)
        writeMp4Tags (side, options.tags);
    return {};
}

juce::String notPlacedText (const juce::File& target)
{
    return "The file could not be put in place - is it open in another program? " + target.getFullPathName();
}
} // namespace

juce::String saveMix (const TapeState& tape, MixRenderer::Scope scope, int trackId, juce::Range<juce::int64> range,
                      const juce::File& target, const SaveOptions& options, const ExportProgress& progress)
{
    const MixPart part { scope, trackId, range, target, options };
    if (auto error = writeMixSide (tape, part, progress); error.isNotEmpty())
        return error;
    const auto side = exportSideFile (target);
    if (! moveFileOver (side, target))
    {
        side.deleteFile();
        return notPlacedText (target);
    }
    return {};
}

juce::String saveMixes (const TapeState& tape, const std::vector<MixPart>& parts, const ExportProgress& progress)
{
    // Removes the side files from index from onwards; deleting one that was not written yet does
    // nothing.
    const auto removeSides = [&parts] (size_t from)
    {
        for (size_t k = from; k < parts.size(); ++k)
            exportSideFile (parts[k].target).deleteFile();
    };

    const auto count = (double) std::max<size_t> (1, parts.size());
    for (size_t k = 0; k < parts.size(); ++k)
    {
        // Maps a part's own fraction onto the whole: with four parts, the second one at 0.5
        // reports (1 + 0.5) / 4 = 0.375. An empty callback counts as "go on".
        const auto error = writeMixSide (
            tape, parts[k], [&] (double x) { return progress ? progress (((double) k + x) / count) : true; });
        if (error.isEmpty())
            continue;
        removeSides (0);
        // A cancel is recognised by its text and passed on unchanged, without a file name in
        // front.
        if (error == savingCancelledText())
            return error;
        return parts[k].target.getFileName() + ": " + error + " No file was replaced.";
    }

    // Every file is written: only now do they take their targets' places.
    for (size_t k = 0; k < parts.size(); ++k)
    {
        if (moveFileOver (exportSideFile (parts[k].target), parts[k].target))
            continue;
        // Parts before k are already in place and no longer have a side file. Their targets stay
        // replaced, which the message tells the user.
        removeSides (k);
        auto text = notPlacedText (parts[k].target);
        if (k > 0)
            text << " The " << juce::String ((int) k) << (k == 1 ? " file" : " files") << " before it were saved.";
        return text;
    }
    return {};
}

} // namespace spoolbox
