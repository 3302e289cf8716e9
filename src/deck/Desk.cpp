/*
 * Keeps two decks alive and shows one of them, scaled and centred over a painted background and
 * shadow. The constructor wires both decks' callbacks, then hooks the desk into the session as
 * change listener and confirm handler; the destructor undoes those hooks. Session changes arrive
 * in changeListenerCallback, which compares the session's settings with the current state and
 * switches deck or hotkeys only on a difference. Dropped files have their desk point mapped into
 * the track lanes before the session gets them.
 */
#include "Desk.h"

#include "SessionReads.h"
#include "TrackLanes.h"
#include "app/AboutPanel.h"
#include "editor/BatchConvertWindow.h"
#include "formats/TakeLoader.h"
#include "look/Skin.h"
#include "look/TapeLookAndFeel.h"

namespace spoolbox::ui
{

Desk::Desk (Session& s, bool isInteractive) : session (s), simpleDeck (s), advancedDeck (s), interactive (isInteractive)
{
    addChildComponent (simpleDeck);
    addChildComponent (advancedDeck);

    reloadSkins (skinFolders());
    auto& settings = polled::settings (session);
    if (! selectSkinByName (settings.getValue ("skinName", {})))
        setCurrentSkin (settings.getIntValue ("skin", 0));
    refreshLook();

    for (DeckBase* deck : { (DeckBase*) &simpleDeck, (DeckBase*) &advancedDeck })
    {
        // The desk's own onTitle is looked up at each call, so the owner may set it after
        // construction.
        deck->onTitle = [this] (const juce::String& title)
        {
            if (onTitle)
                onTitle (title);
        };
        deck->onLookChanged = [this] { refreshLook(); };
        deck->onBadgeClicked = [this] (juce::Rectangle<int> badge) { showAboutPanel (session, badge); };
        deck->onBatchConvert = [this] { showBatchConvert(); };
    }

    polled::setConfirm (session, [this] (const juce::String& question, std::function<void()> onYes)
                        { askYesNo (question, std::move (onYes)); });
    session.addChangeListener (this);
    showCurrentDeck();
    applyHotkeys();
}

Desk::~Desk()
{
    // The session is only referenced and can outlive the desk, so its links to this object are cut
    // before the members are destroyed.
    session.removeChangeListener (this);
    polled::setConfirm (session, nullptr);
    deleteBatchConvertWindow (session);
    hotkeys.stop();
}

void Desk::applyHotkeys()
{
    if (! interactive || ! session.globalHotkeysSetting())
    {
        hotkeys.stop();
        return;
    }
    // Keys already held stay registered, so a repeated call neither starts them twice nor repeats
    // the messages below.
    if (hotkeys.isRunning())
        return;
    // The callback holds a weak reference, so a key that arrives after the desk is gone does
    // nothing.
    const auto notTaken = hotkeys.start (
        [weak = juce::WeakReference<Desk> (this)] (GlobalHotkeys::Key key)
        {
            if (weak != nullptr)
                weak->onHotkey (key);
        });
    if (hotkeys.unavailableReason().isNotEmpty())
        session.setStatus ("This desktop gives Spoolbox no system-wide keys (they need an X11 session). In Spoolbox's "
                           "window R records, P pauses, M marks and Space stops.",
                           false);
    else if (notTaken.isNotEmpty())
        session.setStatus ("Other programs hold the keys for " + notTaken +
                               " from any program, so Spoolbox could not take them (Spoolbox's own keys still work in "
                               "its window).",
                           false);
}

void Desk::onHotkey (GlobalHotkeys::Key key)
{
    if (key == GlobalHotkeys::rec)
    {
        if (session.isRecording())
            session.stop();
        else
            session.recordNow();
    }
    else if (key == GlobalHotkeys::pause)
        session.pause();
    else
        session.mark();
}

void Desk::showBatchConvert()
{
    showBatchConvertWindow (session);
}

// Follows the cached flag, not the session's setting, so the answer changes only once
// showCurrentDeck has run.
DeckBase& Desk::currentDeck()
{
    if (showingAdvanced)
        return advancedDeck;
    return simpleDeck;
}

void Desk::refreshLook()
{
    if (auto* look = dynamic_cast<TapeLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        look->applySkinColours();
    simpleDeck.lookChanged();
    advancedDeck.lookChanged();
    repaint();
}

void Desk::showCurrentDeck()
{
    // Set first, because currentDeck and the painting depend on it.
    showingAdvanced = polled::advanced (session);
    simpleDeck.setVisible (! showingAdvanced);
    advancedDeck.setVisible (showingAdvanced);
    resized();
    repaint();
    auto& deck = currentDeck();
    if (isShowing())
        deck.grabKeyboardFocus();
    if (onDesignSize)
        onDesignSize (deck.designWidth, deck.designHeight);
}

void Desk::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (interactive && session.globalHotkeysSetting() != hotkeys.isRunning())
        applyHotkeys();
    if (polled::advanced (session) != showingAdvanced)
        showCurrentDeck();
}

void Desk::askYesNo (const juce::String& question, std::function<void()> onYes)
{
    askInBox (*this, question, "Yes", std::move (onYes));
}

void Desk::resized()
{
    for (DeckBase* deck : { (DeckBase*) &simpleDeck, (DeckBase*) &advancedDeck })
    {
        // The bounds stay in design units and the transform alone does the scaling. Both decks are
        // placed, so the hidden one is ready when it is shown.
        deck->setBounds (0, 0, deck->designWidth, deck->designHeight);
        // The smaller ratio fits both sides: a 1000 x 500 design on a 1200 x 801 desk gives min
        // (1.602, 1.2) = 1.2, so 1200 x 600.
        const double s = std::min ((double) getHeight() / deck->designHeight, (double) getWidth() / deck->designWidth);
        if (s <= 0.0)
            continue; // not laid out yet: a zero scale has no inverse
        // The margins are rounded in physical pixels, which keeps the deck's corner on the pixel
        // grid. In the example above at a display scale of 1.5, oy is 100.5 x 1.5 = 150.75,
        // rounded to 151, and the deck moves down by 151 / 1.5 = 100.67.
        const double k = std::max (1.0, (double) getApproximateScaleFactorForComponent (this));
        const double ox = std::round ((getWidth() - s * deck->designWidth) * 0.5 * k);
        const double oy = std::round ((getHeight() - s * deck->designHeight) * 0.5 * k);
        deck->setTransform (juce::AffineTransform::scale ((float) s).translated ((float) (ox / k), (float) (oy / k)));
    }
}

void Desk::paint (juce::Graphics& g)
{
    const auto& skin = currentSkin();
    const auto bounds = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient (skin.desk.brighter (0.35f), bounds.getCentre(), skin.desk, {}, true));
    g.fillAll();

