#include "engine/Equalizer.h"

#include <algorithm>

namespace spoolbox
{

void Equalizer::prepare (double rate)
{
    sampleRate = rate;
    design();
    reset();
}

void Equalizer::setSettings (const EqSettings& newSettings) noexcept
{
    if (designed && newSettings == settings)
        return;
    settings = newSettings;
    design();
}

void Equalizer::design() noexcept
{
    for (auto& channel : sections)
    {
        if (settings.lowCut)
            channel[0].highPass (sampleRate, lowCutHz, 0.7071);
        else
            channel[0].setIdentity();
        channel[1].lowShelf (sampleRate, lowShelfHz, settings.low);
        channel[2].peak (sampleRate, settings.midHz, midQ, settings.mid);
        channel[3].highShelf (sampleRate, std::min (highShelfHz, 0.45 * sampleRate), settings.high);
    }
    designed = true;
}

void Equalizer::process (float* left, float* right, int numFrames) noexcept
{
    if (settings.low == 0.0f && settings.mid == 0.0f && settings.high == 0.0f && ! settings.lowCut)
        return;

    float* const channels[2] = { left, right };
    for (int c = 0; c < 2; ++c)
    {
        float* data = channels[c];
        if (data == nullptr)
            continue;
        auto& s = sections[c];
        for (int i = 0; i < numFrames; ++i)
            data[i] = s[3].processSample (s[2].processSample (s[1].processSample (s[0].processSample (data[i]))));
    }
}

void Equalizer::reset() noexcept
{
    for (auto& channel : sections)
        for (auto& s : channel)
            s.reset();
}

} // namespace spoolbox
