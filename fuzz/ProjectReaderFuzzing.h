#pragma once

// What the project reader fuzzer runs on each input; the seed corpus is replayed through it by a test.

#include "formats/ProjectFile.h"

#include <cmath>

namespace spoolbox::fuzzing
{

// Whether what the reader made of a file keeps its promises: a refusal is one sentence, and a
// tape it opened stays within what the program can hold.
inline bool projectReadIsSound (const juce::String& result, const TapeState& tape)
{
    if (result.isNotEmpty())
        return result.endsWithChar ('.');
    if ((int) tape.tracks.size() > maxTracks || tape.clipCount() > maxClips)
        return false;
    if (! (tape.rate >= projectLimits::minRate && tape.rate <= projectLimits::maxRate))
        return false;
    for (const auto& track : tape.tracks)
        for (int i = 0; i < track.clipCount(); ++i)
        {
            const auto& take = track.clip (i).take;
            if (take == nullptr ||
                ! (take->sampleRate >= projectLimits::minRate && take->sampleRate <= projectLimits::maxRate))
                return false;
            const auto& e = track.clip (i).edit;
            if (e.trimIn < 0 || e.trimIn > e.trimOut || e.trimOut > e.length() || ! std::isfinite (e.gain))
                return false;
        }
    return true;
}

// Writes the bytes to file and opens it as a tape.
inline juce::String openProjectFromBytes (const juce::File& file, const juce::uint8* data, size_t size, TapeState& tape)
{
    if (! file.replaceWithData (data, size))
        return "The input could not be written.";
    return TapeFile::open (file, tape, {});
}

} // namespace spoolbox::fuzzing