    const auto& deck = currentDeck();
    const auto area = deck.getBounds().toFloat().transformedBy (deck.getTransform());
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float l = std::max (0.3f, w / (float) deck.designWidth);
    // Ten overlapping layers, the largest and faintest first, add up to a shadow that is darkest
    // at the deck's edge. With l = 1 and n = 10, e is 14 and the layer is shifted down by 16, so
    // it starts 2 below the deck's top and ends 30 below its bottom: no layer shows above the
    // deck.
    for (int n = 10; n >= 1; --n)
    {
        g.setColour (juce::Colours::black.withAlpha (0.015f + 0.08f * (1.0f - (float) n / 10.0f)));
        const float e = 1.4f * (float) n * l;
        g.fillRoundedRectangle (x - e, y - e + 1.6f * (float) n * l, std::max (w + 2 * e, 0.0f),
                                std::max (h + 2 * e, 0.0f), 18.0f * l + (float) n);
    }
}

bool Desk::isInterestedInFileDrag (const juce::StringArray& files)
{
    return std::any_of (files.begin(), files.end(),
                        [] (const juce::String& f) { return isLoadableFile (juce::File (f)); });
}

// Files dragged over the track lanes show where they would land (desk point in pixels).
void Desk::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    fileDragMove (files, x, y);
}

void Desk::fileDragMove (const juce::StringArray&, int x, int y)
{
    if (auto* lanes = trackLanesOf (currentDeck()))
    {
        const auto p = lanes->getLocalPoint (this, juce::Point<int> (x, y));
        // The setting can change before the deck on screen follows it, so both must say Advanced
        // before a landing place is shown.
        lanes->setDropHighlight (p, polled::advanced (session) && currentDeck().isAdvancedDeck() &&
                                        lanes->getLocalBounds().contains (p));
    }
}

void Desk::fileDragExit (const juce::StringArray&)
{
    if (auto* lanes = trackLanesOf (currentDeck()))
        lanes->setDropHighlight ({}, false);
}

void Desk::filesDropped (const juce::StringArray& files, int x, int y)
{
    fileDragExit (files);
    if (! isInterestedInFileDrag (files))
        return;
    std::vector<juce::File> loadable;
    for (const auto& f : files)
        if (isLoadableFile (juce::File (f)))
            loadable.emplace_back (f);

    // The Simple deck takes them at the start of its one track; the Advanced deck where they fell
    // on the lanes, else on the selected track at the playhead.
    TrackLanes::DropTarget target;
    if (polled::advanced (session) && currentDeck().isAdvancedDeck())
    {
        auto* lanes = trackLanesOf (currentDeck());
        const auto p = lanes != nullptr ? lanes->getLocalPoint (this, juce::Point<int> (x, y)) : juce::Point<int>();
        // The playhead counts samples: 88200 at a rate of 44100 becomes 2.0 seconds.
        if (lanes != nullptr && lanes->getLocalBounds().contains (p))
            target = lanes->dropTargetAt (p);
        else
            target = { session.selectedTrack(), (double) session.playheadPosition() / session.sampleRate() };
    }
    session.dropFiles (loadable, target.track, target.seconds);
}

} // namespace spoolbox::ui
