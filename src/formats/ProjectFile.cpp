#include "formats/ProjectFile.h"

#include "formats/ProjectArchive.h"
#include "formats/ProjectXmlScan.h"
#include "platform/FileReplace.h"
#include "platform/PrivateFolder.h"
#include "platform/RegularFile.h"

#include <random>
#include <set>

namespace spoolbox
{

namespace
{
namespace lim = projectLimits;

// Removes a temporary folder and all it holds when the operation ends, however it ends.
struct FolderRemover
{
    juce::File folder;
    ~FolderRemover() { folder.deleteRecursively (false); }
};

// A project is written as its name without extension + ".spoolbox-part", with no extension after.
juce::File projectSideFile (const juce::File& target)
{
    auto side = target.getSiblingFile (target.getFileNameWithoutExtension() + ".spoolbox-part");
    if (side == target) // a target that is itself named like a side file
        side = target.getSiblingFile (target.getFileName() + ".spoolbox-part");
    return side;
}

bool isKnownRoot (const juce::ValueTree& tree)
{
    for (const char* tag : { "SpoolboxTape", "SpoolboxTape2", "SpoolboxTape3", "SpoolboxTape4" })
        if (tree.hasType (tag))
            return true;
    return false;
}

juce::String trackLabel (const Track* track)
{
    return track != nullptr && track->name.isNotEmpty() ? track->name : juce::String ("a track");
}

enum class Copied
{
    ok,
    failed,
    tooBig
};

// Copies an archive entry into a file of our choosing, never more than budget bytes.
Copied copyEntry (juce::ZipFile& archive, int index, const juce::File& dest, juce::int64 budget, juce::int64& written)
{
    written = 0;
    std::unique_ptr<juce::InputStream> in (archive.createStreamForEntry (index));
    if (in == nullptr)
        return Copied::failed;
    dest.deleteFile();
    juce::FileOutputStream out (dest, 1 << 16);
    if (out.failedToOpen())
        return Copied::failed;

    juce::HeapBlock<char> buffer (1 << 16);
    for (;;)
    {
        const int n = in->read (buffer.get(), 1 << 16);
        if (n <= 0)
            break;
        written += n;
        if (written > budget)
            return Copied::tooBig;
        if (! out.write (buffer.get(), (size_t) n))
            return Copied::failed;
    }
    return out.getStatus().wasOk() ? Copied::ok : Copied::failed;
}

// The stream of an entry stored without compression whose size fits in the archive's bytes; null
// for a compressed entry, or one that claims more than the archive holds.
std::unique_ptr<juce::InputStream> openStoredEntry (juce::ZipFile& archive, int index, juce::int64 archiveBytes)
{
    std::unique_ptr<juce::InputStream> in (archive.createStreamForEntry (index));
    if (in == nullptr || dynamic_cast<juce::GZIPDecompressorInputStream*> (in.get()) != nullptr ||
        in->getTotalLength() > archiveBytes || in->getTotalLength() < 0)
        return {};
    return in;
}

// Reads an entry whole, up to limit bytes; false when it is longer or cannot be read.
bool readEntry (juce::ZipFile& archive, int index, juce::int64 limit, juce::MemoryBlock& data)
{
    std::unique_ptr<juce::InputStream> in (archive.createStreamForEntry (index));
    if (in == nullptr)
        return true; // an entry that cannot be opened reads as empty text
    juce::MemoryOutputStream out (data, false);
    juce::HeapBlock<char> buffer (1 << 16);
    for (;;)
    {
        const int n = in->read (buffer.get(), 1 << 16);
        if (n <= 0)
            break;
        if ((juce::int64) out.getDataSize() + n > limit)
            return false;
        out.write (buffer.get(), (size_t) n);
    }
    out.flush();
    data.setSize (out.getDataSize());
    return true;
}
} // namespace

juce::File makeTempFolder (const juce::String& purpose)
{
    std::random_device device;
    const auto value = ((juce::uint64) device() << 32) ^ (juce::uint64) device();
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("Spoolbox " + purpose + " " + juce::String::toHexString ((juce::int64) value));
}

// ---------------------------------------------------------------------------------------------
juce::String TapeFile::save (const TapeState::Ptr& tape, const juce::File& target, const Progress& progress)
{
    return save (tape != nullptr ? *tape : TapeState {}, target, progress);
}

juce::String TapeFile::save (const TapeState& tape, const juce::File& target, const Progress& progress)
{
    // Every distinct take once, in the order the clips meet them.
    std::vector<const Take*> takes;
    {
        std::set<const Take*> seen;
        juce::int64 bytes = 0;
        for (const auto& track : tape.tracks)
            for (int i = 0; i < track.clipCount(); ++i)
                if (const Take* take = track.clip (i).take.get(); take != nullptr && seen.insert (take).second)
                {
                    takes.push_back (take);
                    bytes += take->frames() * take->numChannels * 4 + 1024;
                }
        if (bytes > lim::maxTapeBytes)
            return "The tape is too big for one file (its takes come to " +
                   juce::File::descriptionOfSizeInBytes (bytes) +
                   "; a tape file holds 4 GB). Save the tracks as stems instead.";
    }

    std::map<const Take*, juce::String> names;
    for (size_t i = 0; i < takes.size(); ++i)
        names[takes[i]] = "audio/" + juce::String ((int) i + 1) + ".wav";

    const auto text = writeXml (tape, [&names] (const Clip& c) { return names[c.take.get()]; }).toXmlString();
    const juce::MemoryBlock xml (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto now = juce::Time::getCurrentTime();

    const auto folder = target.getParentDirectory();
    if (! folder.createDirectory())
        return "The folder could not be made: " + folder.getFullPathName();

    const auto side = projectSideFile (target);
    side.deleteFile();
    auto out = std::make_unique<juce::FileOutputStream> (side, 16384);
    if (out->failedToOpen() || ! out->setPosition (0) || out->truncate().failed())
    {
        out.reset();
        side.deleteFile();
        return "The tape could not be saved there: " + folder.getFullPathName();
    }

    // Each take goes straight from its blocks into its stored entry. Writing reports the first
    // half of the progress; the flush to the disk takes the rest.
    ProjectZipWriter archive (*out);
    const double total = std::max<double> (1.0, (double) takes.size());
    for (size_t i = 0; i < takes.size(); ++i)
    {
        const auto count = (double) i;
        const auto error = writeTakeEntry (*takes[i], archive, names[takes[i]], now,
                                           [&progress, count, total] (double f)
                                           { return progress ? progress ((count + f) / total * 0.5) : true; });
        if (error.isNotEmpty())
        {
            out->flush();
            out.reset();
            side.deleteFile();
            return error;
        }
    }
    if (! archive.addDeflated ("tape.xml", xml, 9, now) || ! archive.finish())
    {
        out->flush();
        out.reset();
        side.deleteFile();
        return "Writing the tape failed - is the disk full?";
    }

    out->flush(); // also syncs the file to the disk
    if (out->getStatus().failed())
    {
        const auto reason = out->getStatus().getErrorMessage();
        out.reset();
        side.deleteFile();
        return "Writing the tape failed: " + reason;
    }
    out.reset();
    if (progress)
        progress (1.0);

    if (! moveFileOver (side, target))
    {
        side.deleteFile();
        return "The tape could not be put in place - is it open in another program? " + target.getFullPathName();
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
juce::String TapeFile::open (const juce::File& file, TapeState& tape, const Progress& progress)
{
    const auto fileName = file.getFileName();
    const juce::String notATape = fileName + " is not a Spoolbox tape.";
    const juce::String unreadable = fileName + " could not be read.";

    // A pipe would block the open for ever: only a regular file we may read is opened.
    if (const auto kind = checkOutsideFile (file); kind != FileKind::readable)
        return kind == FileKind::missing ? notATape : refusalFor (kind, fileName);
    if (! hasCompactDirectory (file))
        return notATape;
    juce::ZipFile archive (file);
    const int xmlIndex = archive.getIndexOfFileName ("tape.xml");
    if (xmlIndex < 0)
        return notATape;

    // Nothing is ever extracted under a name from the archive, but an archive that holds links or
    // names that climb out of their folder was not made by us.
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto* entry = archive.getEntry (i);
        if (entry->isSymbolicLink)
            return "The tape contains a link instead of a file.";
        if (! isSafeEntryName (entry->filename))
            return "The tape holds a file with an unsafe name.";
    }

    juce::ValueTree root;
    {
        const juce::String tooLarge = fileName + " could not be read: its tape description is larger than 64 MB.";
        if (archive.getEntry (xmlIndex)->uncompressedSize > lim::maxXmlBytes)
            return tooLarge;
        juce::MemoryBlock bytes;
        if (! readEntry (archive, xmlIndex, lim::maxXmlBytes, bytes))
            return tooLarge;
        const auto text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
        bytes.reset();

        // Count what the parser would build before letting it build anything.
        const auto counts = countXml (text.toRawUTF8(), text.getNumBytesAsUTF8(), lim::maxElements, lim::maxAttributes);
        if (counts.declarations || counts.malformed || counts.depth > lim::maxDepth)
            return unreadable;
        if (counts.tracks > lim::maxTrackElements)
            return "This tape has too many tracks.";
        if (counts.clips > lim::maxClipElements)
            return "This tape has too many clips.";
        if (counts.segments > lim::maxSegmentElements || counts.gains > lim::maxGainElements)
            return "This tape has too many edits.";
        if (counts.elements > lim::maxElements || counts.attributes > lim::maxAttributes)
            return unreadable;

        const auto xml = juce::parseXML (text);
        if (xml == nullptr)
            return unreadable;
        root = juce::ValueTree::fromXml (*xml);
    }
    if (! isKnownRoot (root))
        return unreadable;

    readXml (root, tape);

    const auto temp = makeTempFolder ("open");
    createPrivateFolder (temp); // a failure shows up as missing audio
    const FolderRemover remover { temp };

    if ((int) tape.tracks.size() > maxTracks)
        return "This tape has too many tracks.";

    OpenState state;
    state.archive = &archive;
    state.archiveBytes = file.getSize();
    state.tempFolder = temp;

    size_t k = 0;
    const auto trackCount = (double) tape.tracks.size();
    for (const auto& element : root)
    {
        if (! element.hasType ("Track"))
            continue;
        Track& track = tape.tracks[k++];
        state.track = &track;

        auto error = loadAudio (state, element, track.firstClip);
        size_t further = 0;
        for (const auto& child : element)
        {
            if (error.isNotEmpty())
                break;
            if (child.hasType ("Clip"))
                error = loadAudio (state, child, track.furtherClips[further++]);
        }
        if (error.isNotEmpty())
            return error;

        if (track.firstClip.take != nullptr)
        {
            for (const auto& clip : track.furtherClips)
                if (clip.take == nullptr)
                    return "A clip is missing its audio.";
        }
        else if (! track.furtherClips.empty())
        {
            return "The tape has a clip without its primary audio.";
        }

        if (progress && ! progress ((double) k / trackCount))
            return "Opening was cancelled.";
    }
    return {};
}

juce::String TapeFile::loadAudio (OpenState& state, const juce::ValueTree& element, Clip& clip)
{
    const auto name = element.getProperty ("audio").toString();
    if (name.isEmpty())
        return {};

    if (++state.references > lim::maxReferences)
        return "This tape has too many clips.";

    if (! name.startsWith ("audio/") || name.contains ("..") || name.containsChar ('\\') || name.containsChar (':'))
        return "The tape contains an invalid audio path.";

    const auto label = trackLabel (state.track);
    if (auto found = state.loaded.find (name); found != state.loaded.end())
    {
        clip.take = found->second;
    }
    else
    {
        const int index = state.archive != nullptr ? state.archive->getIndexOfFileName (name) : -1;
        if (index < 0 || state.archive->getEntry (index)->isSymbolicLink)
            return "Audio is missing from " + label + ".";

        Take::Ptr take;
        if (auto error = loadEntry (state, index, take); error.isNotEmpty())
            return error.replace ("%", label);
        state.loaded[name] = take;
        clip.take = std::move (take);
    }

    clip.edit.normalise();
    if (clip.edit.length() > lim::maxEditedLength)
        return "The edits of " + label + " could not be read.";
    return {};
}

juce::String TapeFile::loadEntry (OpenState& state, int index, Take::Ptr& take)
{
    const juce::String tooBig = "The audio of % is too big for a tape file.";

    // A stored entry no longer than the archive itself is read where it lies; others are
    // extracted under a name of our own, never the entry's, and read from there.
    auto entry = openStoredEntry (*state.archive, index, state.archiveBytes);
    const auto dest = state.tempFolder.getChildFile (juce::String ((int) state.loaded.size() + 1) + ".wav");
    juce::int64 written = 0;
    if (entry != nullptr)
    {
        written = entry->getTotalLength();
        if (written > lim::maxAudioBytes - state.extractedBytes)
            return tooBig;
    }
    else
    {
        const auto copied = copyEntry (*state.archive, index, dest, lim::maxAudioBytes - state.extractedBytes, written);
        if (copied != Copied::ok)
        {
            dest.deleteFile();
            return copied == Copied::tooBig ? tooBig : juce::String ("Audio is missing from %.");
        }
    }
    state.extractedBytes += written;
    const FolderRemover extracted { dest }; // the take holds the audio once read

    const auto openAudio = [&] {
        return entry != nullptr ? openStoredEntry (*state.archive, index, state.archiveBytes)
                                : dest.createInputStream();
    };
    // 8- and 16-bit samples widen to floats in the take: count what the take will hold,
    // before it is made, against what a tape may hold.
    const auto memory = takeWavMemory (openAudio());
    if (memory > lim::maxTapeBytes - state.takeBytes)
        return tooBig;
    state.takeBytes += std::max<juce::int64> (0, memory);

    take = readTakeWav (openAudio());
    return take != nullptr ? juce::String() : juce::String ("The audio of % could not be read.");
}

} // namespace spoolbox
