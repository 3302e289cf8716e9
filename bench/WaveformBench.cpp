// Paint time of a whole-take waveform view of 1200 x 300 over a 3-hour stereo take, at scale 1 and
// 2, and the refresh of many idle lane views. The take (4 GiB of samples) is built once, on first
// use. Run by hand: spoolbox_bench --benchmark_filter=Waveform
//
// One 60 Hz frame is 16.7 ms: a full repaint should stay within a quarter of it (4.2 ms).

#include "../tests/session/SessionTestAccess.h" // to move the playhead as playback would
#include "editor/WaveformView.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

using namespace spoolbox;

namespace
{
constexpr double rate = 48000.0;
constexpr int width = 1200, height = 300;

Take::Ptr longTake (double seconds)
{
    auto take = Take::create (rate, 2, seconds);
    std::vector<float> left (Take::blockFrames), right (Take::blockFrames);
    juce::Random rng (7);
    for (int i = 0; i < Take::blockFrames; ++i)
    {
        const float envelope = 0.2f + 0.7f * (float) std::abs (std::sin ((double) i / 9000.0));
        left[(size_t) i] = envelope * (rng.nextFloat() * 2.0f - 1.0f);
        right[(size_t) i] = 0.8f * left[(size_t) i];
    }
    const float* src[2] = { left.data(), right.data() };
    while (take->frames() < take->capacity)
        if (take->append (src, Take::blockFrames) == 0)
            break;
    return take;
}

struct LongTakeScene
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::File folder = juce::File::createTempFile ("waveform-bench");
    std::unique_ptr<Session> session;
    std::unique_ptr<ui::WaveformView> view;

    LongTakeScene()
    {
        folder.createDirectory();
        session = std::make_unique<Session> (false, folder.getChildFile ("bench.settings"));
        TapeState t = *session->tape();
        Clip c;
        c.take = longTake (3.0 * 3600.0);
        c.edit = EditState (c.take->frames());
        c.edit.fadeIn = 48000 * 5;
        c.edit.fadeOut = 48000 * 5;
        c.takeName = "Three hours";
        t.tracks[0].firstClip = c;
        session->commit (t, false);
        session->setTransport (TransportState::stopped);
        view = std::make_unique<ui::WaveformView> (*session);
        view->setSize (width, height);
        view->refresh();
    }
    ~LongTakeScene()
    {
        view.reset();
        session.reset();
        folder.deleteRecursively();
    }

    static LongTakeScene& get()
    {
        static LongTakeScene scene;
        return scene;
    }

    // Samples per pixel: 0 means fitted.
    void zoomTo (double samplesPerPixel)
    {
        view->zoomToFit();
        if (samplesPerPixel > 0.0)
            view->zoomBy (samplesPerPixel / view->timelineZoom().samplesPerPixel, 600.0);
    }
};

void paintInto (juce::Image& image, juce::Component& c, float scale, const juce::RectangleList<int>* areas = nullptr)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    if (areas != nullptr)
        g.reduceClipRegion (*areas);
    c.paintEntireComponent (g, true);
}

// Records what a refresh asks to repaint, so that only that is painted.
struct StripRecorder : juce::CachedComponentImage
{
    juce::RectangleList<int> areas;
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.add ({ 0, 0, width, height });
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& a) override
    {
        areas.add (a);
        return false;
    }
    void releaseResources() override {}
};
} // namespace

// range(0): scale; range(1): samples per column (0 = fitted; 16 = 0.0625 samples per pixel at
// scale 1, i.e. given as 1/16 steps: values below 100 are sixteenths of a sample per pixel).
static void BM_WaveformFullPaint (benchmark::State& state)
{
    auto& scene = LongTakeScene::get();
    const auto scale = (float) state.range (0);
    const auto perColumn = (double) state.range (1);
    const double spp = perColumn >= 100.0 ? perColumn * scale : perColumn / 16.0;
    scene.zoomTo (perColumn == 0.0 ? 0.0 : spp);
    juce::Image image (juce::Image::ARGB, (int) (width * scale), (int) (height * scale), true);
    for (auto _ : state)
        paintInto (image, *scene.view, scale);
    state.counters["samplesPerPixel"] = scene.view->timelineZoom().samplesPerPixel;
}
BENCHMARK (BM_WaveformFullPaint)->ArgsProduct ({ { 1, 2 }, { 0, 1023, 1024, 16, 1 } })->Unit (benchmark::kMillisecond);

