#include "WaveformSlot.h"

#include "SessionReads.h"
#include "look/Skin.h"

namespace spoolbox::ui
{

namespace
{
// A plain view of the whole take: its outline, the highlight and the playhead. A click moves the
// playhead, a drag highlights.
class PlainTakeView : public juce::Component
{
public:
    explicit PlainTakeView (Session& s) : session (s) { setMouseClickGrabsKeyboardFocus (false); }

    void refresh()
    {
        const Seen now { reads::tapeIdentity (session), session.playheadPosition(), reads::highlightStart (session),
                         reads::highlightEnd (session), session.length() };
        if (now == seen)
            return;
        seen = now;
        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        const auto& skin = currentSkin();
        g.fillAll (skin.screen);
        const auto length = std::max<juce::int64> (1, session.length());
        const auto take = session.selectedTake();
        const float w = (float) getWidth(), h = (float) getHeight(), mid = h * 0.5f;

        if (reads::hasHighlight (session))
        {
            g.setColour (skin.wave.withAlpha (0.18f));
            const float x0 = xOf (reads::highlightStart (session), length),
                        x1 = xOf (reads::highlightEnd (session), length);
            g.fillRect (x0, 0.0f, std::max (1.0f, x1 - x0), h);
        }

        if (take != nullptr && take->frames() > 0)
        {
            const auto& edit = session.currentEdit();
            const auto editedLength = edit.length();
            g.setColour (skin.wave);
            for (int x = 0; x < getWidth(); ++x)
            {
                const auto a = (juce::int64) session.timelineToEdited (0, (double) length * x / w);
                const auto b = (juce::int64) session.timelineToEdited (0, (double) length * (x + 1) / w);
                if (a >= editedLength || b <= 0)
                    continue;
                const auto from = edit.sourcePosition (juce::jlimit<juce::int64> (0, editedLength - 1, a));
                const auto to = edit.sourcePosition (juce::jlimit<juce::int64> (0, editedLength - 1, b));
                const auto [lo, hi] = take->minMaxFast (0, std::min (from, to), std::max (from, to) + 1);
                const float gain = edit.clipGain();
                g.drawVerticalLine (x, mid - juce::jlimit (0.0f, mid, hi * gain * mid),
                                    mid - juce::jlimit (-mid, 0.0f, lo * gain * mid) + 1.0f);
            }
        }
        g.setColour (skin.red);
        g.drawVerticalLine ((int) xOf (session.playheadPosition(), length), 0.0f, h);
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        downAt = positionAt (e.position.x);
        session.setPlayhead (downAt);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (e.getDistanceFromDragStart() < 3)
            return;
        TimeRange range { std::min (downAt, positionAt (e.position.x)), std::max (downAt, positionAt (e.position.x)) };
        session.setSelection (range);
    }

private:
    struct Seen
    {
        const void* tape = nullptr;
        juce::int64 playhead = -1, from = 0, to = 0, length = 0;
        bool operator== (const Seen&) const = default;
    };

    float xOf (juce::int64 position, juce::int64 length) const
    {
        return (float) ((double) position / (double) length * getWidth());
    }
    juce::int64 positionAt (float x) const
    {
        const auto length = std::max<juce::int64> (1, session.length());
        return juce::jlimit<juce::int64> (0, length, (juce::int64) ((double) x / std::max (1, getWidth()) * length));
    }

    Session& session;
    Seen seen;
    juce::int64 downAt = 0;
};
} // namespace

WaveformSlot makeTakeWaveform (Session& session)
{
    auto view = std::make_unique<PlainTakeView> (session);
    auto* v = view.get();
    return { std::move (view), [v] { v->refresh(); }, [] (double) {}, [] {} };
}

} // namespace spoolbox::ui
