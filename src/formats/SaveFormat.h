#pragma once

#include "formats/SongTags.h"

#include <functional>

namespace spoolbox
{

// The eight export formats; the value is what the settings file and SaveOptions hold.
enum SaveFormat : int
{
    wav16 = 0,
    wav24 = 1,
    wav32Float = 2,
    mp3 = 3,
    ogg = 4,
    aac = 5,
    flac16 = 6,
    flac24 = 7
};

struct SaveOptions
{
    int format = wav24;
    int kbps = 320;
    SongTags tags;
    bool dither = true;
};

// What every sound-file writer reads from: read(start, count, channels) fills count frames of
// every channel and returns false when the source failed. Called in order, at most 16384 frames.
struct BlockSource
{
    double sampleRate = 48000.0;
    int numChannels = 2;
    juce::int64 length = 0;
    std::function<bool (juce::int64, int, float* const*)> read;
};

} // namespace spoolbox
