// The right-click menu: its items as built, and what each choice does.

#include "EditorFixture.h"

using namespace spoolbox;
using namespace spoolbox::testing;
using T = ui::WaveformView::Target;

namespace
{
// The defaulted comparison looks at all four fields, so one EXPECT_EQ on two vectors checks order,
// ids, texts and states together.
struct Item
{
    int id;
    juce::String text;
    bool enabled, ticked;
    bool operator== (const Item&) const = default;
};

// GoogleTest finds this through Item's namespace and prints a failed comparison as readable rows
// instead of raw bytes.
std::ostream& operator<< (std::ostream& os, const Item& i)
{
    return os << i.id << " \"" << i.text << "\" " << (i.enabled ? "on" : "off") << (i.ticked ? " ticked" : "");
}

// The items in order; a separator is id 0 with an empty text, a header id 0 with its text.
std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        // A separator's text is forced to empty, so the expected rows don't depend on what the
        // menu stores in it.
        items.push_back ({ i.itemID, i.isSeparator ? juce::String() : i.text, i.isEnabled, i.isTicked });
    }
    return items;
}

class WaveformMenuTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        view = makeView();
    }
    std::vector<Item> menuAt (T target, juce::Point<float> p)
    {
        return itemsOf (view->buildMenu (view->menuContext (target, p)));
    }
    std::unique_ptr<ui::WaveformView> view;
};
} // namespace

TEST_F (WaveformMenuTest, TheGeneralMenuOnTheSimpleDeck)
{
    // Without a highlight the five selection items, 10, 11 and 20 to 22, are off. The clip is at 0
    // dB and has no volume changes, so 14 and 24 are off too, while the one-second fades keep 15
    // on. x 400 is 5 s into the take, clear of both fades.
    const std::vector<Item> expected {
        { 10, "Cut the selection\tDel", false, false },
        { 11, "Keep only the selection\tK", false, false },
        { 20, "Turn the selection up 1 dB\tUp", false, false },
        { 21, "Turn the selection down 1 dB\tDown", false, false },
        { 22, "The selection back to 0 dB", false, false },
        { 0, "", true, false },
        { 12, "Select all\tCtrl+A", true, false },
        { 13, "Normalize to -1 dBFS\tN", true, false },
        { 14, "Volume back to 0 dB", false, false },
        { 15, "Remove the fades", true, false },
        { 24, "Remove every volume change in selections", false, false },
        { 0, "", true, false },
        { 16, "Undo\tCtrl+Z", true, false },
        { 17, "Redo\tCtrl+Y", false, false },
        { 0, "", true, false },
        { 30, "Add an album divider here", true, false },
        { 0, "", true, false },
        { 18, "Zoom to fit\tF", true, false },
    };
    EXPECT_EQ (menuAt (T::waveform, { 400, 120 }), expected);
}

TEST_F (WaveformMenuTest, WithAHighlightOnTheAdvancedDeckAndOverADivider)
{
    session->setMode (Session::advancedDeck);
    session->selectClip (0, 0, false);
    session->addDivider (7 * second);
    highlight (4 * second, 6 * second);
    session->changeSelectionGain (2.0f);
    view->refresh();
    auto items = menuAt (T::waveform, { 250, 120 });
    // A missing id comes back as a disabled item with id -1, so a check on it fails instead of
    // reading past the list.
    const auto find = [&items] (int id)
    {
        for (const auto& i : items)
            if (i.id == id)
                return i;
        return Item { -1, {}, false, false };
    };
    EXPECT_TRUE (find (10).enabled);
    EXPECT_TRUE (find (22).enabled);
    EXPECT_EQ (find (23), (Item { 23, "Reverse the selection\tV", true, false }));

    // A lane view starts with the clip items.
    ui::TimelineZoom shared;
    shared.zoomToFit (*session, 800.0f);
    ui::WaveformView lane (*session, 0, shared, 0);
    lane.setSize (800, 100);
    const auto inside = itemsOf (lane.buildMenu (lane.menuContext (T::waveform, { 150, 60 })));
    ASSERT_GE (inside.size(), 3u);
    EXPECT_EQ (inside[0], (Item { 41, "Split clip here\tS at playhead", true, false }));
    EXPECT_EQ (inside[1], (Item { 40, "Delete clip\tDel / Backspace", true, false }));
    // The first row is off at x 3 though it was on at x 150: whether the clip can be split depends
    // on the point in the context.
    const auto beforeTrim = itemsOf (lane.buildMenu (lane.menuContext (T::waveform, { 3, 60 })));
    EXPECT_FALSE (beforeTrim[0].enabled);
}

