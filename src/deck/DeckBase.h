#pragma once

#include "DeckStates.h"
#include "FileChoosers.h"
#include "engine/RecordSource.h"
#include "formats/SaveFormat.h"
#include "look/CassetteView.h"
#include "look/CounterDisplay.h"
#include "look/LampSwitch.h"
#include "look/ModeSwitch.h"
#include "look/PianoKey.h"
#include "look/SmallKey.h"
#include "look/VuMeter.h"

#include <array>
#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <map>
#include <set>

namespace spoolbox
{
class Session;
}

namespace spoolbox::ui
{

// What a key press asks the deck for.
enum class DeckKey
{
    none,      // not used by the deck
    swallowed, // used, and nothing happens (shortcuts are off)
    back5,
    back30,
    forward5,
    forward30,
    playOrStop,
    record,
    pause,
    mark,
    toStart,
    toEnd,
    deleteSelection,
    keep,
    normalize,
    louder1,
    louder3,
    quieter1,
    quieter3,
    reverse,
    loop,
    undo,
    redo,
    selectAll,
    saveMenu,
    split,
    chooseFile,
    zoomOut,
    zoomIn,
    fit,
    escape
};

// The deck's keyboard table. arrowsTaken: the focused component (or a parent) uses the arrow keys.
DeckKey deckKeyFor (const juce::KeyPress& key, bool advancedDeck, bool arrowsTaken);
// Keys that toggle act once per press; their auto-repeat presses do nothing.
bool actsOncePerPress (DeckKey);

// The tape-deck face both decks share: transport keys, edit keys, lamps, RECORD FROM, meters,
// counter and cassette. It wires every control to the Session, keeps them in step on a 60 Hz
// timer, paints the face plate once into an image, answers the keyboard and asks before quitting.
// A subclass gives the design size, places the controls and adds its own views.
class DeckBase : public juce::Component,
                 public juce::Timer,
                 public juce::ChangeListener,
                 public juce::DragAndDropContainer
{
public:
    // The DRAG SECTION grip: one external drag per press, once the pointer has moved 7 pixels.
    class SectionGrip : public SmallKey
    {
    public:
        SectionGrip();
        std::function<void()> onDragOut;
        bool dragStarted = false;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
    };

    // RECORD FROM: rebuilt each time it is about to open.
    class SourceBox : public juce::ComboBox
    {
    public:
        std::function<void()> onBeforePopup;
        void showPopup() override;
    };

    DeckBase (Session& session, int designWidth, int designHeight);
    ~DeckBase() override;

    std::function<void (const juce::String&)> onTitle;
    std::function<void()> onLookChanged;
    std::function<void (juce::Rectangle<int>)> onBadgeClicked;
    std::function<void()> onBatchConvert;

    SectionGrip sectionGrip;
    std::vector<juce::Rectangle<int>> keyCaptionBoxes;

    Session& session;
    const int designWidth, designHeight;

    CassetteView cassette;
    VuMeter leftMeter { "L" }, rightMeter { "R" };
    CounterDisplay counter;

    PianoKey recKey, playKey, pauseKey, stopKey, startKey, endKey, ejectKey, loadKey, saveKey;
    std::array<PianoKey*, 9> transportKeys;

    SmallKey cutKey { "CUT" }, keepKey { "KEEP" }, normalizeKey { "NORMALIZE" }, louderKey { "LOUDER" },
        quieterKey { "QUIETER" }, reverseKey { "REVERSE" }, undoKey { "UNDO" }, redoKey { "REDO" },
        zoomOutKey { "ZOOM -" }, zoomInKey { "ZOOM +" }, fitKey { "FIT" }, pitchFxKey { "PITCH / FX" },
        albumKey { "ALBUM" }, cleanUpKey { "CLEAN UP" }, timerKey { "TIMER" }, recSetupKey { "REC SETUP" };

    SourceBox sourceBox;
    std::map<int, RecordSource> sourceById;

    LampSwitch fullLevelLamp { "FULL LEVEL" }, autoRecLamp { "AUTO REC" }, loopLamp { "LOOP" };
    ModeSwitch modeSwitch;
    SmallKey colorsKey { "COLORS" };

    std::unique_ptr<juce::FileChooser> fileChooser;
    // How the choosers are started (tests put their own in), and the cover over the desk while an
    // outside dialog is open (FileChoosers.cpp).
    DeckChooserLauncher launchChooser = launchNativeChooser;
    std::unique_ptr<juce::Component> chooserCover;
    void coverWhileChoosing (bool on);

    // The menus of COLORS, SAVE, LOAD, EJECT and ALBUM (DeckMenus.cpp), and the choosers they
    // lead to (FileChoosers.cpp).
    void showSkinMenu();
    void showSaveMenu();
    void showLoadMenu();
    void showEjectMenu();
    void showAlbumMenu();
    void chooseSaveFile (const SaveOptions& options, bool stems);
    void chooseTapeToSave();
    void chooseFileToLoad (bool asNewTrack);
    void chooseTapeToOpen();
    void chooseAlbumFolder (const SaveOptions& options);
    juce::TooltipWindow tooltipWindow { this, 600 };

    juce::Image brushedTexture, woodTexture, hammeredTexture, faceImage;
    float faceImageScale = 0.0f;

    double lastTickMs = 0.0;
    double pendingMeterSeconds = 0.0;
    bool skipMeterTick = false;
    int sourceHelpTicks = 0;
    juce::String lastTitle;

    // The quit question: a recording is stopped first; with unsaved work or a running job the
    // deck asks, and only "Close" runs then.
    void requestQuit (std::function<void()> then);
    void settleMeters (float gain, float peak);
    juce::Rectangle<int> badgeBounds() const;
    void lookChanged();

    // One tick of the 60 Hz timer, callable directly (still pictures, tests): dtSeconds is the
    // time since the previous tick, clamped to 0..0.25 s.
    void tick (double dtSeconds);

    void rebuildSourceList();
    void updateSourceHelp();
    void showPlayModeMenu();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType) override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    virtual void refresh (double elapsedSeconds) = 0;
    virtual void zoomBy (double factor) = 0;
    virtual void zoomToFit() = 0;
    virtual void paintFaceLabels (juce::Graphics&) = 0;
    virtual void paintReadouts (juce::Graphics&) {}

