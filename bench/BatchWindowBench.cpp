/*
 * Measures what the batch panel costs the message thread with a very long file list. A tree of
 * small WAV files is kept in the temp folder between runs, and a fixture builds a session and a
 * panel whose timer is stopped, so the benchmarks decide when a tick happens. One benchmark waits
 * for the scan and then times refresh and paint; the other times the ticks made while a scan is
 * still running.
 */
#include "editor/BatchConvertPanel.h"
#include "session/Session.h"

#include <benchmark/benchmark.h>
#include <chrono>

using namespace spoolbox;

// The Batch Convert panel with a list of 10,000 files: refresh plus painting the visible rows,
// and the panel's 100 ms tick while the converter scans a dropped tree of 10,000 files (the
// message thread never waits for the scan: each tick only reads the converter's counters and
// copies its list when it changed).
namespace
{
constexpr int folders = 20, filesPerFolder = 500;

// A tree of 10,000 tiny WAV files (a tenth of a second of silence each), made once.
const juce::File& tree()
{
    static const juce::File root = []
    {
        auto folder =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("spoolbox-bench-batchwin");
        // The marker file is created last, so a tree left half built by an interrupted run lacks
        // it and is made again from scratch.
        if (folder.getChildFile ("done").existsAsFile())
            return folder;
        folder.deleteRecursively();
        juce::MemoryOutputStream wav;
        // Mono 16-bit at 44100 Hz: 4410 frames last 0.1 s and take 8820 bytes.
        const int frames = 4410, bytes = frames * 2;
        wav.write ("RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 is 36, plus 8820
        // of data gives 8856.
        wav.writeInt (36 + bytes);
        wav.write ("WAVEfmt ", 8);
        wav.writeInt (16);
        wav.writeShort (1);
        wav.writeShort (1);
        wav.writeInt (44100);
        wav.writeInt (88200);
        wav.writeShort (2);
        wav.writeShort (16);
        wav.write ("data", 4);
        wav.writeInt (bytes);
        wav.writeRepeatedByte (0, (size_t) bytes);
        for (int f = 0; f < folders; ++f)
        {
            const auto sub = folder.getChildFile ("Album " + juce::String (f + 1));
            sub.createDirectory();
            for (int i = 0; i < filesPerFolder; ++i)
                sub.getChildFile ("Track " + juce::String (i + 1).paddedLeft ('0', 3) + ".wav")
                    .replaceWithData (wav.getData(), wav.getDataSize());
        }
        folder.getChildFile ("done").create();
        return folder;
    }();
    return root;
}

// The order of the members matters: JUCE is set up before the session and the panel and shut down
// after them, and the settings file is named before the session is built on it.
struct Bench
{
    Bench() : settings (juce::File::createTempFile (".settings")), session (false, settings)
    {
        session.settings().setValue ("batchSubfolders", true);
        panel = std::make_unique<ui::BatchConvertPanel> (session);
        panel->setSize (960, 740);
        panel->stopTimer(); // the benchmark ticks it itself
    }
    ~Bench()
    {
        panel = nullptr;
        settings.deleteFile();
    }
    void waitForScan() const
    {
        while (panel->converter.scanning)
            juce::Thread::sleep (10);
        // The scan may end after the last tick, so one more tick lets the panel take over the
        // final list.
        panel->timerCallback();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::File settings;
    Session session;
    std::unique_ptr<ui::BatchConvertPanel> panel;
};
} // namespace

static void BM_BatchRefreshAndPaint10000Rows (benchmark::State& state)
{
    Bench bench;
    bench.panel->addFiles ({ tree() });
    bench.waitForScan();
    auto& panel = *bench.panel;
    juce::Image image (juce::Image::ARGB, panel.list.getWidth(), panel.list.getHeight(), true);
    // Scrolling to the middle makes the paint draw rows from deep inside the list rather than its
    // top.
    panel.list.scrollToEnsureRowIsOnscreen (5000);
    for (auto _ : state)
    {
        panel.refresh();
        juce::Graphics g (image);
        panel.list.paintEntireComponent (g, true);
    }
    state.counters["rows"] = (double) panel.items.size();
}
BENCHMARK (BM_BatchRefreshAndPaint10000Rows)->Unit (benchmark::kMillisecond);

static void BM_BatchTickWhileScanning10000Files (benchmark::State& state)
{
    Bench bench;
    // Makes or finds the tree before the loop, so the first pass does not have to write the files.
    tree();
    auto& panel = *bench.panel;
    double longest = 0.0, total = 0.0;
    long ticks = 0;
    for (auto _ : state)
    {
        panel.clearKey.onClick();
        panel.addFiles ({ tree() });
        double scanTicks = 0.0;
        while (panel.converter.scanning)
        {
            const auto start = std::chrono::steady_clock::now();
            panel.timerCallback();
            const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            scanTicks += seconds;
            longest = std::max (longest, seconds);
            ++ticks;
            juce::Thread::sleep (20);
        }
        total += scanTicks;
        // Only the time inside the ticks is reported, not the 20 ms sleeps between them: 50 ticks
        // of 0.2 ms make an iteration of 10 ms.
        state.SetIterationTime (scanTicks);
        bench.waitForScan();
    }
    state.counters["ticks"] = (double) ticks;
    // The average runs over the ticks of all iterations. A scan that ends before the first check
    // gives no tick at all, hence the test for zero.
    state.counters["ms per tick"] = ticks > 0 ? 1000.0 * total / (double) ticks : 0.0;
    state.counters["longest tick ms"] = 1000.0 * longest;
}
BENCHMARK (BM_BatchTickWhileScanning10000Files)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