TEST_F (WaveformMenuTest, TheFadeMenuTicksTheCurrentShape)
{
    // The ids are one above the stored shape, so the ticked 2 stands for shape 1. The fade-in runs
    // from 1 s to 2 s, x 84.8 to 163.6 in the fitted view, so x 120 opens this menu although the
    // target passed is the plain waveform.
    const std::vector<Item> expected {
        { 0, "Fade in", true, false },           { 1, "Linear", true, false },      { 2, "S-Curve", true, true },
        { 3, "Log (equal power)", true, false }, { 4, "Exponential", true, false }, { 0, "", true, false },
        { 9, "No fade in", true, false },
    };
    EXPECT_EQ (menuAt (T::waveform, { 120, 120 }), expected); // inside the fade-in's span
    auto out = menuAt (T::fadeOutHandle, { 636, 35 });
    ASSERT_EQ (out.size(), 7u);
    EXPECT_EQ (out[0].text, "Fade out");
    EXPECT_EQ (out[6].text, "No fade out");

    view->menuChosen (4, view->menuContext (T::waveform, { 120, 120 }));
    EXPECT_EQ (session->currentEdit().fadeInShape, 3);
    // Both fade menus use id 9, and the context decides which fade goes. The fade-in keeps its
    // second.
    view->menuChosen (9, view->menuContext (T::fadeOutHandle, { 636, 35 }));
    EXPECT_EQ (session->currentEdit().fadeOut, 0);
    EXPECT_EQ (session->currentEdit().fadeIn, second);
}

TEST_F (WaveformMenuTest, EachChoiceActs)
{
    // Takes a fresh context for each choice. One kept from before an edit is refused, so sharing
    // it here would stop the later choices.
    const auto general = [this] { return view->menuContext (T::waveform, { 400, 120 }); };
    view->menuChosen (12, general());
    EXPECT_EQ (session->highlightInClip(), (TimeRange { 1 * second, 9 * second }));
    view->menuChosen (20, general());
    EXPECT_NEAR (session->selectionGain(), 1.0f, 1e-4f);
    view->menuChosen (22, general());
    EXPECT_NEAR (session->selectionGain(), 0.0f, 1e-4f);
    view->menuChosen (15, general());
    EXPECT_EQ (session->currentEdit().fadeIn + session->currentEdit().fadeOut, 0);
    // One undo brings the fade-in back and one redo takes it away again, so removing the fades is
    // a single step.
    view->menuChosen (16, general());
    EXPECT_EQ (session->currentEdit().fadeIn, second);
    view->menuChosen (17, general());
    EXPECT_EQ (session->currentEdit().fadeIn, 0);
    view->zoomBy (0.5, 100.0);
    view->menuChosen (18, general());
    EXPECT_TRUE (view->timelineZoom().fitWhole);
    highlight (4 * second, 6 * second);
    view->menuChosen (10, general());
    // The length counts the edited take without regard to the trims: 10 s less the 2 s cut leaves
    // 8 s.
    EXPECT_EQ (session->currentEdit().length(), 8 * second);
}

TEST_F (WaveformMenuTest, AChoiceAfterAnEditIsRefused)
{
    // The context has to be older than the edit below. Choice 14 would otherwise set the clip
    // volume to 0 dB; refused, it leaves -3 dB and gives the reason in the status text.
    const auto context = view->menuContext (T::waveform, { 400, 120 });
    EditState e = session->currentEdit();
    e.gain = -3.0f;
    ASSERT_TRUE (session->applyEdit (e));
    view->menuChosen (14, context);
    EXPECT_FLOAT_EQ (session->currentEdit().gain, -3.0f);
    EXPECT_EQ (session->statusText(), "The timeline changed. Open the clip menu again.");
}

