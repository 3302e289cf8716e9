// The rows of the Batch Convert list, their tooltips and the drop hint drawn over the list.
// A row is painted from the panel's copy of the list alone.

#include "BatchConvertPanel.h"
#include "look/CassetteView.h"
#include "look/Fonts.h"
#include "look/Skin.h"
#include "model/TimeText.h"

namespace spoolbox::ui
{

namespace
{
using batch::ItemStatus;

const juce::Colour labelRed (0xffb3241e), labelBlue (0xff22306e), stripInk (0xff55503f);

// The wording of one row and the colour its lines share; paintListBoxItem dims the detail and
// notes from that colour.
struct RowTexts
{
    juce::String title, detail, notes;
    juce::Colour colour;
};

// Picks a row's wording by status. downmixOn and format matter only to waiting items, and held
// only to the one being converted.
RowTexts rowTexts (const batch::Item& item, bool downmixOn, bool held, int format)
{
    const auto& skin = currentSkin();
    const auto warning = skin.red.brighter (0.4f);
    const auto& info = item.info;
    switch (item.status)
    {
    case ItemStatus::waiting:
    {
        // Tells the user before the run that this file will be left out, while the switch can
        // still be turned on.
        if (info.needsMixdown && ! downmixOn)
            return { "Needs MIX DOWN TO STEREO",
                     "It has " + juce::String (info.channels) +
                         " channels. Turn the switch on to mix it to stereo; otherwise it is left out.",
                     {},
                     warning };
        auto detail = batch::resampleNote (info.sampleRate, format);
        if (info.needsMixdown)
        {
            auto mix = juce::String (info.channels) + " channels (" +
                       batch::stereoDownmix (info.channels, info.channelMask).layoutName + "): mixed down to stereo";
            // A file can need both steps, so the mixdown comes first and the resampling note
            // follows after a semicolon.
            detail = detail.isEmpty() ? mix : mix + "; " + detail;
        }
        return { "Waiting", detail, {}, skin.bandText.withAlpha (0.7f) };
    }
    case ItemStatus::unreadable:
        return { "Can't convert", item.message, {}, warning };
    case ItemStatus::converting:
    {
        juce::String detail;
        // A rate of zero would divide by zero, so such an item shows no clock. With 14,400,000
        // samples at 48000 Hz the length is 300 seconds, and a progress of 0.25 reads as 75
        // seconds of it.
        if (info.sampleRate > 0.0)
        {
            const double seconds = (double) info.length / info.sampleRate;
            detail = formatClock (seconds * item.progress, false) + " of " + formatClock (seconds, false);
        }
        if (held)
            return { "Waiting while Spoolbox records", detail, {}, skin.vfd };
        return { "Converting  " + juce::String (juce::roundToInt (item.progress * 100.0)) + "%", detail, {}, skin.vfd };
    }
    case ItemStatus::done:
        // The output name takes the detail line here, so any message moves to the notes, which
        // only this status fills.
        return { "Done", item.output.getFileName(), item.message, skin.vfd };
    case ItemStatus::failed:
        return { "Failed", item.message, {}, warning };
    case ItemStatus::cancelled:
        return { "Cancelled", item.message, {}, skin.bandText.withAlpha (0.6f) };
    }
    return {};
}

// An empty formatName means there is nothing to describe, so the strip falls back on the file's
// extension: "song.wma" gives "WMA  -  UNREADABLE". Upper-casing would also turn kHz into KHZ,
// hence the replacement.
juce::String formatStrip (const batch::Item& item)
{
    if (item.info.formatName.isNotEmpty())
        return batch::describeSource (item.info).toUpperCase().replace ("KHZ", "kHz");
    return item.source.getFileExtension().trimCharactersAtStart (".").toUpperCase() + "  -  UNREADABLE";
}
} // namespace

// Counts the panel's copy and not the converter's list, so the copy must be renewed before the
// list box is told to update.
int BatchConvertPanel::getNumRows()
{
    return (int) items.size();
}

void BatchConvertPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // A ListBox may ask for rows past the end of the list in order to fill its empty space.
    if (row < 0 || row >= (int) items.size())
        return;
    const auto& item = items[(size_t) row];
    const auto& skin = currentSkin();
    // The cassette's size follows the row height: 104 gives ch = 92 and cw about 145. The label,
    // strip and lamp below are fractions of these, shifted by the cassette's corner at (10, 6).
    const float h = (float) height, w = (float) width, ch = h - 12.0f, cw = ch * 1.58f;

    if (rowIsSelected)
    {
        g.setColour (skin.wave.withAlpha (0.14f));
        g.fillRect (0, 0, width, height);
    }

