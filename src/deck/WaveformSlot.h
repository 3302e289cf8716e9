#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace spoolbox
{
class Session;
}

namespace spoolbox::ui
{

// The waveform of the Simple deck's take, as the deck drives it: a component placed at the
// waveform's bounds and three calls. makeTakeWaveform is the one place that says which view it is.
struct WaveformSlot
{
    std::unique_ptr<juce::Component> view;
    std::function<void()> refresh;
    std::function<void (double factor)> zoomBy; // factor above 1 zooms out
    std::function<void()> zoomToFit;
};

WaveformSlot makeTakeWaveform (Session& session);

} // namespace spoolbox::ui
