#pragma once

#include "formats/SongTags.h"
#include "model/BlockSource.h"

#include <cmath>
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

// The file-name extension of a format, with its dot: ".wav", ".mp3", ".ogg", ".m4a", ".flac".
// Any value outside the eight is written as a 32-bit float WAV.
juce::String extensionFor (int format);

// The format as the SAVE menu shows it: "WAV 24-bit", "MP3 320 kbps"...; empty for unknown values.
juce::String describeSaveOptions (const SaveOptions& options);

// False for the formats whose encoder picks its own rate (MP3 and AAC), true for every other.
bool keepsSampleRate (int format);

// The rate at which an MP3 or AAC file is written for a source rate: 44100 and 48000 stay, 32000 stays for MP3,
// multiples of 11025 become 44100 and every other rate 48000.
inline int encoderSampleRate (double sourceRate, int format)
{
    if (! std::isfinite (sourceRate))
        return 48000;
    const auto rate = std::llround (sourceRate);
    if (rate == 44100 || rate == 48000 || (rate == 32000 && format != aac))
        return (int) rate;
    return rate % 11025 == 0 ? 44100 : 48000;
}

// What every sound-file writer returns when its progress callback asks it to stop; callers compare with it to
// tell a cancel from a failure.
inline const juce::String& savingCancelledText()
{
    static const juce::String text ("Saving was cancelled.");
    return text;
}

// What every sound-file writer returns when the source's read fails.
inline const juce::String& sourceUnreadableText()
{
    static const juce::String text ("Part of the source could not be read - the file may be damaged.");
    return text;
}

} // namespace spoolbox