TEST_F (WaveformMenuTest, DividersLandWhereTheMenuOpenedAndGoOnlyWhileThere)
{
    // Opened at x 300; the view scrolls before the choice is made.
    const auto at = std::llround (view->xToTimeline (300));
    // The context keeps the sample that was under x 300 when it was taken. After the zoom the same
    // x stands for another sample, yet the choice is still accepted, because a zoom doesn't make a
    // context stale.
    const auto context = view->menuContext (T::waveform, { 300, 120 });
    view->zoomBy (0.25, 700.0);
    view->menuChosen (30, context);
    ASSERT_EQ (session->albumDividers().size(), 1u);
    EXPECT_EQ (session->albumDividers()[0], at);

    // Without a display the test ends here as passed, with the first half already checked.
    if (! MouseWindow::available())
        return;
    view->zoomToFit();
    MouseWindow window (*view, 800, 240);
    const auto x = (float) view->timelineToX ((double) at);
    window.move ({ x + 2, 40 });
    const auto remove = view->menuContext (T::albumDivider, { x + 2, 40 });
    // Row 15 is where the general menu has the item that adds a divider, id 30. Over a divider the
    // row carries 31 instead.
    EXPECT_EQ (itemsOf (view->buildMenu (remove))[15].id, 31);
    // The context is refused while the divider is 2 s away and accepted once it is back, so what
    // counts is the divider's position, not whether it has moved in the meantime.
    session->moveDivider (0, at + 2 * second);
    view->menuChosen (31, remove);
    EXPECT_EQ (session->albumDividers().size(), 1u);
    EXPECT_EQ (session->statusText(), "The timeline changed. Open the clip menu again.");
    session->moveDivider (0, at);
    view->menuChosen (31, remove);
    EXPECT_TRUE (session->albumDividers().empty());
}

TEST_F (WaveformMenuTest, TheRestOfTheChoices)
{
    const auto general = [this] { return view->menuContext (T::waveform, { 400, 120 }); };
    highlight (4 * second, 6 * second);
    view->menuChosen (21, general());
    EXPECT_NEAR (session->selectionGain(), -1.0f, 1e-4f);
    view->menuChosen (20, general());
    view->menuChosen (11, general());
    // Keeping the selection moves the trims to the highlight, 6 s - 4 s, and one undo returns them
    // to 9 s - 1 s.
    EXPECT_EQ (session->currentEdit().trimOut - session->currentEdit().trimIn, 2 * second);
    session->undo();
    EXPECT_EQ (session->currentEdit().trimOut - session->currentEdit().trimIn, 8 * second);

    EditState e = session->currentEdit();
    e.addVolumeChange (2 * second, 3 * second, -5.0f);
    // At -20 dB the normalising has room to go up. How far depends on the take's own peak, so the
    // check below is on the direction.
    e.gain = -20.0f;
    ASSERT_TRUE (session->applyEdit (e));
    view->menuChosen (24, general());
    EXPECT_TRUE (session->currentEdit().volumeRegions.empty());
    view->menuChosen (13, general());
    EXPECT_GT (session->currentEdit().gain, -20.0f); // normalised up towards -1 dBFS
    view->menuChosen (14, general());
    EXPECT_FLOAT_EQ (session->currentEdit().gain, 0.0f);
}

TEST_F (WaveformMenuTest, ALaneSplitsAtTheMenuPointAndDeletesItsClip)
{
    session->setMode (Session::advancedDeck);
    ui::TimelineZoom shared;
    shared.zoomToFit (*session, 800.0f);
    ui::WaveformView lane (*session, 0, shared, 0);
    lane.setSize (800, 100);
    lane.refresh();
    const auto at = std::llround (lane.xToTimeline (150));
    const auto context = lane.menuContext (T::waveform, { 150, 60 });
    lane.zoomBy (0.5, 10.0); // the lanes own the zoom: nothing moves here, and M was taken at opening
    lane.menuChosen (41, context);
    ASSERT_EQ (session->tape()->tracks[0].clipCount(), 2);
    EXPECT_EQ (session->tape()->tracks[0].clipRange (1, session->tape()->rate).first, at);
    // Made after the split, because the 1 at the end refers to the second clip, which the track
    // doesn't have before.
    ui::WaveformView otherLane (*session, 0, shared, 1);
    otherLane.setSize (800, 100);
    otherLane.menuChosen (40, otherLane.menuContext (T::waveform, { 200, 60 }));
    EXPECT_EQ (session->tape()->tracks[0].clipCount(), 1);
}

TEST_F (WaveformMenuTest, WithoutFramesNothingIsEditable)
{
    TapeState t = *session->tape();
    // A take that was created but given no frames, with an edit of length 0 to match.
    t.tracks[0].firstClip.take = Take::create (rate, 2, 10.0);
    t.tracks[0].firstClip.edit = EditState (0);
    session->commit (t, false);
    view->refresh();
    EXPECT_FALSE (session->canEdit());
    // On a take with frames the first two points are at the clip volume handle and the start trim
    // handle.
    for (const auto& p : { juce::Point<float> { 400, 35 }, { 86, 180 }, { 250, 120 } })
        EXPECT_EQ (view->hitTestTarget (p), T::waveform);
    EXPECT_EQ (view->createHandleSettings (T::gainHandle), nullptr);
}
