#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox::ui
{

// What every key, lamp and switch of a face shares: it never takes the keyboard focus (the deck
// keeps it, so its shortcuts work after any click) and shows the pointing hand.
inline void makeFaceControl (juce::Component& control)
{
    control.setWantsKeyboardFocus (false);
    control.setMouseClickGrabsKeyboardFocus (false);
    control.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// A key rectangle inset by one pixel, its sizes not below 0.
inline juce::Rectangle<float> keyRectangle (juce::Rectangle<float> bounds)
{
    return { bounds.getX() + 1.0f, bounds.getY() + 1.0f, juce::jmax (0.0f, bounds.getWidth() - 2.0f),
             juce::jmax (0.0f, bounds.getHeight() - 2.0f) };
}

} // namespace spoolbox::ui
