#pragma once

#include "formats/SaveFormat.h"

#include <functional>
#include <juce_audio_formats/juce_audio_formats.h>
#include <utility>
#include <vector>

namespace spoolbox::batch
{

// The choices of one batch: the argument of convertFile.
struct Settings
{
    int format = mp3; // a SaveFormat
    int kbps = 320;   // for MP3, OGG and AAC
    juce::File destination;
    // Off: files with more than two channels are refused; on: they are mixed down to stereo.
    bool mixDownToStereo = false;
};

// What the probe of a source found.
struct SourceInfo
{
    bool ok = false;    // it can be converted (the error is empty)
    juce::String error; // why it cannot
    juce::String formatName;
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 length = 0; // frames
    int bitsPerSample = 0;  // 0 when the reader does not tell
    bool isFloat = false;
    bool lossy = false;
    bool needsMixdown = false; // more than two channels
    int channelMask = 0;       // the WAVE speaker mask the reader reports; 0 when none
};

// The result of convertFile.
struct Outcome
{
    juce::String error; // empty when the file was converted
    bool cancelled = false;
    juce::File output;  // set only on success
    juce::String notes; // set only on success, joined with "; "
};

// How a file of more than two channels is mixed to stereo.
struct Downmix
{
    std::vector<std::pair<float, float>> gains; // (into left, into right) per source channel
    juce::String layoutName;                    // "5.1", "quad", "6 channels" ...
};

// True when a file of this name is already claimed by an earlier file of the batch; may be empty.
using TakenTest = std::function<bool (const juce::File&)>;
// Told the fraction done once per block; returns false to stop.
using Progress = std::function<bool (double)>;

// Converts the source into the settings' destination folder in the settings' format, with its
// tags, never replacing a file that is there: written under a side name, checked by reading it
// back, then given the first free name. Every failure leaves the destination as it was.
Outcome convertFile (const juce::File& source, const Settings& settings, const TakenTest& taken,
                     const Progress& progress);

// Why a path cannot be read at all (not there, a folder, a pipe or a device, not ours to read),
// without opening it in a way that could block; empty for a regular file we may read.
juce::String sourceRefusal (const juce::File& file);
// The probe of a file with readers of its own.
SourceInfo probeSource (const juce::File& file);
// The probe of a file through a reader opened on it (may be null).
SourceInfo probeReader (const juce::File& file, juce::AudioFormatReader* reader);
// Why no reader could open the file, for the user.
juce::String unreadableReason (const juce::File& file);
// Whether a message names the Web Media Extensions, the codec pack a panel would offer to fetch.
// None of this build's own messages does: it reads those formats itself.
bool mentionsWebMediaExtensions (const juce::String& message);

// The extensions (lower case, with the dot) a folder scan takes as sound files: those read, and
// those listed only to say that they cannot be read.
const juce::StringArray& readableExtensions();
const juce::StringArray& unsupportedExtensions();
// "*.wav;*.wave;...;*.opus" for the file chooser.
juce::String sourcePatterns();

// "WAV 24-bit, 48 kHz, stereo, 3:25".
juce::String describeSource (const SourceInfo& info);
// "44.1 kHz", "48 kHz", "22.05 kHz".
juce::String formatKilohertz (double rate);
// "mono", "stereo", "6 channels".
juce::String describeChannels (int channels);

// The rate of the converted file for a source rate.
int outputSampleRate (double sourceRate, int format);
// Empty when the rate is kept, otherwise "Resampled 96 kHz to 48 kHz (MP3 takes 32, 44.1 or 48 kHz)".
juce::String resampleNote (double sourceRate, int format);
// The kbps values offered for a format; empty for the formats without a bit rate.
std::vector<int> bitRateChoices (int format);

// The stereo mix of n channels with a WAVE speaker mask (0 when unknown).
Downmix stereoDownmix (int channels, int mask);

// The first name base + extension, base + " (2)" + extension ... in the folder that neither
// exists nor is claimed by the taken test.
juce::File freeOutputName (const juce::File& folder, const juce::String& base, const juce::String& extension,
                           const TakenTest& taken);

// Eight random lower-case hexadecimal digits.
juce::String randomHexDigits();

// Each read format registered for the batch: the framework's, then the FFmpeg-based media format.
void registerBatchFormats (juce::AudioFormatManager& formats);

} // namespace spoolbox::batch
