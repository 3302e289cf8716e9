#pragma once

#include "formats/SaveFormat.h"

#include <cstdint>
#include <functional>
#include <juce_core/juce_core.h>
#include <memory>

namespace spoolbox
{

// Writes an MP3 (format mp3) or an AAC file in MPEG-4 (format aac) from the source, through FFmpeg's
// libmp3lame and native AAC encoders. The audio is brought to encoderSampleRate first and fed to the encoder
// as 16-bit samples (dithered when the options say so). Returns an empty text or the error text; a failed or
// cancelled write leaves no file behind.
juce::String writeEncodedFile (const BlockSource& source, const juce::File& file, const SaveOptions& options,
                               const std::function<bool (double)>& progress);

// One encoded file being written: opened once, written any number of times, finished once. Chooses the
// offered bit rate nearest to the one asked for and stamps every block from the running frame count.
class MfWriter
{
public:
    MfWriter();
    // Releases a file that was not finished without completing it.
    ~MfWriter();

    // Opens the file at a rate of 44100 or 48000 Hz (or 32000 for MP3) with 1 or 2 channels.
    juce::String open (const juce::File& file, int sampleRate, int numChannels, int kbps, bool aac);
    // Hands over frames of interleaved 16-bit samples.
    juce::String write (const std::int16_t* samples, int numFrames);
    // Drains the encoder and completes the file.
    juce::String finish();

    // The bit rate chosen by open, in kbps (0 before).
    int bitRate() const;

private:
    struct Record;
    std::unique_ptr<Record> record;

    JUCE_DECLARE_NON_COPYABLE (MfWriter)
};

} // namespace spoolbox
