// The exact-value panel of a handle, built by the view for the fixture take.

#include "EditorFixture.h"

using namespace spoolbox;
using namespace spoolbox::testing;
using T = ui::WaveformView::Target;

namespace
{
// Tests work a settings panel through its controls and then check the session: panelFor opens the
// panel of one handle, child finds a control by its component ID, type enters text, and undoDepth
// and clip read back what the edit did. The view is a member here, so it is destroyed before any
// member of EditorTest.
class WaveformSettingsTest : public EditorTest
{
protected:
    void SetUp() override
    {
        // gtest calls only this override, so the base fixture has to be set up by hand, before the
        // view is built.
        EditorTest::SetUp();
        view = makeView();
    }

    std::unique_ptr<ui::WaveformSettings> panelFor (T target)
    {
        auto c = view->createHandleSettings (target);
        auto* p = dynamic_cast<ui::WaveformSettings*> (c.get());
        EXPECT_NE (p, nullptr);
        // Ownership moves from c to the returned pointer; without the release both would delete
        // the same panel.
        c.release();
        return std::unique_ptr<ui::WaveformSettings> (p);
    }
    // findChildWithID looks at direct children only, so a control nested deeper in the panel would
    // not be found.
    template <typename C> static C& child (juce::Component& panel, const char* id)
    {
        auto* c = dynamic_cast<C*> (panel.findChildWithID (id));
        EXPECT_NE (c, nullptr) << id;
        return *c;
    }
    // Sets the text without a change message and calls the Return handler directly, so the value
    // is taken over by onReturnKey alone, without keyboard focus.
    static void type (juce::Component& panel, const char* id, const juce::String& text)
    {
        auto& editor = child<juce::TextEditor> (panel, id);
        editor.setText (text, false);
        editor.onReturnKey();
    }
    size_t undoDepth() const { return session->undoStack().size(); }
    // Looks the clip up afresh on each call, so a check after an edit reads the tape as it is
    // then.
    const Clip& clip() const { return session->tape()->tracks[0].firstClip; }

    std::unique_ptr<ui::WaveformView> view;
};
} // namespace

TEST_F (WaveformSettingsTest, ASliderDragIsOneUndoStepAndClosingMidDragEndsIt)
{
    auto panel = panelFor (T::gainHandle);
    auto& slider = child<juce::Slider> (*panel, "handle-value");
    EXPECT_EQ (slider.getValue(), 0.0);
    const auto depth = undoDepth();
    // The synchronous setValue runs the slider's handlers before it returns. Both values fall
    // between drag start and drag end, so the undo depth grows by 1, not 2.
    slider.onDragStart();
    slider.setValue (-3.0, juce::sendNotificationSync);
    slider.setValue (-6.0, juce::sendNotificationSync);
    slider.onDragEnd();
    EXPECT_FLOAT_EQ (session->currentEdit().gain, -6.0f);
    EXPECT_EQ (undoDepth(), depth + 1);

    slider.onDragStart();
    slider.setValue (-9.0, juce::sendNotificationSync);
    EXPECT_TRUE (session->gestureOpen());
    // The slider goes with the panel, so its reference must not be used below. The gesture has to
    // end as one undo step although onDragEnd never ran.
    panel.reset(); // the box closes under the pointer
    EXPECT_FALSE (session->gestureOpen());
    EXPECT_EQ (undoDepth(), depth + 2);
    session->undo();
    EXPECT_FLOAT_EQ (session->currentEdit().gain, -6.0f);
}

