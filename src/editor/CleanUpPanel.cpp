/*
 * Shows three rows of four keys, each row a one-of-four choice that is written to the settings as
 * soon as it is pressed. The constructor reads the stored choices back, so the panel opens as it
 * was last left. The big key turns the three choices into one CleanUpSettings, hands it to the
 * Session and dismisses the surrounding call-out box. Row and key numbers tie everything together:
 * the tables, the key array, the stored numbers and the arguments of cleanUpSettingsFor share the
 * same order.
 */
#include "CleanUpPanel.h"

#include "PanelLook.h"
#include "look/Fonts.h"
#include "look/Skin.h"
#include "session/Session.h"

namespace spoolbox::ui
{

namespace
{

// One row of the panel. A key's position in keys is the number stored under settingsKey, so
// reordering the captions would change what an already stored choice means. A null note is filled
// in by paint(), which picks a text that depends on the selection.
struct Row
{
    const char* caption;
    const char* keys[CleanUpPanel::keysPerRow];
    const char* settingsKey;
    int defaultChoice;
    const char* note;
};

// The order is fixed by settings(), which passes choices 0, 1 and 2 on by position as hum, clicks
// and hiss.
const Row rowTable[CleanUpPanel::rows] = {
    { "HUM", { "OFF", "FIND IT", "50 HZ", "60 HZ" }, "cleanHum", 1, "Mains hum, 50 or 60 Hz, and its multiples" },
    { "CLICKS",
      { "OFF", "LIGHT", "MEDIUM", "HEAVY" },
      "cleanClicks",
      0,
      "Clicks, pops and crackle - drums are left alone" },
    { "HISS", { "OFF", "-6 DB", "-12 DB", "-18 DB" }, "cleanHiss", 0, nullptr },
};

const char* const hissTip = "How far the hiss is turned down. Select a stretch with only the hiss in it first, or "
                            "the quietest parts are used.";

// Laid out as rowTable is, row by row and key by key. A null entry, as for each OFF, leaves the
// key without a tooltip.
const char* const tooltips[CleanUpPanel::rows][CleanUpPanel::keysPerRow] = {
    { nullptr,
      "Finds whether the hum is at 50 Hz (Europe, Asia, Africa, Australia) or 60 Hz (the Americas), and how exactly",
      "Mains hum at 50 Hz, and its multiples (100, 150, ... Hz)",
      "Mains hum at 60 Hz, and its multiples (120, 180, ... Hz)" },
    { nullptr, "The odd click - a dusty record, a bad cable. Drums and notes are left alone.",
      "Clicks and pops, smaller ones too", "Crackle: many small clicks, as on an old or worn record" },
    { nullptr, hissTip, hissTip, hissTip },
};

// Gives 50, 106 and 162 for the three rows. The step of 56 holds a key 28 high and the note that
// starts 30 below the row's top.
int rowY (int row)
{
    return 50 + 56 * row;
}

} // namespace

CleanUpPanel::CleanUpPanel (Session& sessionToUse) : session (sessionToUse)
{
    auto& stored = session.settings();
    for (int row = 0; row < rows; ++row)
    {
        const auto& r = rowTable[row];
        // The stored number is used as an index, so it is brought into 0 to 3 first: a 9 in the
        // settings file selects the last key.
        choices[(size_t) row] = juce::jlimit (0, keysPerRow - 1, stored.getIntValue (r.settingsKey, r.defaultChoice));
        for (int k = 0; k < keysPerRow; ++k)
        {
            auto& key = keys[(size_t) row][(size_t) k];
            key = std::make_unique<SmallKey> (r.keys[k]);
            addAndMakeVisible (*key);
            key->setWantsKeyboardFocus (false);
            key->setToggleState (k == choices[(size_t) row], juce::dontSendNotification);
            key->onClick = [this, row, k] { choose (row, k); };
            if (tooltips[row][k] != nullptr)
                key->setTooltip (tooltips[row][k]);
        }
    }
    addAndMakeVisible (cleanUpKey);
    cleanUpKey.setWantsKeyboardFocus (false);
    cleanUpKey.setTooltip ("The take is cleaned, and the clean one takes its place - UNDO brings the old one back");
    cleanUpKey.onClick = [this] { cleanUp(); };
    // Comes last because setting the size calls resized(), which dereferences every key made
    // above.
    setSize (width, height);
}

CleanUpPanel::~CleanUpPanel() = default;

juce::CallOutBox& CleanUpPanel::launch (Session& session, juce::Component& target)
{
    return launchPanelBox (std::make_unique<CleanUpPanel> (session), target.getScreenBounds());
}

// Lights the chosen key and darkens the other three, so exactly one key in a row is lit.
// Out-of-range arguments are clamped to the nearest row or key rather than ignored.
void CleanUpPanel::choose (int row, int key)
{
    row = juce::jlimit (0, rows - 1, row);
    key = juce::jlimit (0, keysPerRow - 1, key);
    choices[(size_t) row] = key;
    session.settings().setValue (rowTable[row].settingsKey, key);
    for (int k = 0; k < keysPerRow; ++k)
        keys[(size_t) row][(size_t) k]->setToggleState (k == key, juce::dontSendNotification);
    repaint();
}

CleanUpSettings CleanUpPanel::settings() const
{
    return Session::cleanUpSettingsFor (choices[0], choices[1], choices[2]);
}

void CleanUpPanel::cleanUp()
{
    session.cleanUp (settings());
    // The panel closes whether or not the clean-up started: the status line says why not.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

// Adds the track's name in the advanced deck only, and only when the selected number is a track of
// the present tape. In every other case the plain title stands.
juce::String CleanUpPanel::title() const
{
    juce::String text = "CLEAN UP";
    if (session.mode() == Session::advancedDeck && session.tape() != nullptr && session.selectedTrack() >= 0 &&
        session.selectedTrack() < (int) session.tape()->tracks.size())
        text << "  -  " << session.tape()->tracks[(size_t) session.selectedTrack()].name;
    return text;
}

void CleanUpPanel::resized()
{
    // The keys start at 110, 190, 270 and 350 and the last ends at 424, which is also the right
    // edge of the wide key below: 110 plus 314.
    for (int row = 0; row < rows; ++row)
        for (int k = 0; k < keysPerRow; ++k)
            keys[(size_t) row][(size_t) k]->setBounds (110 + 80 * k, rowY (row), 74, 28);
    cleanUpKey.setBounds (110, 222, 314, 32);
}

void CleanUpPanel::paint (juce::Graphics& g)
{
    paintPanelBackground (g, getLocalBounds().toFloat());
    const auto& skin = currentSkin();

    g.setColour (skin.wave);
    g.setFont (uiFont (14.0f, juce::Font::bold));
    g.drawText (title(), juce::Rectangle<int> (16, 12, getWidth() - 32, 20), juce::Justification::centredLeft);

    // Equal ends mean that nothing is selected.
    const bool highlight = session.highlightStart() != session.highlightEnd();
    for (int row = 0; row < rows; ++row)
    {
        const int y = rowY (row);
        g.setColour (skin.bandText);
        g.setFont (uiFont (12.0f, juce::Font::bold));
        g.drawText (rowTable[row].caption, juce::Rectangle<int> (16, y, 90, 28), juce::Justification::centredLeft);

        const char* note = rowTable[row].note;
        // Only the HISS row has no fixed note. Its text tells where the hiss will be learned from,
        // following the selection at the time of painting.
        if (note == nullptr)
            note = highlight ? "Learned from the selection: it should hold only the hiss"
                             : "Learned from the quietest parts (or select only the hiss first)";
        g.setColour (skin.bandText.withAlpha (0.55f));
        g.setFont (uiFont (9.5f));
        g.drawText (note, juce::Rectangle<int> (110, y + 30, 320, 14), juce::Justification::centredLeft);
    }

    g.setColour (skin.bandText.withAlpha (0.45f));
    g.setFont (uiFont (9.0f));
    g.drawText ("The whole take is cleaned, on its own, while you wait. UNDO brings back the take as it was.",
                juce::Rectangle<int> (16, getHeight() - 26, getWidth() - 32, 14), juce::Justification::centredLeft);
}

} // namespace spoolbox::ui
