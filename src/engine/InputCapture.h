#pragma once

#include <atomic>
#include <juce_audio_devices/juce_audio_devices.h>
#include <vector>

namespace spoolbox
{

class RecordingSink;

// The device callback of an input recording: it writes the chosen one or two channels into a
// lock-free ring, which the recorder's thread drains into its recording sink. The ring holds
// marginSeconds, as much as the loopback path buffers, so a recorder's thread held up for that
// long loses nothing. The callback allocates nothing and never waits; it only writes the ring,
// sets status and notes the device's overrun count.
class InputCapture : public juce::AudioIODeviceCallback
{
public:
    enum Status
    {
        running = 0,
        overflow = 1, // the ring was full: the recorder's thread fell behind
        noInput = 2,  // the device called without the input channels asked for
        stopped = 3   // the device stopped, failed, or started with another rate or channel count
    };

    struct FramePair
    {
        float left = 0.0f, right = 0.0f;
    };

    static constexpr int drainFrames = 4096;
    static constexpr double marginSeconds = 10.0;

    // capacity: frames of the ring's bookkeeping; it holds one fewer.
    InputCapture (double sampleRate, int numChannels, int capacity);
    // The ring's capacity for marginSeconds at this rate.
    static int capacityFor (double sampleRate);
    ~InputCapture() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& errorMessage) override;

    // Moves everything the ring holds into the sink, drainFrames at a time, through the two
    // arrays of drainFrames floats given, until the recording ends itself (recorder's thread).
    void drain (RecordingSink& sink, float* left, float* right);

    // The first failure stays: later ones do not replace it.
    void fail (Status why) noexcept;

    const double sampleRate;
    const int numChannels;
    juce::AbstractFifo fifo;
    std::vector<FramePair> frames;
    std::atomic<int> status { running };
    // The device's count of overruns (audio it lost before our callback saw it), read on the
    // device's own thread, where the device counts them.
    std::atomic<int> overruns { 0 };

private:
    std::atomic<juce::AudioIODevice*> device { nullptr };

    JUCE_DECLARE_NON_COPYABLE (InputCapture)
};

} // namespace spoolbox
