#pragma once

// The painting of a WaveformView, one paint at a time (WaveformPaint.cpp, WaveformPaintEdits.cpp).

#include "editor/WaveformView.h"
#include "look/Skin.h"

namespace spoolbox::ui
{

struct WaveformView::Painter
{
    Painter (WaveformView& view, juce::Graphics& g);
    void paint();

    WaveformView& view;
    juce::Graphics& g;
    const Session& session;
    const Skin& skin;
    const juce::Rectangle<float> W;
    const EditState edit;
    const Take::Ptr take;
    const Clip* clip;
    const bool edited;
    const bool recorded; // this view's track is being recorded
    float scale = 1.0f;
    bool fast = false;
    juce::int64 editedLength = 0;
    std::vector<juce::int64> segmentStarts;

    double toEdited (double timeline) const;
    void paintBackground (juce::Rectangle<float> bounds);
    void paintTrimmedAway();
    void paintWaveform();
    void paintChannel (juce::Rectangle<float> r, int channel);
    std::pair<float, float> channelPeaks (int channel, juce::int64 a, juce::int64 b) const;
    void paintSeams();
    void paintVolumeRegions();
    void paintHighlight();
    void paintGainLine();
    void paintHandles();
    void paintSelectionHandles();
    void paintTitle();
    void paintDividers();
    void paintPlayhead();
    void paintScissors();
    void paintHoverBox();
    void paintEmptyState();

    float gainCurveY (float x) const;
    // A label area moved clear of the two fade handles; empty when less than 40 px remain.
    juce::Rectangle<float> clearOfFadeHandles (juce::Rectangle<float> label) const;
};

} // namespace spoolbox::ui
