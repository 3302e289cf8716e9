// Recording from an input device: the device's callback fills an InputCapture ring, and this
// thread drains it into the recording sink every 5 ms and keeps the archive's header current.

#include "LoopbackRecorder.h"

#include <cmath>

namespace spoolbox
{

namespace
{
bool usableRate (double rate)
{
    return std::isfinite (rate) && rate >= 8000.0 && rate <= 768000.0;
}

// Matches within half a hertz, so a listed 44099.7 counts as 44100.
bool lists (const juce::Array<double>& rates, double rate)
{
    for (const double r : rates)
        if (std::abs (r - rate) < 0.5)
            return true;
    return false;
}

// The device's own rate when it may be kept, else 48000 or 44100, else the first it lists.
double chooseRate (double current, const juce::Array<double>& rates)
{
    // An empty list does not rule out the current rate. If the device runs at 96000 but lists only
    // 44100 and 88200, the result is 44100.
    if (usableRate (current) && (rates.isEmpty() || lists (rates, current)))
        return current;
    if (lists (rates, 48000.0) || rates.isEmpty())
        return 48000.0;
    if (lists (rates, 44100.0))
        return 44100.0;
    return rates.getFirst();
}
} // namespace

// Finds the device, checks the channels and rate, opens it and hands it to recordInput, then
// closes it. Each failure before recording goes through startFailed with a message for the user.
bool LoopbackRecorder::openInputCapture()
{
    // Declared before the device so that on an early return the device is destroyed first; the end
    // of the method keeps the same order.
    std::unique_ptr<juce::AudioIODeviceType> type;
    if (inputDeviceType)
        type = inputDeviceType();
    if (type == nullptr)
        return startFailed ("Audio input is unavailable on this computer.");

    type->scanForDevices();
    const auto names = type->getDeviceNames (true);
    const int index = source.device.isNotEmpty() ? names.indexOf (source.device) : type->getDefaultDeviceIndex (true);
    if (index < 0 || index >= names.size())
        return startFailed ("The selected microphone or interface is unavailable. Reconnect it or choose an "
                            "input in RECORD FROM.");

    const auto deviceName = names[index];
    std::unique_ptr<juce::AudioIODevice> device (type->createDevice ({}, deviceName));
    if (device == nullptr)
        return startFailed ("The selected audio input could not be opened.");

    const auto channelNames = device->getInputChannelNames();
    const int first = source.firstChannel, count = source.numChannels;
    // Subtracting count from the size avoids overflow in first + count: with 8 channels a pair may
    // start at 6 at the latest.
    if ((count != 1 && count != 2) || first < 0 || first > channelNames.size() - count)
        return startFailed ("Those input channels are unavailable. Choose a channel or stereo pair in RECORD FROM.");
    juce::BigInteger requested;
    requested.setRange (first, count, true);

    const double rate = chooseRate (device->getCurrentSampleRate(), device->getAvailableSampleRates());
    // chooseRate can fall back to the first listed rate, or to 48000, without checking it against
    // these limits, so the result is tested here.
    if (! usableRate (rate))
        return startFailed ("This input's sample rate is not supported.");

    const auto openError = device->open (requested, {}, rate, device->getDefaultBufferSize());
    if (openError.isNotEmpty())
        return startFailed ("Spoolbox could not open the microphone/interface: " + openError + ".");

    // A device may open with something other than what was asked. The channels must match exactly;
    // the rate need only be usable, because recordInput reads the actual one again.
    if (! usableRate (device->getCurrentSampleRate()) || device->getActiveInputChannels() != requested)
    {
        device->close();
        return startFailed ("The interface did not open the selected channels and sample rate. Choose an input again.");
    }

    sourceName = deviceName + " - " + channelNames[first];
    if (count == 2)
        sourceName << " / " << channelNames[first + 1];

    const bool recorded = recordInput (*device);
    device->close();
    device.reset();
    type.reset();
    return recorded;
}

// Runs one take from start to closed archive on the recorder's thread. It also returns true when
// the device fails midway, since the audio up to then is kept and the error is set separately.
bool LoopbackRecorder::recordInput (juce::AudioIODevice& device)
{
    const double rate = device.getCurrentSampleRate();
    prepareTake (rate, source.numChannels);
    volumeKnown = false;
    hardwareVolume = false;
    fullLevelGainDb = 0.0f;

    InputCapture capture (rate, source.numChannels, InputCapture::capacityFor (rate));
    // However this ends, the device stops calling the capture before the capture goes.
    struct StopDevice
    {
        juce::AudioIODevice& device;
        ~StopDevice() { device.stop(); }
    } stopDevice { device };

    device.start (&capture);
    // start() returns no result, so isPlaying() tells whether it worked; signalStarted() waits for
    // that.
    if (! device.isPlaying())
    {
        device.stop();
        discardRecording(); // a take that never started leaves no empty archive behind
        return startFailed ("The audio input did not start. Check its connection.");
    }

    signalStarted();
    std::vector<float> left ((size_t) InputCapture::drainFrames), right ((size_t) InputCapture::drainFrames);
    int overruns = 0;
    auto countOverruns = [&]
    {
        // Audio the device lost counts as skipped, as the loopback's lost packets do.
        const int now = capture.overruns.load();
        // The device's count is a running total, so only the increase is added: readings of 3 and
        // then 5 add 3 and then 2. If the total drops, nothing is added and counting goes on from
        // the lower value.
        if (now > overruns)
            skips += now - overruns;
        overruns = now;
    };

    while (! threadShouldExit() && ! finished())
    {
        capture.drain (*this, left.data(), right.data());
        countOverruns();
        // Read before this method stops the device, so the stopped status that an ordinary stop
        // may set is not reported as an error.
        const int status = capture.status.load();
        if (status != InputCapture::running || ! device.isPlaying())
        {
            setError (status == InputCapture::overflow
                          ? "Audio input could not keep up. Recording stopped; the captured audio is kept."
                          : "The audio input stopped or changed. Reconnect it and press REC for a new take; the "
                            "captured audio is kept.");
            break;
        }
        flushArchiveWhenDue();
        // The pause is short beside the ten seconds the ring holds, so a late wake-up loses
        // nothing.
        wait (5);
    }

    // The order matters: once the device has stopped, the callback adds nothing more, so this last
    // drain empties the ring unless the sink has finished, and the archive is closed only after
    // that.
    device.stop();
    capture.drain (*this, left.data(), right.data());
    countOverruns();
    closeArchive();
    return true;
}

} // namespace spoolbox