    const bool held = heldForRecording();
    // Failed and cancelled items keep their last progress, so their tape stays wound to where the
    // work stopped.
    const double position = item.status == ItemStatus::done ? 1.0
                            : (item.status == ItemStatus::waiting || item.status == ItemStatus::unreadable)
                                ? 0.0
                                : item.progress;
    float leftAngle = 0.0f, rightAngle = 0.4f;
    // The reels turn only for the item being converted, and they stand still while a recording
    // holds it up.
    if (item.status == ItemStatus::converting && ! held)
    {
        leftAngle = -spinAngle;
        // The right reel turns faster while the tape is near its start: 2.2 times spinAngle at
        // position 0, 1.6 at one half and 1.0 at the end.
        rightAngle = spinAngle * ((1.0f - (float) juce::jlimit (0.0, 1.0, position)) * 1.2f + 1.0f);
    }
    drawCassette (g, { 10.0f, 6.0f, cw, ch }, position, leftAngle, rightAngle, {}, true, false, false);

    const bool bad = item.status == ItemStatus::unreadable || item.status == ItemStatus::failed;
    g.setColour (bad ? labelRed : labelBlue);
    g.setFont (handwritingFont (ch * 0.15f));
    // Long names are squeezed to 60% of their width on one line before they are cut off.
    g.drawFittedText (item.source.getFileNameWithoutExtension(),
                      { juce::roundToInt (cw * 0.165f + 10.0f), juce::roundToInt (ch * 0.055f + 6.0f),
                        juce::roundToInt (cw * 0.68f), juce::roundToInt (ch * 0.19f) },
                      juce::Justification::centredLeft, 1, 0.6f);

    g.setColour (stripInk);
    // At the panel's row height the fraction gives about 6.6, so the floor of 7 decides the size.
    g.setFont (uiFont (juce::jmax (ch * 0.072f, 7.0f), juce::Font::bold));
    g.drawText (formatStrip (item),
                juce::Rectangle<float> (cw * 0.09f + 10.0f, ch * 0.603f + 6.0f, cw * 0.82f, ch * 0.052f),
                juce::Justification::centredLeft, true);

    // Only finished and bad items get a lamp; waiting, converting and cancelled ones show none.
    const juce::Point<float> lamp (cw * 0.88f + 10.0f, ch * 0.436f + 6.0f);
    if (item.status == ItemStatus::done)
        drawStatusLamp (g, lamp, cw * 0.045f, skin.vfd.darker (0.3f), true);
    else if (bad)
        drawStatusLamp (g, lamp, cw * 0.045f, labelRed, false);

    // The wording depends on the switch and the format as they are now, so a change of either must
    // repaint the list even when no item changed.
    const auto texts = rowTexts (item, downmixSwitch.getToggleState(), held, chosenFormat());
    // The text column starts 18 pixels after the cassette and ends 10 before the row's right edge.
    const float x = cw + 28.0f, tw = w - cw - 38.0f;
    g.setColour (texts.colour);
    g.setFont (uiFont (14.0f, juce::Font::bold));
    g.drawText (texts.title, juce::Rectangle<float> (x, 8.0f, tw, 20.0f), juce::Justification::centredLeft, true);

    // The converting row has its own layout: a fixed-width font keeps the running clock from
    // jittering, and a progress bar takes the space of the notes.
    if (item.status == ItemStatus::converting)
    {
        g.setFont (monoFont (13.0f));
        g.drawText (texts.detail, juce::Rectangle<float> (x, 30.0f, tw, 16.0f), juce::Justification::centredLeft, true);
        g.setColour (juce::Colours::white.withAlpha (0.08f));
        g.fillRoundedRectangle (x, 52.0f, tw, 5.0f, 2.5f);
        g.setColour (skin.wave);
        g.fillRoundedRectangle (x, 52.0f, tw * (float) juce::jlimit (0.0, 1.0, item.progress), 5.0f, 2.5f);
    }
    else
    {
        const bool done = item.status == ItemStatus::done;
        g.setColour (texts.colour.withMultipliedAlpha (done ? 1.0f : 0.8f));
        g.setFont (uiFont (11.0f, done ? juce::Font::bold : juce::Font::plain));
        g.drawText (texts.detail, juce::Rectangle<float> (x, 30.0f, tw, 16.0f), juce::Justification::centredLeft, true);
        if (texts.notes.isNotEmpty())
        {
            g.setColour (texts.colour.withMultipliedAlpha (0.7f));
            g.setFont (uiFont (10.0f));
            g.drawText (texts.notes, juce::Rectangle<float> (x, 48.0f, tw, 14.0f), juce::Justification::centredLeft,
                        true);
        }
    }

