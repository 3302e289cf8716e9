#pragma once

// Helpers for the tests of the media reader and writer: the ffmpeg and ffprobe tools, signal generators and
// measurements.

#include "common/Fixtures.h"

#include <cmath>
#include <functional>
#include <juce_audio_formats/juce_audio_formats.h>
#include <numbers>
#include <vector>

namespace spoolbox::testing
{

inline int ffmpeg (juce::StringArray args, juce::String* output = nullptr)
{
    juce::StringArray all { "ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-y" };
    all.addArray (args);
    return runTool (all, output);
}

// ffprobe's view of a file as JSON: "streams" (first audio stream first) and "format".
inline juce::var ffprobe (const juce::File& file)
{
    juce::String out;
    runTool ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_streams", "-show_format", "-of", "json",
               file.getFullPathName() },
             &out);
    return juce::JSON::parse (out);
}

inline juce::var probedStream (const juce::var& probe)
{
    const auto* streams = probe["streams"].getArray();
    return streams != nullptr && ! streams->isEmpty() ? streams->getFirst() : juce::var();
}

// ffmpeg's own decode of a file: interleaved float samples.
inline std::vector<float> ffmpegDecode (const juce::File& file, const juce::File& scratch)
{
    ffmpeg ({ "-i", file.getFullPathName(), "-f", "f32le", "-c:a", "pcm_f32le", scratch.getFullPathName() });
    juce::MemoryBlock data;
    scratch.loadFileAsData (data);
    std::vector<float> samples (data.getSize() / sizeof (float));
    std::memcpy (samples.data(), data.getData(), samples.size() * sizeof (float));
    return samples;
}

using Signal = std::function<float (int channel, juce::int64 frame, double rate)>;

// A few steady tones that do not share a period, so that a cross-correlation has one clear peak.
inline float toneMix (int channel, juce::int64 frame, double rate)
{
    const double t = (double) frame / rate;
    const double p = 2.0 * std::numbers::pi * t;
    return (float) (0.3 * std::sin (p * 1000.0 + channel) + 0.1 * std::sin (p * 441.3) + 0.08 * std::sin (p * 3137.7));
}

// Writes a WAV file of the signal (16-bit unless bits says otherwise).
inline bool writeWav (const juce::File& file, double rate, int channels, juce::int64 frames, const Signal& signal,
                      int bits = 16)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) channels, bits, {}, 0));
    if (writer == nullptr)
        return false;
    juce::AudioBuffer<float> block (channels, 4096);
    for (juce::int64 start = 0; start < frames; start += 4096)
    {
        const int n = (int) std::min<juce::int64> (4096, frames - start);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, signal (c, start + i, rate));
        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            return false;
    }
    return true;
}

// The whole file through a reader, one buffer per channel.
inline juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader, bool* ok = nullptr)
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
    const bool read = reader.read (&buffer, 0, (int) reader.lengthInSamples, 0, true, true);
    if (ok != nullptr)
        *ok = read;
    return buffer;
}

// The amplitude of the component at a frequency (a single-bin DFT over whole periods of the range).
inline double amplitudeAt (const float* x, int n, double rate, double frequency)
{
    double re = 0.0, im = 0.0;
    const double w = 2.0 * std::numbers::pi * frequency / rate;
    for (int i = 0; i < n; ++i)
    {
        re += x[i] * std::cos (w * i);
        im -= x[i] * std::sin (w * i);
    }
    return 2.0 * std::sqrt (re * re + im * im) / n;
}

inline double decibels (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1.0e-12));
}

// Normalised cross-correlation of a and b over n samples, b shifted by lag.
inline double correlation (const float* a, const float* b, int n, int lag = 0)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const int j = i + lag;
        if (j < 0)
            continue;
        ab += (double) a[i] * b[j];
        aa += (double) a[i] * a[i];
        bb += (double) b[j] * b[j];
    }
    return ab / std::sqrt (std::max (aa * bb, 1.0e-30));
}

// The lag of b against a within +-range where the correlation peaks.
inline int bestLag (const float* a, const float* b, int n, int range)
{
    int best = 0;
    double bestValue = -2.0;
    for (int lag = -range; lag <= range; ++lag)
        if (const double c = correlation (a, b, n, lag); c > bestValue)
        {
            bestValue = c;
            best = lag;
        }
    return best;
}

} // namespace spoolbox::testing
