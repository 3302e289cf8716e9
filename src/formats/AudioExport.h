#pragma once

#include "engine/MixRenderer.h"
#include "formats/SaveFormat.h"
#include "model/TapeModel.h"

#include <functional>
#include <juce_audio_formats/juce_audio_formats.h>
#include <vector>

namespace spoolbox
{

// Told the fraction done (0 to 1) once per block; returns false to stop. May be empty.
using ExportProgress = std::function<bool (double)>;

// Writes the source into the file in the options' format: WAV, Ogg Vorbis and FLAC through the
// framework's writers, MP3 and AAC through the encoded-file writer. The file is truncated first;
// a failed or cancelled write leaves what it wrote for the caller to delete. Returns an empty
// text or one sentence for the user (savingCancelledText() when the progress callback said stop).
juce::String writeAudioFile (const BlockSource& source, const juce::File& file, const SaveOptions& options,
                             const ExportProgress& progress);

// The three framework writers behind writeAudioFile.
juce::String writeWavFile (const BlockSource& source, const juce::File& file, const SaveOptions& options,
                           const ExportProgress& progress);
juce::String writeOggFile (const BlockSource& source, const juce::File& file, const SaveOptions& options,
                           const ExportProgress& progress);
juce::String writeFlacFile (const BlockSource& source, const juce::File& file, const SaveOptions& options,
                            const ExportProgress& progress);

// The index of the framework's Ogg Vorbis quality option ("64 kbps" ... "500 kbps") nearest to
// the bit rate; the lower one on a tie.
int oggQualityIndexFor (int kbps);

// Where a sound file is written before it takes the target's place: Song.mp3 is written as
// Song.spoolbox-part.mp3 in the same folder.
juce::File exportSideFile (const juce::File& target);

// Renders the range (timeline frames, end exclusive; take frames for the take scope) of the tape
// through a renderer of its own and saves it, with its tags, into the target: written under the
// side name, then moved over the target in one step. Every file is stereo. The mix scope's
// latency is rendered first and dropped, so the file starts with the sound of the range start.
// Returns an empty text or one sentence for the user; after a failure or a cancel no side file
// is left and an existing target is as it was.
juce::String saveMix (const TapeState& tape, MixRenderer::Scope scope, int trackId, juce::Range<juce::int64> range,
                      const juce::File& target, const SaveOptions& options, const ExportProgress& progress);

// One file of a save of several files (a mix with its stems, an album).
struct MixPart
{
    MixRenderer::Scope scope = MixRenderer::mix;
    int trackId = 0;
    juce::Range<juce::int64> range;
    juce::File target;
    SaveOptions options;
};

// Saves several files as one: each is written to its side name first, and only when all are
// written are they moved over their targets. After a failure or a cancel every side file is
// removed and every target is as it was; a failure's message begins with the file's name.
// progress is told the fraction of the whole.
juce::String saveMixes (const TapeState& tape, const std::vector<MixPart>& parts, const ExportProgress& progress);

// The rate a save of the scope renders at: the take's own rate for the take scope when the first
// track's first clip holds a take, otherwise the tape's rate.
double renderRateFor (const TapeState& tape, MixRenderer::Scope scope);

} // namespace spoolbox
