#pragma once

#include "model/TapeModel.h"

#include <functional>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <map>

namespace spoolbox
{

class ProjectZipWriter;

// The project file: a whole tape in one ".spoolbox" ZIP archive holding "audio/1.wav" ...
// "audio/N.wav" (one 32-bit float WAV per distinct take, stored) and "tape.xml" (the tape as the
// XML text of a value tree, deflated). Both operations are single calls that run off the message
// thread; they return an empty text on success and one sentence for the user otherwise.
struct TapeFile
{
    // Takes the fraction done (0 to 1); returns false to stop. May be empty.
    using Progress = std::function<bool (double)>;
    // The archive entry name of a clip's audio.
    using AudioNames = std::function<juce::String (const Clip&)>;

    // Writes the tape to target through a side file beside it, which is synced and then moved over
    // the target; on any failure the target is left as it was and the side file is removed.
    static juce::String save (const TapeState& tape, const juce::File& target, const Progress& progress);
    static juce::String save (const TapeState::Ptr& tape, const juce::File& target, const Progress& progress);

    // Reads a project file into tape (pass a default TapeState). On failure tape holds whatever was
    // read so far, and the caller drops it.
    static juce::String open (const juce::File& file, TapeState& tape, const Progress& progress);

    // The document for a tape; a clip with a take gets an "audio" attribute from audioName when set.
    static juce::ValueTree writeXml (const TapeState& tape, const AudioNames& audioName);

    // Resets tape to its defaults and fills it from the document; the clips' takes stay empty.
    // Numbers are checked here: non-finite values take their defaults, values are clamped to what
    // the controls and the model allow, and track ids are made unique.
    static void readXml (const juce::ValueTree& root, TapeState& tape);

    // The format version (1 to 4) and root tag that writeXml uses for a tape.
    static int versionFor (const TapeState& tape);

    static juce::String writeTakeWav (const Take& take, const juce::File& file, const Progress& progress);

    // Writes the take as a 32-bit float WAV straight into a stored entry of the archive, in one pass.
    static juce::String writeTakeEntry (const Take& take, ProjectZipWriter& archive, const juce::String& name,
                                        juce::Time modified, const Progress& progress);

    // Null when the file is not a WAV file this program can hold (rate outside 8 to 768000 Hz, no
    // channels or too many). The stream form reads a stored archive entry in place.
    static Take::Ptr readTakeWav (const juce::File& file);
    static Take::Ptr readTakeWav (std::unique_ptr<juce::InputStream> stream);

    // The bytes a take read from the WAV file by readTakeWav would hold (its frames, bounded by
    // the file's size, x its channels, at most 2, x 4, + 1024: the rule of the size check of a
    // save); -1 when the file is not such a WAV.
    static juce::int64 takeWavMemory (const juce::File& file);
    static juce::int64 takeWavMemory (std::unique_ptr<juce::InputStream> stream);

    // What one open keeps while it loads the takes.
    struct OpenState
    {
        juce::ZipFile* archive = nullptr;
        juce::int64 archiveBytes = 0; // the size of the archive's file
        juce::File tempFolder;
        const Track* track = nullptr;             // the track being loaded, for the messages
        int references = 0;                       // "audio" attributes met so far
        std::map<juce::String, Take::Ptr> loaded; // entry name -> its take
        juce::int64 extractedBytes = 0;
        juce::int64 takeBytes = 0; // what the takes loaded so far hold, by takeWavMemory
    };

    // Loads the audio that element's "audio" attribute names into clip and normalises its edit list.
    static juce::String loadAudio (OpenState& state, const juce::ValueTree& element, Clip& clip);
    // Reads the take of an archive entry; the error's "%" stands for the track's label.
    static juce::String loadEntry (OpenState& state, int index, Take::Ptr& take);
};

// A fresh folder name in the system's temporary folder: "Spoolbox " + purpose + " " + a random
// 64-bit number in hexadecimal. The folder is not created.
juce::File makeTempFolder (const juce::String& purpose);

// What a project file may hold.
namespace projectLimits
{
constexpr juce::int64 maxTapeBytes = 4000000000;      // takes of one tape, by the size rule
constexpr juce::int64 maxXmlBytes = 64 * 1024 * 1024; // tape.xml, uncompressed
constexpr juce::int64 maxAudioBytes = 0xffffffffLL;   // audio extracted by one open
constexpr int maxTrackElements = maxTracks;
constexpr int maxClipElements = maxClips - 1; // every track's first clip aside
constexpr int maxReferences = maxClips;
constexpr int maxSegmentElements = 65536; // in the whole tape
constexpr int maxGainElements = 65536;    // in the whole tape
constexpr int maxElements = 200000;       // of any kind, text runs included
constexpr int maxAttributes = 600000;
constexpr int maxDepth = 32;
constexpr double minRate = 8.0;
constexpr double maxRate = 768000.0;
constexpr int maxWavChannels = 64;
constexpr juce::int64 maxFramePosition = juce::int64 (1) << 42; // offsets, trims, fades, segments
constexpr juce::int64 maxEditedLength = juce::int64 (1) << 40;  // of a clip with audio
constexpr int maxTrackId = 1000000000;
} // namespace projectLimits

} // namespace spoolbox
