#pragma once

#include "CaptureSources.h"
#include "platform/CaptureDevice.h"

#include <vector>

namespace spoolbox
{

// The layout of what a capture delivers and how it folds down to one or two channels.
struct CaptureFormat
{
    static constexpr int float32 = 0;
    static constexpr int int16 = 1;
    static constexpr int int24 = 2;
    static constexpr int int32 = 3;

    double sampleRate = 0.0;
    int channels = 0;
    int outChannels = 0; // 1 for a mono device, else 2
    int bytesPerSample = 0;
    int sampleKind = float32;
    std::vector<float> leftWeights;  // one per device channel
    std::vector<float> rightWeights; // one per device channel
};

// Fills the capture format from the stream's wave format; false for a format we do not read.
bool parseCaptureFormat (const WaveFormat& wave, CaptureFormat& format);

// Turns frames of interleaved device samples into a left and a right float array.
void convertPacket (const void* data, int frames, const CaptureFormat& format, float* left, float* right);

// The volume of the recorded output and the FULL LEVEL make-up gain for it.
struct FullLevel
{
    OutputVolume volume; // known only when the volume could be read
    float gainDb = 0.0f;
    float gain = 1.0f; // linear
};

// Reads the output's volume and works out the make-up gain: as much as the volume turns the
// output down, at most 40 dB, unless FULL LEVEL is off or the volume acts in the device. Without
// a volume control, or when it cannot be read, the volume is unknown and the gain 1.
FullLevel fullLevelGain (EndpointVolume* endpoint, bool restoreFullLevel, bool hardwareVolume);

// Scales a packet from the previous gain toward the new one, reaching it on the last frame.
void applyGainRamp (float previousGain, float newGain, float* left, float* right, int frames);

} // namespace spoolbox
