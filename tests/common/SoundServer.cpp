/*
 * Records a sink's monitor through parecord and finds the windows in which a sine sounds. The
 * constructor starts the process, waitFor() polls the size of the growing file, and stop() ends
 * the process and splits the samples into two channels for windowsHolding() to judge.
 */
#include "common/SoundServer.h"

#include "engine/EffectsTestUtil.h"

#include <cmath>

namespace spoolbox::testing
{

MonitorRecording::MonitorRecording (const juce::String& sink, const juce::File& target) : file (target)
{
    // Raw samples need no header that only a clean exit would write, so stop() can simply end it.
    process.start (juce::StringArray { "parecord", "--raw", "--device=" + sink + ".monitor", "--format=float32le",
                                       "--rate=" + juce::String ((int) HeardAudio::rate), "--channels=2",
                                       "--latency-msec=20", file.getFullPathName() },
                   0);
}

MonitorRecording::~MonitorRecording()
{
    process.kill();
}

double MonitorRecording::seconds() const
{
    // A stereo float frame takes 8 bytes, so 384000 bytes are 48000 frames, or 1.0 second. The
    // integer division drops a frame that is only partly written.
    return (double) (file.getSize() / (2 * (juce::int64) sizeof (float))) / HeardAudio::rate;
}

bool MonitorRecording::waitFor (double wanted, int timeoutMs) const
{
    return eventually ([&] { return seconds() >= wanted; }, timeoutMs);
}

HeardAudio MonitorRecording::stop()
{
    process.kill();
    // Waits for the process to end so that the file is not still growing when it is read.
    process.waitForProcessToFinish (5000);

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto frames = bytes.getSize() / (2 * sizeof (float));
    const auto* samples = static_cast<const float*> (bytes.getData());
    HeardAudio heard;
    heard.left.resize (frames);
    heard.right.resize (frames);
    for (size_t i = 0; i < frames; ++i)
    {
        heard.left[i] = samples[2 * i];
        heard.right[i] = samples[2 * i + 1];
    }
    return heard;
}

std::vector<int> windowsHolding (const HeardAudio& heard, double hz, double amplitude)
{
    std::vector<int> found;
    const int frames = (int) std::min (heard.left.size(), heard.right.size());
    // Windows do not overlap and a short rest is left out: 10000 frames give starts 0 and 4800.
    for (int at = 0; at + HeardAudio::window <= frames; at += HeardAudio::window)
    {
        const double l = amplitudeAt (heard.left, hz, HeardAudio::rate, at, at + HeardAudio::window);
        const double r = amplitudeAt (heard.right, hz, HeardAudio::rate, at, at + HeardAudio::window);
        if (std::abs (l - amplitude) < 0.03 && std::abs (r - amplitude) < 0.03)
            found.push_back (at);
    }
    return found;
}

} // namespace spoolbox::testing
