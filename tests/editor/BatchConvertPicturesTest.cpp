// The rows of the Batch Convert list in every status, the empty list and the drop hint, each
// painted into a picture and compared with its reviewed reference (tests/editor/reference). Set
// SPOOLBOX_WRITE_REFERENCES=1 to write new references, then look at them before keeping them.

#include "BatchPanelTesting.h"
#include "look/ControlTesting.h"
#include "look/Skin.h"

#include <cstdlib>

using namespace spoolbox;
using namespace spoolbox::testing;
using batch::ItemStatus;

namespace
{
constexpr int rowWidth = 900, rowHeight = 104;

// A readable stereo file as the common starting point; the callers change only what their row
// needs. The path is fixed and need not exist, so the painted text is the same on every machine.
batch::Item item (const char* name, ItemStatus status)
{
    batch::Item i;
    i.source = juce::File ("/home/listener/Music/Live at the Hall").getChildFile (name);
    i.status = status;
    i.info.ok = true;
    i.info.formatName = "WAV";
    i.info.sampleRate = 44100.0;
    i.info.channels = 2;
    // The length is counted in samples per channel: 44100 * 200 at 44100 Hz is 200 seconds, or
    // 3:20.
    i.info.length = 44100 * 200;
    i.info.bitsPerSample = 16;
    return i;
}

// The values have to agree with each other: 0x3f has six bits set for the six channels, and 96000
// * 65 samples at 96 kHz last 65 seconds. needsMixdown is set by hand because no scan fills it in.
batch::Item sixChannels()
{
    auto i = item ("Surround Mix.wav", ItemStatus::waiting);
    i.info.sampleRate = 96000.0;
    i.info.length = 96000 * 65;
    i.info.bitsPerSample = 24;
    i.info.channels = 6;
    i.info.channelMask = 0x3f;
    i.info.needsMixdown = true;
    return i;
}

// The name is also the name of the reference picture, so renaming a row separates it from its
// reference. held stands for a recording in progress while the row is painted.
struct Row
{
    const char* name;
    batch::Item item;
    bool selected = false;
    bool held = false;
};

std::vector<Row> rows()
{
    auto converting = item ("Second Song.wav", ItemStatus::converting);
    converting.progress = 0.375;
    auto done = item ("First Song.flac", ItemStatus::done);
    done.info.formatName = "FLAC";
    done.info.sampleRate = 96000.0;
    done.info.length = 96000 * 181;
    done.output = juce::File ("/home/listener/Music/Spoolbox Converted/First Song.mp3");
    done.message = "Resampled 96 kHz to 48 kHz (MP3 takes 32, 44.1 or 48 kHz); tags copied";
    auto unreadable = item ("Old Voice Memo.amr", ItemStatus::unreadable);
    // Wipes the details that item() filled in, as no reader could have supplied them.
    unreadable.info = {};
    unreadable.message = "No reader of this build opens AMR files.";
    auto failed = item ("Damaged Take.wav", ItemStatus::failed);
    failed.message = "The file ended early: the data stops after 0:41.";
    auto cancelled = item ("Encore.wav", ItemStatus::cancelled);
    cancelled.message = "Not converted: the batch was cancelled.";
    // Only the rate is changed, not the length: the same 8,820,000 samples at 22050 Hz last 400
    // seconds, or 6:40.
    auto resampled = item ("Interlude.wav", ItemStatus::waiting);
    resampled.info.sampleRate = 22050.0;
    return {
        { "RowWaiting", resampled },     { "RowNeedsMixdown", sixChannels() },
        { "RowConverting", converting }, { "RowConvertingHeld", converting, false, true },
        { "RowDone", done, true },       { "RowUnreadable", unreadable },
        { "RowFailed", failed },         { "RowCancelled", cancelled },
    };
}

void compareWithReference (const juce::String& name, const juce::Image& image)
{
    expectLikeReference ("editor", name, image);
}

// The row on the list's dark background, as the list box shows it.
juce::Image paintRow (ui::BatchConvertPanel& panel, int row, bool selected)
{
    juce::Image image (juce::Image::ARGB, rowWidth, rowHeight, true);
    juce::Graphics g (image);
    // The image starts out transparent. Without this fill, whatever the row leaves unpainted would
    // stay transparent in the picture.
    g.fillAll (juce::Colour (0xff0e0d0c));
    panel.paintListBoxItem (row, g, rowWidth, rowHeight, selected);
    return image;
}

// The skin is shared by the whole program, so it is set to 0 before each test and put back to 0
// afterwards, whatever other tests choose.
class BatchPictures : public PanelTest
{
protected:
    void SetUp() override { ui::setCurrentSkin (0); }
    void TearDown() override { ui::setCurrentSkin (0); }
};
} // namespace

TEST_F (BatchPictures, EveryStatusRowMatchesItsReference)
{
    auto panel = makePanel();
    for (const auto& row : rows())
    {
        panel->items = { row.item };
        // A fixed angle keeps the reels of the converting row the same in every run; a timer tick
        // would move them.
        panel->spinAngle = 2.0f;
        // Set directly on the converter, so no transport change or tick is needed for the held
        // row.
        panel->converter.sessionRecording = row.held;
        compareWithReference (row.name, paintRow (*panel, 0, row.selected));
    }
    panel->converter.sessionRecording = false;
    // A row off the list paints nothing.
    const auto blank = paintRow (*panel, 5, false);
    EXPECT_EQ (blank.getPixelAt (200, 50), juce::Colour (0xff0e0d0c));
}

TEST_F (BatchPictures, MixDownSwitchRepaintsTheSixChannelRow)
{
    auto panel = makePanel();
    panel->items = { sixChannels() };
    // The items were replaced behind the list box's back, so it has to be told to count its rows
    // again.
    panel->list.updateContent();
    const auto off = paintRow (*panel, 0, false);

    // Attached only after the first picture, so that the count covers the switch alone.
    auto& repaints = RepaintRecorder::attach (panel->list);
    panel->downmixSwitch.setToggleState (true, juce::dontSendNotification);
    panel->downmixSwitch.onClick();
    EXPECT_GT (repaints.count(), 0);
    EXPECT_TRUE (stored().getBoolValue ("batchDownmix"));
    // Takes the recorder off the list again. The list owns its cached image and deletes it here,
    // so the count has to be read before this line.
    panel->list.setCachedComponentImage (nullptr);

    const auto on = paintRow (*panel, 0, false);
    // Shows that the switch changes the row at all, apart from the comparison with the reference.
    EXPECT_GT (differingPixels (on, off, 48), 200);
    compareWithReference ("RowMixedDown", on);
}

TEST_F (BatchPictures, EmptyListShowsTheCassetteAndTheDropHint)
{
    auto panel = makePanel();
    // A fixed size, since the references can only match pictures of the same dimensions.
    panel->setSize (800, 540);
    panel->destination = juce::File ("/home/listener/Music/Spoolbox Converted"); // not the test's own home
    compareWithReference ("EmptyList", render (*panel));
    panel->fileDragEnter ({ "/x/a.wav" }, 10, 10);
    const auto hover = render (*panel);
    compareWithReference ("DragHover", hover);
    panel->fileDragExit ({ "/x/a.wav" });
    // Leaving must take the hint away again: the new picture has to differ clearly from the one
    // with the hover.
    EXPECT_GT (differingPixels (render (*panel), hover, 48), 2000);
}
