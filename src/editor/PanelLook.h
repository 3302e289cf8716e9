#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox::ui
{

// The tool panels' common face: a rounded band gradient with a faint outline.
void paintPanelBackground (juce::Graphics& g, juce::Rectangle<float> bounds);
// Opens a tool panel in a call-out box on the desktop pointing at the target (screen
// coordinates); the box owns the panel, and a click outside closes it and goes no further.
juce::CallOutBox& launchPanelBox (std::unique_ptr<juce::Component> panel, juce::Rectangle<int> target);
// The tool panels' one-line text boxes: dark, cream text, hint at 30 %, all selected on focus.
void stylePanelTextBox (juce::TextEditor& box, const juce::String& hint);

} // namespace spoolbox::ui
