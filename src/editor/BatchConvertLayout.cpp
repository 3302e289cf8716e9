// The Batch Convert panel's face: where its controls lie and what it paints around them.

#include "BatchConvertPanel.h"
#include "look/Fonts.h"
#include "look/Skin.h"

namespace spoolbox::ui
{

// Captions, note, destination box and progress bar are placed from the bounds that resized gave
// the controls, so moving a control there carries its surroundings along.
void BatchConvertPanel::paint (juce::Graphics& g)
{
    const auto& skin = currentSkin();
    const int w = getWidth(), h = getHeight();
    g.setGradientFill (juce::ColourGradient (skin.bandLight, 0.0f, 0.0f, skin.band, 0.0f, (float) h, false));
    g.fillAll();

    g.setColour (skin.wave);
    g.setFont (uiFont (16.0f, juce::Font::bold));
    g.drawText ("BATCH CONVERT", 16, 12, w - 32, 20, juce::Justification::centredLeft, false);
    g.setColour (skin.bandText.withAlpha (0.6f));
    g.setFont (uiFont (11.0f));
    g.drawText ("Changes the format only - nothing of the take on the deck (trim, fades, EQ, speed, reverb) goes in. "
                "The originals are never changed or replaced.",
                16, 34, w - 32, 16, juce::Justification::centredLeft, true);

    const auto format = formatBox.getBounds(), quality = qualityBox.getBounds();
    const int captionY = format.getY() - 16;
    g.setColour (skin.bandText.withAlpha (0.85f));
    g.setFont (uiFont (9.5f, juce::Font::bold));
    g.drawText ("FORMAT", format.getX(), captionY, 120, 14, juce::Justification::centredLeft, false);
    // A format without bit rates hides the box, and its caption goes with it. The hidden box keeps
    // its bounds, so SAVE INTO stays where it is.
    if (qualityBox.isVisible())
        g.drawText ("QUALITY", quality.getX(), captionY, 120, 14, juce::Justification::centredLeft, false);
    g.drawText ("SAVE INTO", quality.getRight() + 16, captionY, 120, 14, juce::Justification::centredLeft, false);

    g.setColour (skin.bandText.withAlpha (0.5f));
    g.setFont (uiFont (10.0f));
    g.drawText (formatNote (formatBox.getSelectedId()), format.getX(), format.getBottom() + 4, 420, 14,
                juce::Justification::centredLeft, true);

    // The box starts 16 pixels right of the quality box and ends 24 before the change key. In a
    // panel 900 wide that is x 372 to 768.
    const juce::Rectangle<float> box ((float) quality.getRight() + 16.0f, (float) format.getY(),
                                      (float) (changeKey.getX() - 24 - (quality.getRight() + 16)),
                                      (float) format.getHeight());
    g.setColour (juce::Colour (0xff0e0d0c));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (skin.wave.withAlpha (0.3f));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);
    g.setColour (skin.vfd);
    g.setFont (uiFont (11.5f));
    g.drawText (destination.getFullPathName(), box.reduced (8.0f, 0.0f), juce::Justification::centredLeft, true);

    // The bar starts at 16 and stops 16 pixels before the first key on its right, so it gets
    // shorter once the open folder key appears. The cancel key has the convert key's bounds, so
    // the sum also holds during a run.
    const int bandEnd = openFolderKey.isVisible() ? openFolderKey.getX() : convertKey.getX();
    const juce::Rectangle<float> band (16.0f, (float) convertKey.getY() + 9.0f, (float) (bandEnd - 32), 10.0f);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.fillRoundedRectangle (band, 5.0f);
    // batchFinished keeps the bar filled after a run, until a new run, added files or CLEAR resets
    // it.
    if (converter.converting || batchFinished)
        if (const double p = converter.progress(); p > 0.0)
        {
            g.setColour (skin.wave);
            g.fillRoundedRectangle (band.withWidth (band.getWidth() * (float) juce::jmin (1.0, p)), 5.0f);
        }

    g.setColour (skin.cream);
    g.setFont (uiFont (11.5f));
    g.drawText (statusText(), 16, convertKey.getY() + 25, w - 32, 16, juce::Justification::centredLeft, true);
}

void BatchConvertPanel::resized()
{
    const int w = getWidth(), h = getHeight(), right = w - 16;

    // The top row is eaten from both ends, and a null component leaves a gap. Widths are cut to
    // what remains, so in a narrow panel the key placed last, opusKey, gives way first. It needs a
    // panel 974 wide for its full 160; at 900 it gets 868 - 604 - 178 = 86.
    auto strip = juce::Rectangle<int> (16, 58, juce::jmax (0, w - 32), 26);
    const auto fromLeft = [&strip] (juce::Component* c, int width)
    {
        const auto part = strip.removeFromLeft (juce::jmin (width, strip.getWidth()));
        if (c != nullptr)
            c->setBounds (part);
    };
    const auto fromRight = [&strip] (juce::Component* c, int width)
    {
        const auto part = strip.removeFromRight (juce::jmin (width, strip.getWidth()));
        if (c != nullptr)
            c->setBounds (part);
    };
    fromLeft (&addFilesKey, 112);
    fromLeft (nullptr, 8);
    fromLeft (&addFolderKey, 118);
    fromLeft (nullptr, 12);
    fromLeft (&subfoldersSwitch, 170);
    fromLeft (nullptr, 8);
    fromLeft (&downmixSwitch, 176);
    fromRight (&clearKey, 74);
    fromRight (nullptr, 8);
    fromRight (&removeKey, 84);
    fromRight (nullptr, 12);
    fromRight (&opusKey, 160);

    convertKey.setBounds (right - 140, h - 66, 140, 28);
    // The two keys can share one place because refresh shows only one of them at a time.
    cancelKey.setBounds (convertKey.getBounds());
    openFolderKey.setBounds (right - 318, h - 66, 170, 28);

    formatBox.setBounds (16, h - 124, 210, 26);
    qualityBox.setBounds (formatBox.getRight() + 10, h - 124, 120, 26);
    changeKey.setBounds (right - 92, h - 124, 92, 26);

    // The list ends at h - 150, which leaves 10 pixels above the captions that paint puts at h -
    // 140.
    list.setBounds (16, 100, w - 32, h - 250);
}

} // namespace spoolbox::ui
