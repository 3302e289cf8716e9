/*
 * Works out which samples a timeline view shows and how many each pixel covers. The Session
 * overloads take a snapshot through TimelineFacts::of and pass it on, so the arithmetic depends on
 * plain values alone. extent bounds the view and fitScale derives the widest scale from it.
 * zoomAround and follow settle samplesPerPixel first and end in clampOffset, because the offset
 * limit depends on the scale. fitWhole is the state that links calls: while it is set, follow
 * keeps refitting the whole extent.
 */
#include "editor/TimelineZoom.h"

#include "editor/SessionReads.h"

#include <cmath>

namespace spoolbox::ui
{

TimelineFacts TimelineFacts::of (const Session& session)
{
    TimelineFacts f;
    f.sampleRate = session.sampleRate();
    f.length = session.length();
    f.advanced = reads::advanced (session);
    if (f.advanced)
        f.tapeExtentEnd = reads::tape (session).extent().second;
    f.playhead = session.playheadPosition();
    const auto t = reads::transport (session);
    f.recording = reads::recordingOrPaused (t);
    f.playing = t == TransportState::playing;
    return f;
}

namespace
{
double atLeastOne (float width)
{
    return std::max ((double) width, 1.0);
}
} // namespace

double TimelineZoom::extent (const TimelineFacts& f)
{
    // The Advanced deck leaves 5% of room past the end and spans at least 30 seconds, so an empty
    // tape at 48000 Hz is 1440000 samples wide. The other deck shows the exact length, but at
    // least one second, which keeps the scale above zero.
    if (f.advanced)
        return std::max ({ 1.05 * (double) f.length, 1.05 * (double) f.tapeExtentEnd, 30.0 * f.sampleRate });
    return std::max (f.sampleRate, (double) f.length);
}

double TimelineZoom::fitScale (const TimelineFacts& f, float width)
{
    return extent (f) / atLeastOne (width);
}

void TimelineZoom::zoomToFit (const TimelineFacts& f, float width)
{
    fitWhole = true;
    offset = 0.0;
    samplesPerPixel = fitScale (f, width);
}

void TimelineZoom::zoomAround (const TimelineFacts& f, float width, double factor, double x)
{
    // With offset 1000, 10 samples per pixel and x 50 the anchor is sample 1500. A factor of 0.5
    // gives scale 5 and offset 1250, which leaves sample 1500 under pixel 50.
    const double anchor = x * samplesPerPixel + offset;
    const double fit = fitScale (f, width);
    double s = factor * samplesPerPixel;
    // A very short timeline can fit at less than finestScale, so the upper bound is raised to keep
    // it from falling below the lower one.
    s = s < finestScale ? finestScale : std::min (s, std::max (fit, finestScale));
    samplesPerPixel = s;
    fitWhole = s >= 0.999 * fit;
    offset = anchor - s * x;
    clampOffset (f, width);
}

void TimelineZoom::clampOffset (const TimelineFacts& f, float width)
{
    if (offset < 0.0)
        offset = 0.0;
    else
        offset = std::min (offset, std::max (extent (f) - (double) width * samplesPerPixel, 0.0));
}

void TimelineZoom::follow (const TimelineFacts& f, float width)
{
    if (f.recording)
    {
        const double base = 30.0 * f.sampleRate;
        const double need = 1.08 * (double) f.length;
        // The span grows in steps of 1.25 so that the picture does not rescale on each tick. For
        // 40 recorded seconds the need is 43.2, the ratio 1.44 and the step count 2, so the view
        // spans 46.875 seconds. The small subtraction stops a rounding error at an exact power
        // from adding a step.
        const double steps = std::ceil (std::log (std::max (base, need) / base) / std::log (1.25) - 1e-9);
        samplesPerPixel = std::pow (1.25, steps) * base / atLeastOne (width);
        offset = 0.0;
        fitWhole = true;
    }
    else if (fitWhole)
    {
        samplesPerPixel = extent (f) / atLeastOne (width);
        offset = 0.0;
    }
    else if (f.playing)
    {
        const double span = (double) width * samplesPerPixel;
        const auto p = (double) f.playhead;
        // The view turns like a page: once the playhead passes 98% of the width, or lies left of
        // the view, it is placed 5% in from the left edge.
        if (p > offset + 0.98 * span || p < offset)
            offset = p - 0.05 * span;
    }
    samplesPerPixel = std::max (samplesPerPixel, finestScale);
    clampOffset (f, width);
}

double TimelineZoom::extent (const Session& s)
{
    return extent (TimelineFacts::of (s));
}
double TimelineZoom::fitScale (const Session& s, float width)
{
    return fitScale (TimelineFacts::of (s), width);
}
void TimelineZoom::zoomToFit (const Session& s, float width)
{
    zoomToFit (TimelineFacts::of (s), width);
}
void TimelineZoom::zoomAround (const Session& s, float width, double factor, double x)
{
    zoomAround (TimelineFacts::of (s), width, factor, x);
}
void TimelineZoom::clampOffset (const Session& s, float width)
{
    clampOffset (TimelineFacts::of (s), width);
}
void TimelineZoom::follow (const Session& s, float width)
{
    follow (TimelineFacts::of (s), width);
}

} // namespace spoolbox::ui
