// Converting one file of a batch: probe, write under a side name, tags, read
// back, final name.

#include "batch/Conversion.h"
#include "formats/AudioExport.h"
#include "formats/FlacTags.h"
#include "formats/Id3.h"
#include "formats/Mp4Tags.h"
#include "formats/TagReading.h"
#include "platform/FileReplace.h"

#include <set>

namespace spoolbox::batch
{

namespace
{
constexpr int blockFrames = 16384;
// The mixdown's scratch holds at most this many samples, however many channels
// a file claims.
constexpr int scratchSamples = blockFrames * 8;
// Bounds the search for a final name when other programs keep taking the names tried.
constexpr int renameTries = 1000;

Outcome failure (const juce::String& error)
{
    Outcome outcome;
    outcome.error = error;
    return outcome;
}

// Mixes the reader's channels to stereo by the downmix gains, in pieces that
// fit the scratch.
class StereoMixer
{
public:
    // The scratch budget is 131072 samples. Six channels would allow 21845 frames, capped to
    // 16384; sixteen channels get pieces of 8192. The reader is held by reference and must outlive
    // the mixer.
    StereoMixer (juce::AudioFormatReader& r, Downmix mix)
        : reader (r), downmix (std::move (mix)), channels ((int) r.numChannels),
          pieceFrames (juce::jlimit (1, blockFrames, scratchSamples / std::max (1, channels))),
          scratch (channels, pieceFrames)
    {
    }

