#pragma once

#include "common/Fixtures.h"
#include "formats/AudioExport.h"
#include "formats/TakeLoader.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>
#include <vector>

namespace spoolbox::testing
{

// A sound file read back through the framework's readers.
struct ReadBack
{
    bool opened = false;
    double rate = 0.0;
    int channels = 0;
    juce::int64 length = 0;
    juce::String format;
    juce::AudioBuffer<float> samples;
};

inline ReadBack readBack (const juce::File& file)
{
    juce::AudioFormatManager formats;
    registerReadFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ReadBack r;
    if (reader == nullptr)
        return r;
    r.opened = true;
    r.rate = reader->sampleRate;
    r.channels = (int) reader->numChannels;
    r.length = reader->lengthInSamples;
    r.format = reader->getFormatName();
    r.samples.setSize (r.channels, (int) r.length);
    reader->read (&r.samples, 0, (int) r.length, 0, true, true);
    return r;
}

// A source that hands out the given channels.
inline BlockSource sourceOf (std::shared_ptr<std::vector<std::vector<float>>> channels, double rate)
{
    BlockSource s;
    s.sampleRate = rate;
    s.numChannels = (int) channels->size();
    s.length = channels->empty() ? 0 : (juce::int64) channels->front().size();
    s.read = [channels] (juce::int64 start, int n, float* const* dest)
    {
        for (size_t c = 0; c < channels->size(); ++c)
            std::copy_n ((*channels)[c].begin() + start, n, dest[c]);
        return true;
    };
    return s;
}

// Random samples on the grid of the bit depth (every step from -1 to just below 1 can occur).
inline std::shared_ptr<std::vector<std::vector<float>>> gridNoise (int channels, int frames, int bits, int seed)
{
    auto data =
        std::make_shared<std::vector<std::vector<float>>> ((size_t) channels, std::vector<float> ((size_t) frames));
    juce::Random random (seed);
    const int steps = 1 << (bits - 1);
    for (auto& channel : *data)
        for (auto& x : channel)
            x = (float) (random.nextInt (2 * steps) - steps) / (float) steps;
    // The extremes, and values above one half, which lose a step when scaled by 2^31 - 1.
    (*data)[0][0] = -1.0f;
    (*data)[0][1] = (float) (steps - 1) / (float) steps;
    (*data)[0][2] = 0.75f;
    return data;
}

inline juce::String toolOutput (const juce::StringArray& arguments, int* exitCode = nullptr)
{
    juce::String out;
    const int code = runTool (arguments, &out);
    if (exitCode != nullptr)
        *exitCode = code;
    return out.trim();
}

} // namespace spoolbox::testing