TEST_F (WaveformSettingsTest, TypedValuesResetAndToggleAreOneStepEach)
{
    auto panel = panelFor (T::pitchHandle);
    EXPECT_EQ (panel->getHeight(), 300);
    // The steps counted from here: 150, 999, the toggle and the pitch make four. The refused text
    // adds none, and the reset adds one although it changes three values.
    const auto depth = undoDepth();
    type (*panel, "clip-speed", "150");
    EXPECT_FLOAT_EQ (clip().clipSpeed, 1.5f);
    type (*panel, "clip-speed", "999");
    EXPECT_FLOAT_EQ (clip().clipSpeed, 2.0f); // held to 200 %
    type (*panel, "clip-speed", "abc.");
    EXPECT_EQ (child<juce::TextEditor> (*panel, "clip-speed").getText(), "200.00");
    auto& keep = child<juce::ToggleButton> (*panel, "keep-tempo");
    // The state is set silently and the click handler called by hand, so the edit happens once, in
    // onClick.
    keep.setToggleState (false, juce::dontSendNotification);
    keep.onClick();
    EXPECT_FALSE (clip().clipKeepTempo);
    child<juce::Slider> (*panel, "handle-value").setValue (3.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (clip().clipPitch, 3.5f);
    EXPECT_EQ (undoDepth(), depth + 4);
    child<juce::TextButton> (*panel, "handle-reset").onClick();
    EXPECT_FLOAT_EQ (clip().clipPitch, 0.0f);
    EXPECT_FLOAT_EQ (clip().clipSpeed, 1.0f);
    EXPECT_TRUE (clip().clipKeepTempo);
    EXPECT_EQ (undoDepth(), depth + 5);
}

TEST_F (WaveformSettingsTest, ATypedDurationSetsTheSpeedWithinItsRange)
{
    auto panel = panelFor (T::pitchHandle);
    // The clip lasts 8 s at speed 1, so the speed is 8 divided by the typed duration: 16 gives
    // 0.5. The pitch set just before must survive that.
    auto& duration = child<juce::TextEditor> (*panel, "clip-duration");
    EXPECT_EQ (duration.getText(), "8.0000");
    child<juce::Slider> (*panel, "handle-value").setValue (2.0, juce::sendNotificationSync);
    type (*panel, "clip-duration", "16");
    EXPECT_FLOAT_EQ (clip().clipSpeed, 0.5f);
    EXPECT_FLOAT_EQ (clip().clipPitch, 2.0f);
    EXPECT_EQ (duration.getText(), "16.0000");
    struct Case
    {
        const char* typed;
        float speed;
        const char* shown;
    };
    // The first two ask for speeds far outside 0.5 to 2 and are held to the nearer limit. A
    // duration of 0 is ignored, not held to a limit: the speed stays at the 0.5 left by the case
    // before it, so the order matters.
    for (const auto c : { Case { "0.0000000001", 2.0f, "4.0000" }, Case { "99999999999", 0.5f, "16.0000" },
                          Case { "0", 0.5f, "16.0000" } })
    {
        type (*panel, "clip-duration", c.typed);
        EXPECT_FLOAT_EQ (clip().clipSpeed, c.speed) << c.typed;
        EXPECT_EQ (duration.getText(), c.shown) << c.typed;
    }
}

TEST_F (WaveformSettingsTest, FadesStayWithinTheClipAndTheRoomLeft)
{
    auto panel = panelFor (T::fadeInHandle);
    EXPECT_EQ (panel->getHeight(), 190);
    auto& slider = child<juce::Slider> (*panel, "handle-value");
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 8000.0);
    EXPECT_DOUBLE_EQ (slider.getValue(), 1000.0);
    // The clip is 8 s long and its fade-out takes 1 s, so 7500 ms is cut to 7000 and the slider is
    // set back to match.
    slider.setValue (7500.0, juce::sendNotificationSync);
    EXPECT_EQ (session->currentEdit().fadeIn, 7 * second); // the fade-out keeps its second
    EXPECT_DOUBLE_EQ (slider.getValue(), 7000.0);
    // Item IDs are one above the stored shape, since JUCE keeps ID 0 for "nothing selected": 4
    // stores 3.
    child<juce::ComboBox> (*panel, "fade-shape").setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (session->currentEdit().fadeInShape, 3);
    child<juce::TextButton> (*panel, "handle-reset").onClick();
    EXPECT_EQ (session->currentEdit().fadeIn, 0);

    // A fade-out with an origin of its own leaves the fade-in the whole trimmed length.
    EditState e = session->currentEdit();
    e.fadeOutOrigin = e.trimOut;
    ASSERT_TRUE (session->applyEdit (e));
    auto again = panelFor (T::fadeInHandle);
    child<juce::Slider> (*again, "handle-value").setValue (7500.0, juce::sendNotificationSync);
    EXPECT_EQ (session->currentEdit().fadeIn, 7 * second + second / 2);
}

TEST_F (WaveformSettingsTest, ASelectionPanelIsInertOnceTheHighlightMoved)
{
    highlight (4 * second, 6 * second);
    auto panel = panelFor (T::selectionVolumeHandle);
    auto& slider = child<juce::Slider> (*panel, "handle-value");
    const auto depth = undoDepth();
    slider.setValue (-4.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (session->selectionVolume().db, -4.0f);
    EXPECT_EQ (undoDepth(), depth); // temporary settings are not undoable

    // The panel belongs to the highlight it was opened for. Once the start moves from 4 s to 3 s,
    // a new value is dropped and the slider returns to 0, not to the -4 set in between.
    highlight (3 * second, 6 * second);
    const auto before = session->selectionVolume();
    slider.setValue (-8.0, juce::sendNotificationSync);
    EXPECT_EQ (session->selectionVolume(), before);
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.0); // back to the values it opened with

    // A panel opened now takes its limit from the new highlight: 6 s - 3 s = 3000 ms.
    auto fade = panelFor (T::selectionFadeInHandle);
    auto& length = child<juce::Slider> (*fade, "handle-value");
    EXPECT_DOUBLE_EQ (length.getMaximum(), 3000.0);
    length.setValue (500.0, juce::sendNotificationSync);
    EXPECT_EQ (session->selectionVolume().fadeIn, second / 2);
}

TEST_F (WaveformSettingsTest, NothingOpensWithoutAnEditableClip)
{
    session->setTransport (TransportState::recording);
    EXPECT_EQ (view->createHandleSettings (T::gainHandle), nullptr);
    // The same call has to succeed once the transport stops, which shows that recording alone
    // blocked it.
    session->setTransport (TransportState::stopped);
    EXPECT_NE (view->createHandleSettings (T::gainHandle), nullptr);
}