    bool read (juce::int64 start, int n, float* const* out)
    {
        // The channels are added on top of each other below, so both outputs have to start at
        // silence.
        juce::FloatVectorOperations::clear (out[0], n);
        juce::FloatVectorOperations::clear (out[1], n);
        for (int done = 0; done < n;)
        {
            const int piece = std::min (pieceFrames, n - done);
            // On failure the output holds only the pieces mixed so far and must not be used.
            if (! reader.read (scratch.getArrayOfWritePointers(), channels, start + done, piece))
                return false;
            for (int c = 0; c < channels; ++c)
            {
                // Indexed by source channel without a check, so the downmix must hold a gain pair
                // for each channel of the reader.
                const auto [left, right] = downmix.gains[(size_t) c];
                const float* in = scratch.getReadPointer (c);
                if (left != 0.0f)
                    juce::FloatVectorOperations::addWithMultiply (out[0] + done, in, left, piece);
                if (right != 0.0f)
                    juce::FloatVectorOperations::addWithMultiply (out[1] + done, in, right, piece);
            }
            done += piece;
        }
        return true;
    }

private:
    juce::AudioFormatReader& reader;
    const Downmix downmix;
    // Declared in the order they are needed: channels sets pieceFrames, and both size the scratch.
    const int channels, pieceFrames;
    juce::AudioBuffer<float> scratch;
};

// Writes the tags into the finished side file for MP3, AAC and FLAC; for the other formats it only
// reports, as their tags went in with the save options. A tag failure becomes a note and does not
// fail the conversion.
juce::StringArray tagNotes (const juce::File& side, const SongTags& tags, int format)
{
    juce::StringArray notes;
    if (tags.isEmpty())
        return notes;

    juce::String error;
    const bool taggedAfterwards = format == mp3 || format == aac || format == flac16 || format == flac24;
    if (format == mp3)
        error = writeId3 (side, tags);
    else if (format == aac)
        error = writeMp4Tags (side, tags);
    else if (format == flac16 || format == flac24)
        error = writeFlacTags (side, tags);

    // Recognised by its opening words, so this text must stay in step with the messages of the tag
    // writers.
    if (error.startsWith ("The tags were written without"))
        notes.add (error); // kept, but for what the format cannot hold
    else if (error.isNotEmpty())
        notes.add ("Tags not kept: " + error);
    else if (taggedAfterwards)
        notes.add (tags.cover.isEmpty() ? "Tags kept" : "Tags and cover kept");
    else
    {
        notes.add ("Tags kept");
        const juce::String container = format == ogg ? "OGG" : "WAV";
        if (! tags.cover.isEmpty())
            notes.add ("the cover is not kept (Spoolbox's " + container + " files hold no picture)");
        if (tags.albumArtist.isNotEmpty())
            notes.add ("album artist not kept");
    }
    return notes;
}

// The first failed check of the written file, or an empty text.
juce::String checkWritten (juce::AudioFormatManager& formats, const juce::File& side, int channels,
                           const SourceInfo& info, int format)
{
    // Runs after tagging, so it also catches a file that the tag writer left unreadable.
    std::unique_ptr<juce::AudioFormatReader> back (formats.createReaderFor (side));
    if (back == nullptr)
        return "The converted file could not be read back.";
    if ((int) back->numChannels != channels)
        return "The converted file has the wrong number of channels.";
    if (std::llround (back->sampleRate) != outputSampleRate (info.sampleRate, format))
        return "The converted file has the wrong sample rate.";
    // MP3, OGG and AAC work in fixed blocks with padding, so their frame count may differ from the
    // source's and is not compared.
    const bool exactLength = format != mp3 && format != ogg && format != aac;
    if (exactLength && back->lengthInSamples != info.length)
        return "The converted file is not as long as the original.";
    return {};
}
} // namespace

Outcome convertFile (const juce::File& source, const Settings& settings, const TakenTest& taken,
                     const Progress& progress)
{
    juce::AudioFormatManager formats;
    registerBatchFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader;
    SourceInfo info;
    // The path is judged before it is opened, because opening a pipe could block. For a refused
    // path the probe supplies the error text.
    if (sourceRefusal (source).isEmpty())
    {
        reader.reset (formats.createReaderFor (source));
        info = probeReader (source, reader.get());
    }
    else
        info = probeSource (source);
    // Beyond this point the reader is used without a null test, so an ok probe has to mean that it
    // is open.
    if (! info.ok)
        return failure (info.error);

    const bool mixDown = info.needsMixdown;
    // Refused before the destination is touched, so a file left out creates no folder.
    if (mixDown && ! settings.mixDownToStereo)
        return failure ("It has " + juce::String (info.channels) +
                        " channels. Turn on MIX DOWN TO STEREO to mix it to stereo; "
                        "otherwise it is left out.");

    const auto& folder = settings.destination;
    if (folder.existsAsFile())
        return failure ("The destination is a file, not a folder: " + folder.getFullPathName());
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return failure ("The destination folder could not be made: " + folder.getFullPathName());

    const int format = settings.format;
    const auto extension = extensionFor (format);
    const auto base = source.getFileNameWithoutExtension();
    // Names that turned out to be there when the file was to be given them.
    std::set<juce::String> foundTaken;
    const TakenTest takenOrFound = [&] (const juce::File& f)
    { return foundTaken.count (f.getFullPathName()) > 0 || (taken && taken (f)); };
    // Only a candidate: another program may take the name while the conversion runs, which the
    // rename loop at the end deals with.
    auto target = freeOutputName (folder, base, extension, takenOrFound);

    juce::File side;
    // The side file sits in the destination folder, so the final rename stays within one folder,
    // and it keeps the extension, by which JUCE picks the reader for the check. The link test
    // catches a dangling link, for which exists() is false.
    do
        side = folder.getChildFile (base + ".spoolbox-part-" + randomHexDigits() + extension);
    while (side.exists() || side.isSymbolicLink());

    SaveOptions options;
    options.format = format;
    options.kbps = settings.kbps;
    options.tags = readTags (source, reader->metadataValues);
    // Dither is for samples that may not fit 16 bits exactly. A 16-bit integer, lossless stereo
    // source goes without it; a 24-bit one or a mixdown gets it.
    options.dither = info.lossy || info.isFloat || info.bitsPerSample > 16 || mixDown;

    BlockSource blocks;
    blocks.sampleRate = info.sampleRate;
    blocks.numChannels = mixDown ? 2 : info.channels;
    blocks.length = info.length;
    // Shared because the read callback is a std::function, which must be copyable.
    std::shared_ptr<StereoMixer> mixer;
    if (mixDown)
        mixer = std::make_shared<StereoMixer> (*reader, stereoDownmix (info.channels, info.channelMask));
    auto* const r = reader.get();
    // Holds a bare pointer to the reader, so the callback must not be called once the reader is
    // closed.
    blocks.read = [r, mixer, channels = info.channels] (juce::int64 start, int n, float* const* out)
    {
        if (mixer != nullptr)
            return mixer->read (start, n, out);
        return r->read (out, channels, start, n);
    };

    const auto written = writeAudioFile (blocks, side, options, progress);
    // The callback lets go of the mixer first, then the mixer goes, and the reader they both refer
    // to goes last. This closes the source before any result is handled.
    blocks.read = nullptr;
    mixer.reset();
    reader.reset();
    if (written.isNotEmpty())
    {
        side.deleteFile();
        // The writer reports a stop by the progress callback as a particular text; the outcome
        // turns it into a flag, so callers need not compare messages.
        if (written == savingCancelledText())
        {
            auto outcome = failure ("Cancelled.");
            outcome.cancelled = true;
            return outcome;
        }
        return failure (written);
    }

    juce::StringArray notes;
    if (mixDown)
        notes.add (juce::String (info.channels) + " channels (" +
                   stereoDownmix (info.channels, info.channelMask).layoutName + ") mixed down to stereo");
    if (const auto note = resampleNote (info.sampleRate, format); note.isNotEmpty())
        notes.add (note);
    notes.addArray (tagNotes (side, options.tags, format));

    // The side file gets its final name only after passing, so a file that fails is never seen
    // under that name.
    if (const auto problem = checkWritten (formats, side, blocks.numChannels, info, format); problem.isNotEmpty())
    {
        side.deleteFile();
        return failure (problem);
    }

    for (int attempt = 0; attempt < renameTries; ++attempt)
    {
        // Empty means renamed, "exists" means the name was taken meanwhile, and other texts are
        // final errors. If "song.mp3" has appeared since, the next try may be "song (2).mp3".
        const auto result = renameIntoPlace (side, target);
        if (result.isEmpty())
        {
            Outcome outcome;
            outcome.output = target;
            outcome.notes = notes.joinIntoString ("; ");
            return outcome;
        }
        if (result != "exists")
        {
            side.deleteFile();
            return failure (result);
        }
        // Remembered so that the search can't offer the same name again, even if its own existence
        // test misses what the rename ran into.
        foundTaken.insert (target.getFullPathName());
        target = freeOutputName (folder, base, extension, takenOrFound);
    }
    side.deleteFile();
    return failure ("No free name could be found for the converted file.");
}

} // namespace spoolbox::batch
