#pragma once

#include <juce_graphics/juce_graphics.h>

namespace spoolbox::ui
{

// A slotted screw head of the given radius, its slot at slotAngle (radians).
void drawScrew (juce::Graphics&, juce::Point<float> centre, float radius, float slotAngle);

// A rounded outline that looks cut into the face.
void drawEngravedOutline (juce::Graphics&, juce::Rectangle<float> area, float cornerSize);

// One line of text, laid out only when its area can show (it meets the clip region).
void drawTextIfVisible (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area, juce::Justification);

// Lettering engraved into the face in the current skin's engraving colours; nothing at all is
// done for an area outside the clip region.
void drawEngravedText (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area, juce::Justification,
                       const juce::Font&);

// Seven-segment digits. Segment bits: 0 top, 1 upper right, 2 lower right, 3 bottom, 4 lower
// left, 5 upper left, 6 middle. A cell is 0.56 x height wide and height tall.
juce::Path sevenSegmentPath (int segments, float height);
int sevenSegmentCode (juce::juce_wchar character); // the lit segments of a character; 0 for none

// Draws a string of segment characters (digits, "-", ":", "." and blanks) leaning right, with
// unlit segments in ghost; returns its width.
float drawSegmentText (juce::Graphics&, const juce::String& text, juce::Point<float> origin, float height,
                       juce::Colour lit, juce::Colour ghost);
float segmentTextWidth (const juce::String& text, float height);

} // namespace spoolbox::ui
