#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox
{
class Session;
}

namespace spoolbox::ui
{

// What the zoom reads of the session: the timeline's facts at one moment.
struct TimelineFacts
{
    double sampleRate = 48000.0;
    juce::int64 length = 0;        // samples of the shown timeline
    juce::int64 tapeExtentEnd = 0; // end of the tape's clips, effect tails included (Advanced deck)
    juce::int64 playhead = 0;
    bool advanced = false;
    bool recording = false; // recording or recording paused
    bool playing = false;

    static TimelineFacts of (const Session&);
};

// The horizontal view of a timeline: the sample at the left edge of a drawing area and the
// samples one pixel covers. A whole-take view owns one; the track lanes share one among all
// their lane views. Widths are in pixels; a width below 1 counts as 1 wherever it divides.
// Pixel x of sample t: area left + (t - offset) / samplesPerPixel.
struct TimelineZoom
{
    static constexpr double finestScale = 0.0625; // 16 pixels per sample

    double offset = 0.0;
    double samplesPerPixel = 1000.0;
    bool fitWhole = true;

    // The number of timeline samples the view may span.
    static double extent (const TimelineFacts&);
    static double extent (const Session&);
    static double fitScale (const TimelineFacts&, float width);
    static double fitScale (const Session&, float width);

    void zoomToFit (const TimelineFacts&, float width);
    void zoomToFit (const Session&, float width);
    // Zooms by factor keeping the sample under x (pixels from the area's left edge) in place.
    void zoomAround (const TimelineFacts&, float width, double factor, double x);
    void zoomAround (const Session&, float width, double factor, double x);
    // Keeps the visible range inside the extent.
    void clampOffset (const TimelineFacts&, float width);
    void clampOffset (const Session&, float width);
    // The per-tick rule the owners call before drawing.
    void follow (const TimelineFacts&, float width);
    void follow (const Session&, float width);

    bool operator== (const TimelineZoom&) const = default;
};

} // namespace spoolbox::ui