    g.setColour (skin.bandText.withAlpha (0.4f));
    g.setFont (uiFont (9.5f));
    // The folder is measured from the bottom of the row and tells apart files that have the same
    // name.
    g.drawText (item.source.getParentDirectory().getFullPathName(), juce::Rectangle<float> (x, h - 22.0f, tw, 14.0f),
                juce::Justification::centredLeft, true);

    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.drawHorizontalLine (height - 1, 0.0f, w);
}

// Gives in full what the row may cut short: the source path, then the output path and the message
// where they are set.
juce::String BatchConvertPanel::getTooltipForRow (int row)
{
    if (row < 0 || row >= (int) items.size())
        return {};
    const auto& item = items[(size_t) row];
    auto text = item.source.getFullPathName();
    if (item.output != juce::File())
        text << "\n-> " << item.output.getFullPathName();
    if (item.message.isNotEmpty())
        text << "\n" << item.message;
    return text;
}

// The list box takes the Delete key itself when it has the focus, so this leads to the same
// removal as keyPressed. The row passed in is ignored because the whole selection goes.
void BatchConvertPanel::deleteKeyPressed (int)
{
    removeSelected();
}

// An empty list shows a faint cassette and a hint. A filled list shows something only while files
// are dragged over it: the text and a frame.
void BatchConvertPanel::paintOverChildren (juce::Graphics& g)
{
    const auto& skin = currentSkin();
    const auto area = list.getBounds().toFloat();
    const float lx = area.getX(), ly = area.getY(), lw = area.getWidth(), lh = area.getHeight();
    const float s = juce::jmin (lh * 0.55f, 150.0f);

    if (items.empty())
    {
        // The layer fades the cassette as one picture; fading each shape by itself would let
        // overlapping parts show through.
        g.beginTransparencyLayer (dragHover ? 0.9f : 0.45f);
        drawCassette (g, { lx + lw / 2.0f - s * 1.58f / 2.0f, ly + lh / 2.0f - s / 2.0f - 14.0f, s * 1.58f, s }, 0.0,
                      0.0f, 0.4f, {}, false, false, true);
        g.endTransparencyLayer();
    }
    else if (! dragHover)
        return;

    const auto colour = dragHover ? skin.wave : skin.bandText.withAlpha (0.5f);
    g.setColour (colour);
    g.setFont (uiFont (13.0f));
    g.drawText (dragHover ? "Drop to add" : "Drop sound files or folders here, or press ADD FILES",
                juce::Rectangle<float> (lx, ly + lh / 2.0f + s / 2.0f - 6.0f, lw, 20.0f), juce::Justification::centred,
                false);
    if (dragHover)
        g.drawRoundedRectangle (lx + 3.0f, ly + 3.0f, lw - 6.0f, lh - 6.0f, 6.0f, 2.0f);
}

// Draws a shaded disc with a tick or a cross. The disc and mark are sized by r, so the lamp scales
// with the row.
void drawStatusLamp (juce::Graphics& g, juce::Point<float> centre, float r, juce::Colour colour, bool tick)
{
    const float cx = centre.x, cy = centre.y;
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.fillEllipse (cx - r + 0.5f, cy - r + 1.0f, 2.0f * r, 2.0f * r);

    g.setGradientFill (juce::ColourGradient (colour.brighter (0.3f), cx - 0.4f * r, cy - 0.5f * r,
                                             colour.darker (0.25f), cx + 0.5f * r, cy + 0.6f * r, true));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    juce::Path mark;
    if (tick)
    {
        mark.startNewSubPath (cx - 0.45f * r, cy + 0.02f * r);
        mark.lineTo (cx - 0.1f * r, cy + 0.38f * r);
        mark.lineTo (cx + 0.48f * r, cy - 0.38f * r);
    }
    else
    {
        mark.startNewSubPath (cx - 0.38f * r, cy - 0.38f * r);
        mark.lineTo (cx + 0.38f * r, cy + 0.38f * r);
        // A new sub-path keeps the two strokes of the cross from being joined by a line.
        mark.startNewSubPath (cx + 0.38f * r, cy - 0.38f * r);
        mark.lineTo (cx - 0.38f * r, cy + 0.38f * r);
    }
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    // The floor matters at the list's own size: r is about 6.5, 0.22 of that is 1.44, and the
    // stroke becomes 1.5.
    g.strokePath (mark, juce::PathStrokeType (juce::jmax (0.22f * r, 1.5f), juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));
}

} // namespace spoolbox::ui
