/*
 * Imitates a JUCE audio input whose blocks come from the test instead of a driver. FakeInputs is
 * the record that the test, the device type and its devices share. The type lists the specs by
 * name and builds a device from one; the device is then opened and started, and a started one
 * registers itself and its callback in FakeInputs. From there deliver runs the callback on the
 * test's own thread, and unplug ends it with an error. FakeInputs::lock guards that registration
 * and is held during the callback.
 */
#pragma once

// An input device type that the test drives block by block, standing in for the sound server's
// sources: each device's channels, rates and failures are set up front, and the test calls the
// device's callback itself.

#include <juce_audio_devices/juce_audio_devices.h>
#include <memory>
#include <mutex>
#include <vector>

namespace spoolbox::testing
{

struct FakeInputSpec
{
    juce::String name;
    juce::StringArray channels { "In 1", "In 2" };
    double currentRate = 48000.0;
    juce::Array<double> rates { 44100.0, 48000.0 };
    juce::String openError;        // open fails with this text
    double runsAt = 0.0;           // the rate it runs at after open; 0 = the one asked for
    bool opensAllChannels = false; // ignores the channels asked for
    bool neverPlays = false;       // start does not start it
    bool cannotCreate = false;
};

class FakeInputDevice;

// What the test sees: the device list, the device that is open and what it was opened with.
struct FakeInputs
{
    std::vector<FakeInputSpec> devices;
    int defaultIndex = 0;

    std::mutex lock;
    // Set by start rather than by open, and cleared by stop, so it does not outlive the device.
    FakeInputDevice* open = nullptr; // under lock
    double openedRate = 0.0;
    juce::BigInteger openedChannels;
    // Equal once whatever was opened is closed again; an open that fails changes neither.
    int opens = 0, closes = 0;

    // Calls the open device's callback with one block; false when none is running.
    bool deliver (const std::vector<std::vector<float>>& channels, int from, int count);
    // The device goes away as an unplugged one does.
    void unplug();
    bool running();
};

class FakeInputDevice final : public juce::AudioIODevice
{
public:
    FakeInputDevice (std::shared_ptr<FakeInputs> s, const FakeInputSpec& given)
        : juce::AudioIODevice (given.name, "Fake"), shared (std::move (s)), spec (given)
    {
    }
    // Dropping the device closes it, and isOpenNow keeps a close that already happened from being
    // counted twice.
    ~FakeInputDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return spec.channels; }
    juce::Array<double> getAvailableSampleRates() override { return spec.rates; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger&, double rate, int) override
    {
        if (spec.openError.isNotEmpty())
            return spec.openError;
        std::lock_guard<std::mutex> l (shared->lock);
        isOpenNow = true;
        // With runsAt 4000 and a request for 48000, openedRate below keeps 48000 while
        // getCurrentSampleRate answers 4000.
        rateNow = spec.runsAt > 0.0 ? spec.runsAt : rate;
        active = inputs;
        // Asked for channels 0 and 1 of four, such a device has all four active, while
        // openedChannels keeps the two.
        if (spec.opensAllChannels)
            active.setRange (0, spec.channels.size(), true);
        shared->openedRate = rate;
        shared->openedChannels = inputs;
        ++shared->opens;
        return {};
    }

    void close() override
    {
        // stop takes the lock itself, and one thread cannot lock a std::mutex twice, so it has to
        // run before the lock below.
        stop();
        std::lock_guard<std::mutex> l (shared->lock);
        if (isOpenNow)
            ++shared->closes;
        isOpenNow = false;
    }

    bool isOpen() override { return isOpenNow; }

    void start (juce::AudioIODeviceCallback* cb) override
    {
        if (cb == nullptr || ! isOpenNow)
            return;
        // The callback hears of the start before it is registered, so no block can reach it
        // earlier. A device that never plays gets this far too, but stores no callback for stop to
        // notify.
        cb->audioDeviceAboutToStart (this);
        if (spec.neverPlays)
            return;
        std::lock_guard<std::mutex> l (shared->lock);
        callback = cb;
        playing = true;
        shared->open = this;
    }

    void stop() override
    {
        juce::AudioIODeviceCallback* old = nullptr;
        {
            std::lock_guard<std::mutex> l (shared->lock);
            old = callback;
            callback = nullptr;
            playing = false;
            if (shared->open == this)
                shared->open = nullptr;
        }
        // Called outside the lock, and with the callback already taken out, so a second stop finds
        // null and does not notify again.
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return playing.load(); }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return isOpenNow ? rateNow : spec.currentRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return active; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // With shared->lock held.
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> playing { false };

private:
    std::shared_ptr<FakeInputs> shared;
    FakeInputSpec spec;
    bool isOpenNow = false;
    double rateNow = 0.0;
    juce::BigInteger active;
};

inline bool FakeInputs::deliver (const std::vector<std::vector<float>>& channels, int from, int count)
{
    std::lock_guard<std::mutex> l (lock);
    if (open == nullptr || open->callback == nullptr)
        return false;
    // The device hands over only its active channels, in order.
    std::vector<const float*> pointers;
    const auto active = open->getActiveInputChannels();
    // channels is indexed by device channel. With four given and 2 and 3 active, the callback gets
    // two pointers, to channels[2] and channels[3], both moved on by from. Those channels need at
    // least from + count samples.
    for (int c = 0; c < (int) channels.size(); ++c)
        if (active[c])
            pointers.push_back (channels[(size_t) c].data() + from);
    std::vector<float> out0 ((size_t) count, 1.0f);
    float* outs[] = { out0.data() };
    // The lock is still held, so stop cannot return while a block is being processed. For the same
    // reason the callback must not call stop itself.
    open->callback->audioDeviceIOCallbackWithContext (pointers.data(), (int) pointers.size(), outs, 1, count, {});
    return true;
}

inline void FakeInputs::unplug()
{
    std::lock_guard<std::mutex> l (lock);
    if (open == nullptr)
        return;
    // The device stays registered and open; playing and the callback go. A later stop therefore
    // sends no audioDeviceStopped after the error, while a later close is still counted.
    open->playing = false;
    if (auto* cb = open->callback)
    {
        open->callback = nullptr;
        cb->audioDeviceError ("unplugged");
    }
}

inline bool FakeInputs::running()
{
    std::lock_guard<std::mutex> l (lock);
    return open != nullptr && open->playing;
}

class FakeInputType final : public juce::AudioIODeviceType
{
public:
    explicit FakeInputType (std::shared_ptr<FakeInputs> s) : juce::AudioIODeviceType ("Fake"), shared (std::move (s)) {}

    void scanForDevices() override
    {
        // getDeviceNames and getIndexOfDevice answer from this snapshot, so a changed device list
        // shows after the next scan.
        names.clear();
        for (const auto& d : shared->devices)
            names.add (d.name);
    }
    juce::StringArray getDeviceNames (bool wantInputs) const override
    {
        return wantInputs ? names : juce::StringArray();
    }
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? shared->defaultIndex : -1; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override
    {
        return d != nullptr ? names.indexOf (d->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String& input) override
    {
        // The device copies its spec, so later edits to the list do not reach it. The caller owns
        // the result; an unknown name or cannotCreate gives null.
        for (const auto& d : shared->devices)
            if (d.name == input && ! d.cannotCreate)
                return new FakeInputDevice (shared, d);
        return nullptr;
    }

private:
    std::shared_ptr<FakeInputs> shared;
    juce::StringArray names;
};

} // namespace spoolbox::testing
