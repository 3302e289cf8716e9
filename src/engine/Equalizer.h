#pragma once

#include "engine/Biquad.h"
#include "model/EffectSettings.h"

namespace spoolbox
{

// The four-band EQ of a track or of the master: an optional 80 Hz low cut, a 100 Hz low shelf,
// a mid peak (Q 0.8) and a high shelf at 8 kHz. Set it from its EqSettings before every block;
// it redesigns only when they change. A neutral EQ leaves the audio untouched and costs nothing.
// process() allocates nothing and takes no lock.
class Equalizer
{
public:
    void prepare (double rate);
    void setSettings (const EqSettings& newSettings) noexcept;
    void process (float* left, float* right, int numFrames) noexcept;
    void reset() noexcept;

    const EqSettings& currentSettings() const noexcept { return settings; }
    // Section s (0 low cut, 1 low shelf, 2 mid peak, 3 high shelf) of channel c.
    const Biquad& section (int channel, int s) const noexcept { return sections[channel][s]; }

    static constexpr double lowCutHz = 80.0;
    static constexpr double lowShelfHz = 100.0;
    static constexpr double midQ = 0.8;
    static constexpr double highShelfHz = 8000.0;

private:
    void design() noexcept;

    double sampleRate = 48000.0;
    EqSettings settings;
    bool designed = false;
    Biquad sections[2][4];
};

} // namespace spoolbox
