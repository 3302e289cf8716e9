/*
 * Times how long two ChannelStrip objects, one for a track and one for the master, take to refresh
 * from the Session they share. Both benchmarks use one scene, built on first use, and run its
 * tick(); the second writes new mixes to the session before each tick.
 */
#include "deck/ChannelStrip.h"
#include "session/Session.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

using namespace spoolbox;

// Both channel strips' refresh on a tick where nothing changed (it must repaint nothing and read
// little), and one where every knob of both strips follows a change of the model.
namespace
{
struct TwoStrips
{
    // Members are destroyed in reverse order, so the strips go before the session they were built
    // on.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::TemporaryFile settings { ".settings" };
    Session session { false, settings.getFile() };
    std::unique_ptr<ui::ChannelStrip> track, master;

    TwoStrips()
    {
        TapeState t;
        for (int i = 0; i < maxTracks; ++i)
            t.addTrack();
        session.replaceTape (t, "", Session::advancedDeck);
        track = std::make_unique<ui::ChannelStrip> (session, ui::ChannelStrip::Kind::track);
        master = std::make_unique<ui::ChannelStrip> (session, ui::ChannelStrip::Kind::master);
    }

    void tick()
    {
        session.takeTrackMeters();
        track->refresh (1.0 / 60.0);
        master->refresh (1.0 / 60.0);
    }
};

TwoStrips& strips()
{
    static TwoStrips s;
    return s;
}
} // namespace

static void BM_StripsIdleRefresh (benchmark::State& state)
{
    auto& s = strips();
    // This tick is untimed, so changes left over from the setup or another benchmark are not
    // measured.
    s.tick();
    for (auto _ : state)
        s.tick();
}
BENCHMARK (BM_StripsIdleRefresh);

static void BM_StripsRefreshAfterAChange (benchmark::State& state)
{
    auto& s = strips();
    float gain = 0.0f;
    for (auto _ : state)
    {
        TrackMix m = s.session.tape()->tracks[0].mix;
        // Climbs by 0.5 to 10.5, then falls back to -10, so the eq differs on each pass.
        gain = gain > 10.0f ? -10.0f : gain + 0.5f;
        m.eq = { gain, gain, 1000.0f + 100.0f * gain, gain, gain > 0.0f };
        s.session.setTrackMix (0, m);
        MasterMix master = s.session.tape()->master;
        master.eq = m.eq;
        s.session.setMasterMix (master);
        s.tick();
    }
}
BENCHMARK (BM_StripsRefreshAfterAChange);