// A playing tick: a refresh and the strips it asks for; range(0) 1 = fitted, 2 = a page turn on
// every tick, 3 = a scroll-bar step on every tick.
static void BM_WaveformPlayingTick (benchmark::State& state)
{
    auto& scene = LongTakeScene::get();
    auto& view = *scene.view;
    scene.zoomTo (state.range (0) == 1 ? 0.0 : 2000.0);
    scene.session->setTransport (TransportState::playing);
    auto* recorder = new StripRecorder();
    view.setVisible (true);
    view.setCachedComponentImage (recorder);
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::int64 position = 3600 * 48000;
    for (auto _ : state)
    {
        position += 800;
        if (state.range (0) == 2)
            position += (juce::int64) (1200 * 2000); // past the right edge: the page turns
        if (position > scene.session->length() - 48000 * 60)
            position = 48000 * 60;
        if (state.range (0) == 3)
            view.scrollBarMoved (nullptr, view.timelineZoom().offset + 2000.0 * 40.0);
        SessionTestAccess::player (*scene.session).position.store (position);
        recorder->areas.clear();
        view.refresh();
        const auto areas = recorder->areas;
        paintInto (image, view, 1.0f, &areas);
    }
    view.setCachedComponentImage (nullptr);
    scene.session->setTransport (TransportState::stopped);
}
BENCHMARK (BM_WaveformPlayingTick)->Arg (1)->Arg (2)->Arg (3)->Unit (benchmark::kMillisecond);

// Thirty named songs with covers of 1 MiB each, fitted.
static void BM_WaveformThirtySongs (benchmark::State& state)
{
    auto& scene = LongTakeScene::get();
    auto& s = *scene.session;
    s.removeAllDividers();
    for (int i = 1; i < 30; ++i)
        s.addDivider ((juce::int64) i * 360 * 48000);
    juce::MemoryBlock cover (1 << 20, true);
    for (int i = 0; i < 30; ++i)
        s.setSongName (i, SongInfo { "Song " + juce::String (i + 1), "Artist", "Album", {}, i + 1, cover, {} });
    scene.zoomTo (0.0);
    juce::Image image (juce::Image::ARGB, width, height, true);
    for (auto _ : state)
        paintInto (image, *scene.view, 1.0f);
    s.removeAllDividers();
}
BENCHMARK (BM_WaveformThirtySongs)->Unit (benchmark::kMillisecond);

// An idle refresh of 256 lane views (16 tracks of 16 clips).
static void BM_WaveformIdleLanes (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::createTempFile ("waveform-lanes");
    folder.createDirectory();
    {
        Session session (false, folder.getChildFile ("bench.settings"));
        session.setMode (Session::advancedDeck);
        TapeState t = *session.tape();
        while (t.tracks.size() < 16)
            t.addTrack();
        auto take = longTake (10.0);
        for (auto& track : t.tracks)
            for (int c = 0; c < 16; ++c)
            {
                Clip clip;
                clip.take = take;
                clip.edit = EditState (take->frames());
                clip.offset = (juce::int64) c * 12 * 48000;
                track.addClip (clip);
            }
        session.commit (t, false);
        session.setTransport (TransportState::stopped);
        ui::TimelineZoom zoom;
        zoom.zoomToFit (session, (float) width);
        std::vector<std::unique_ptr<ui::WaveformView>> views;
        for (int track = 0; track < 16; ++track)
            for (int c = 0; c < 16; ++c)
            {
                views.push_back (std::make_unique<ui::WaveformView> (session, track, zoom, c));
                views.back()->setSize (width, 80);
                views.back()->refresh();
            }
        for (auto _ : state)
            for (auto& v : views)
                v->refresh();
    }
    folder.deleteRecursively();
}
BENCHMARK (BM_WaveformIdleLanes)->Unit (benchmark::kMicrosecond);
