#pragma once

#include "editor/WaveformView.h"
#include "look/ControlTesting.h"
#include "session/EditTestUtil.h"

#include <cmath>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); // the framework's, undeclared
}

namespace spoolbox::testing
{

// A Simple-deck session holding a 10-second stereo take at 48 kHz: a 440 Hz tone at 0.5, the
// right channel at half of that; trimmed to 1 s .. 9 s with 1-second fades.
class EditorTest : public SessionTest
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr juce::int64 second = 48000;

    void SetUp() override
    {
        SessionTest::SetUp();
        auto& s = open();
        holdTake (s, toneTake (10 * second));
        EditState e = s.currentEdit();
        e.trimIn = 1 * second;
        e.trimOut = 9 * second;
        e.fadeIn = second;
        e.fadeOut = second;
        ASSERT_TRUE (s.applyEdit (e));
    }

    static Take::Ptr toneTake (juce::int64 frames, float level = 0.5f)
    {
        return takeOf (frames, rate, 2,
                       [level] (juce::int64 i, int c)
                       {
                           const float v = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 *
                                                                     (double) i / rate);
                           return c == 0 ? v : 0.5f * v;
                       });
    }

    void highlight (juce::int64 a, juce::int64 b)
    {
        TimeRange r { a, b };
        session->setSelection (r);
    }

    // A whole-take view of 800 x 240, refreshed once: the wave area is (6, 28, 788, 191).
    std::unique_ptr<ui::WaveformView> makeView (int width = 800, int height = 240)
    {
        auto v = std::make_unique<ui::WaveformView> (*session);
        v->setSize (width, height);
        v->refresh();
        return v;
    }

    static void pump()
    {
        for (int i = 0; i < 50 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
            ;
    }
};

} // namespace spoolbox::testing
