// The deck face: drawn once into an image at the display's pixel scale, then reused.

#include "DeckBase.h"
#include "look/ApproximatelyEqual.h"
#include "look/Drawing.h"
#include "look/Fonts.h"
#include "look/Skin.h"
#include "look/Textures.h"

namespace spoolbox::ui
{

// The face is rebuilt only when faceImage is null or the pixel scale has changed. Code that
// changes anything drawn by paintFaceLabels() must therefore set faceImage to {} and repaint, as
// tick() does for the PLAY caption.
void DeckBase::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (faceImage.isNull() || ! approximatelyEqual (scale, faceImageScale))
    {
        faceImageScale = scale;
        // Sized in physical pixels: a deck 900 wide at scale 1.5 gets an image 1350 wide. The
        // minimum of 1 keeps a deck without a size from asking for an empty image, and the cleared
        // image stays transparent where nothing is painted.
        faceImage =
            juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) bounds.getWidth() * scale)),
                         juce::jmax (1, juce::roundToInt ((float) bounds.getHeight() * scale)), true);
        juce::Graphics face (faceImage);
        // Lets paintFaceLabels() keep to the deck's own coordinates at every scale.
        face.addTransform (juce::AffineTransform::scale (scale));
        paintFaceLabels (face);
    }
    g.drawImage (faceImage, bounds.toFloat());
    // Readouts are painted over the face on each call, outside the cached image, so a changing
    // value needs no rebuild.
    paintReadouts (g);
}