    bool isAdvancedDeck() const noexcept { return designWidth == 1500; }

protected:
    void layOutTransportKeys (int x, int y, int keyWidth, int gap, int height);
    void paintFacePlate (juce::Graphics&);
    void paintKeyCaptions (juce::Graphics&);

    // The reel length and counter duration in seconds for this tick; by deck.
    virtual double reelLengthSamples (bool recording) const = 0;
    virtual double counterDurationSeconds (bool recording, double reelLength) const = 0;

private:
    void launch (const ChooserRequest&, std::function<void (DeckBase&, const juce::File&)> onAnswer);
    void wireControls();
    void dragSectionOut();
    void perform (DeckKey);
    void applyLights (const DeckLights&);

    std::set<int> heldKeys; // toggling keys held down: their auto-repeat presses are ignored

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeckBase)
    JUCE_DECLARE_NON_COPYABLE (DeckBase)
};

// An asynchronous question box titled "Spoolbox" with the button goOn (result 1) and "Cancel";
// only goOn runs onGoOn.
void askInBox (juce::Component& owner, const juce::String& question, const juce::String& goOn,
               std::function<void()> onGoOn);

// What a file drag to another program carries: the file's URI, percent-encoded (take names hold
// blanks, and the framework would otherwise send "file://" and the raw path).
juce::String dragUriFor (const juce::File& file);

// The quit question for the shown deck, or empty when closing needs no question.
juce::String quitQuestion (const Session& session);

// Whether a component or one of its parents takes the arrow keys itself (text editors, sliders,
// combo boxes, buttons, knobs, faders).
bool takesArrowKeys (const juce::Component* focused);

} // namespace spoolbox::ui
