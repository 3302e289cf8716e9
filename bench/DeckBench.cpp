/*
 * Times the Simple deck's regular work during playback, once as tick plus full paint and once as
 * the tick alone, so the difference shows what painting costs. All runs share one deck, session
 * and three-hour take, built on first use before any timing. The deck is painted into an image
 * without a window.
 */
#include "deck/SimpleDeck.h"
#include "session/Session.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

using namespace spoolbox;

// One tick of the Simple deck's timer and the paint of the whole deck while a three-hour take
// plays, at pixel scale 1 and 2. The paint here redraws every pixel; the window repaints only
// what the tick marked.
namespace
{
struct PlayingDeck
{
    // JUCE comes first among the members, since the session and the deck are built on it and must
    // be gone before it shuts down.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::TemporaryFile settings { ".settings" };
    Session session { false, settings.getFile() };
    std::unique_ptr<ui::SimpleDeck> deck;

    PlayingDeck()
    {
        auto take = Take::create (48000.0, 1, 3 * 3600.0);
        std::vector<float> block (Take::blockFrames);
        juce::Random rng (5);
        for (auto& x : block)
            x = (rng.nextFloat() * 2.0f - 1.0f) * 0.4f;
        const float* src[1] = { block.data() };
        // The same noise block is appended until the take accepts no more frames; all the work is
        // in the condition, so the body stays empty.
        while (take->append (src, (int) block.size()) > 0)
        {
        }
        TapeState t = *session.tape();
        Session::placeTake (t, 0, take, "Take 3 hours", 0);
        session.commit (t, true);
        session.setTransport (TransportState::stopped);
        // One hour into the three-hour take, so there is audio on both sides of the playhead.
        session.setPlayhead (take->frames() / 3);
        session.play();
        deck = std::make_unique<ui::SimpleDeck> (session);
    }
};

PlayingDeck& playing()
{
    static PlayingDeck p;
    return p;
}

void DeckTickAndPaint (benchmark::State& state)
{
    auto& p = playing();
    const float scale = (float) state.range (0);
    // At scale 2 the image is 2400 x 1560, four times the pixels, while the deck still draws in
    // its own coordinates.
    juce::Image image (juce::Image::ARGB, juce::roundToInt (1200 * scale), juce::roundToInt (780 * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    for (auto _ : state)
    {
        p.deck->tick (1.0 / 60.0);
        p.deck->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (600, 400));
    }
}

void DeckTickOnly (benchmark::State& state)
{
    auto& p = playing();
    for (auto _ : state)
        p.deck->tick (1.0 / 60.0);
}
} // namespace

BENCHMARK (DeckTickAndPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (DeckTickOnly)->Unit (benchmark::kMicrosecond);