// Paints from back to front, and the order matters: cheeks, plate, picture or texture and shading
// go inside a rounded clip, then the outlines, lettering and screws go on top without it.
void DeckBase::paintFacePlate (juce::Graphics& g)
{
    const auto& skin = currentSkin();
    const auto bounds = getLocalBounds().toFloat();
    // The cheek strips below repeat this 30 as a literal, so the numbers have to change together
    // or a gap or overlap appears beside the plate.
    const float cheek = skin.woodCheeks ? 30.0f : 0.0f;
    const auto face = bounds.withTrimmedLeft (cheek).withTrimmedRight (cheek);
    // A dark plate gets much weaker white highlights further down: 0.08 instead of 0.35 for the
    // sheen, 0.18 instead of 0.7 for the rim.
    const bool darkFace = skin.faceLight.getBrightness() < 0.45f;

    g.saveState();
    juce::Path clip;
    clip.addRoundedRectangle (bounds, 18.0f);
    g.reduceClipRegion (clip);

    if (skin.woodCheeks)
    {
        // Made once, at the height of the first paint that needs it; stretchToFit adapts it to the
        // strip afterwards.
        if (woodTexture.isNull())
            woodTexture = makeWoodTexture (64, getHeight());
        for (const float x : { 0.0f, bounds.getRight() - 30.0f })
        {
            const juce::Rectangle<float> r (x, 0.0f, 30.0f, bounds.getHeight());
            g.drawImage (woodTexture, r, juce::RectanglePlacement::stretchToFit);
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.18f), r.getX(), 0.0f,
                                                     juce::Colours::black.withAlpha (0.25f), r.getRight(), 0.0f,
                                                     false));
            g.fillRect (r);
        }
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        // Reaches 2 past the plate on both sides. The plate then covers the middle, which leaves a
        // dark seam against each cheek.
        g.fillRect (face.getX() - 2.0f, face.getY(), face.getWidth() + 4.0f, face.getHeight());
    }

    g.setGradientFill (
        juce::ColourGradient (skin.faceLight, 0.0f, face.getY(), skin.faceDark, 0.0f, face.getBottom(), false));
    g.fillRect (face);

    const auto stretched = [&] (const juce::Image& image, float opacity)
    {
        // The opacity stays in force for later drawing, so it is put back to 1 after the image.
        g.setOpacity (opacity);
        g.drawImage (image, face, juce::RectanglePlacement::stretchToFit);
        g.setOpacity (1.0f);
    };
    // A skin's own picture replaces the texture chosen by skin.face, but the shading and outlines
    // below still go over it.
    if (skin.facePicture.isValid())
    {
        g.drawImage (skin.facePicture, face, juce::RectanglePlacement::fillDestination);
    }
    else
    {
        switch (skin.face)
        {
        case FaceKind::hammered:
            if (hammeredTexture.isNull())
                hammeredTexture = makeHammeredTexture (getWidth(), getHeight());
            stretched (hammeredTexture, 1.0f);
            break;
        case FaceKind::glass:
        {
            // The reflection brightens down to 0.28 of the height and fades out by 0.33. On a
            // plate 600 high it peaks at 168 and is gone at 198. Both gradients meet at alpha
            // 0.16, so no line shows between them.
            const float h = face.getHeight();
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.0f), 0.0f, face.getY(),
                                                     juce::Colours::white.withAlpha (0.16f), 0.0f, 0.28f * h, false));
            g.fillRect (face.withHeight (0.28f * h));
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.16f), 0.0f, 0.28f * h,
                                                     juce::Colours::white.withAlpha (0.0f), 0.0f, 0.33f * h, false));
            g.fillRect (face.withY (0.28f * h).withHeight (0.05f * h));
            stretched (brushedTexture, 0.12f);
            break;
        }
        case FaceKind::matte:
            // Matte, champagne, brushed and glass share one texture and differ in its opacity.
            // Unlike the wood and hammered textures it is not created here, so it has to be ready
            // before this runs.
            stretched (brushedTexture, 0.45f);
            break;
        case FaceKind::champagne:
            stretched (brushedTexture, 0.7f);
            break;
        case FaceKind::brushed:
            stretched (brushedTexture, 1.0f);
            break;
        }
    }

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (darkFace ? 0.08f : 0.35f), 0.0f,
                                             face.getY(), juce::Colours::transparentWhite, 0.0f, face.getY() + 90.0f,
                                             false));
    g.fillRect (face.withHeight (90.0f));
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, face.getBottom() - 160.0f,
                                             juce::Colours::black.withAlpha (0.14f), 0.0f, face.getBottom(), false));
    g.fillRect (face.withTrimmedTop (face.getHeight() - 160.0f));
    // Ends the rounded clip, which would otherwise cut into the outlines along the deck's edge.
    g.restoreState();

    g.setColour (juce::Colours::white.withAlpha (darkFace ? 0.18f : 0.7f));
    g.drawRoundedRectangle (bounds.getX() + 1.5f, bounds.getY() + 1.5f, bounds.getWidth() - 3.0f,
                            bounds.getHeight() - 3.0f, 17.0f, 1.2f);
    g.setColour (skin.faceEdge.withAlpha (0.9f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 18.0f, 1.2f);

    // Name, stripes and model line are all placed from this x, so they move together with the
    // badge.
    const float bx = (float) badgeBounds().getX();
    g.setFont (logoFont (34.0f));
    // The shadow is drawn first and 1 lower than the name, so it shows only beneath the letters.
    g.setColour (skin.badgeShadow);
    g.drawText ("Spoolbox", juce::Rectangle<float> (bx, 15.0f, 260.0f, 42.0f), juce::Justification::centredLeft, false);
    g.setColour (skin.badge);
    g.drawText ("Spoolbox", juce::Rectangle<float> (bx, 14.0f, 260.0f, 42.0f), juce::Justification::centredLeft, false);
    g.setFont (uiFont (10.0f, juce::Font::bold));
    g.setColour (skin.badge.withAlpha (0.85f));
    g.drawText ("by Fernwhistle", juce::Rectangle<float> (bx + 150.0f, 40.0f, 110.0f, 14.0f),
                juce::Justification::centredLeft, false);
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (skin.stripes[(size_t) i]);
        // Tops at 26, 32 and 38 with a height of 3.5 leave gaps of 2.5. The loop needs three
        // colours in skin.stripes.
        g.fillRect (bx + 190.0f, 26.0f + 6.0f * (float) i, 150.0f, 3.5f);
    }
    // The middle dot is written as two UTF-8 bytes, so the text must go through CharPointer_UTF8
    // rather than be read as plain ASCII.
    const juce::String model = juce::CharPointer_UTF8 (isAdvancedDeck() ? "MULTITRACK CASSETTE DECK  \xc2\xb7  "
                                                                          "SYSTEM AUDIO + MIC / INTERFACE"
                                                                        : "STEREO CASSETTE DECK  \xc2\xb7  SYSTEM "
                                                                          "AUDIO + MIC / INTERFACE");
    drawEngravedText (g, model, { bx + 2.0f, 52.0f, 420.0f, 16.0f }, juce::Justification::centredLeft,
                      uiFont (10.5f, juce::Font::bold));

    // With wood cheeks these spots, 17 in from either side, would lie on the wood instead of the
    // plate.
    if (! skin.woodCheeks)
        for (const float x : { 17.0f, bounds.getRight() - 17.0f })
            drawScrew (g, { x, 17.0f }, 6.0f, 0.5f + 0.01f * x);
}

// Key i belongs to caption box i, so both lists must keep the same order; the loop ends with the
// shorter one. The text is the key's component name, which is how tick() changes the PLAY caption.
void DeckBase::paintKeyCaptions (juce::Graphics& g)
{
    const auto& skin = currentSkin();
    // The REC key's width decides the font size for the whole row, so captions never differ in
    // size.
    g.setFont (uiFont (recKey.getWidth() >= 70 ? 12.0f : 11.0f, juce::Font::bold));
    for (size_t i = 0; i < transportKeys.size() && i < keyCaptionBoxes.size(); ++i)
    {
        g.setColour (transportKeys[i] == &recKey ? juce::Colour (0xFFFF6B5E) : skin.bandText);
        g.drawText (transportKeys[i]->getName(), keyCaptionBoxes[i], juce::Justification::centred, false);
    }
}

} // namespace spoolbox::ui
