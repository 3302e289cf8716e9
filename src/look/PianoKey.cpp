/*
 * Builds the transport symbols as paths and paints the large key that carries them. A press
 * arrives in mouseDown, where a right press with a handler set is taken away from juce::Button;
 * rightPressHandled then hides the matching drag and release from it as well. Latching is separate
 * from the button's own state and changes the picture, not the click. paintButton layers the key
 * from back to front, with the symbol last.
 */
#include "PianoKey.h"

#include "KeyBasics.h"
#include "Skin.h"

namespace spoolbox::ui
{

namespace
{
// A triangle with its upright side at x0 (from cy - 0.3 s to cy + 0.3 s) and its tip 0.492 s away.
void addTriangle (juce::Path& path, float x0, float cy, float s, bool pointingRight)
{
    const float tip = pointingRight ? x0 + 0.492f * s : x0 - 0.492f * s;
    path.addTriangle (x0, cy - 0.3f * s, x0, cy + 0.3f * s, tip, cy);
}
} // namespace

juce::Path transportIconPath (int symbol, juce::Rectangle<float> area)
{
    // The symbols are drawn in fractions of the shorter side around the centre, so they keep their
    // proportions in an area of any shape: 40 by 60 gives s = 40.
    const float s = juce::jmin (area.getWidth(), area.getHeight());
    const float cx = area.getCentreX(), cy = area.getCentreY();
    juce::Path p;
    switch (symbol)
    {
    case 0:
        p.addEllipse (juce::Rectangle<float> (0.62f * s, 0.62f * s).withCentre ({ cx, cy }));
        break;
    case 1:
        p.addTriangle (cx - 0.3f * s, cy - 0.36f * s, cx - 0.3f * s, cy + 0.36f * s, cx - 0.3f * s + 0.5904f * s, cy);
        break;
    case 2:
        p.addRectangle (cx - 0.28f * s, cy - 0.33f * s, 0.19f * s, 0.66f * s);
        p.addRectangle (cx + 0.09f * s, cy - 0.33f * s, 0.19f * s, 0.66f * s);
        break;
    case 3:
        p.addRectangle (cx - 0.28f * s, cy - 0.28f * s, 0.56f * s, 0.56f * s);
        break;
    case 4:
        // The upright sides are 0.48 s apart but a triangle is 0.492 s long, so the right tip (cx
        // + 0.008 s) runs just past the left triangle's upright side (cx + 0.02 s) and the two
        // join without a gap. Case 5 is the mirror image.
        addTriangle (p, cx + 0.02f * s, cy, s, false);
        addTriangle (p, cx + 0.5f * s, cy, s, false);
        break;
    case 5:
        addTriangle (p, cx - 0.5f * s, cy, s, true);
        addTriangle (p, cx - 0.02f * s, cy, s, true);
        break;
    case 6:
        p.addRectangle (cx - 0.42f * s, cy - 0.3f * s, 0.1f * s, 0.6f * s);
        addTriangle (p, cx + 0.04f * s, cy, s, false);
        addTriangle (p, cx + 0.46f * s, cy, s, false);
        break;
    case 7:
        addTriangle (p, cx - 0.46f * s, cy, s, true);
        addTriangle (p, cx - 0.04f * s, cy, s, true);
        p.addRectangle (cx + 0.32f * s, cy - 0.3f * s, 0.1f * s, 0.6f * s);
        break;
    case 8:
        p.addTriangle (cx - 0.36f * s, cy + 0.06f * s, cx + 0.36f * s, cy + 0.06f * s, cx, cy - 0.34f * s);
        p.addRectangle (cx - 0.36f * s, cy + 0.18f * s, 0.72f * s, 0.14f * s);
        break;
    case 9:
    {
        const float back[][2] = { { -0.4f, 0.3f },   { -0.4f, -0.28f }, { -0.12f, -0.28f }, { -0.04f, -0.18f },
                                  { 0.32f, -0.18f }, { 0.32f, -0.04f }, { -0.22f, -0.04f }, { -0.36f, 0.3f } };
        const float flap[][2] = { { -0.3f, 0.3f }, { -0.16f, 0.04f }, { 0.44f, 0.04f }, { 0.3f, 0.3f } };
        // The lambda is generic because the two outlines are arrays of different lengths. Points
        // are offsets from the centre in units of s: with s = 20 and the centre at (30, 30), {
        // -0.4, 0.3 } lands on (22, 36).
        auto addOutline = [&] (const auto& points)
        {
            bool first = true;
            for (const auto& pt : points)
            {
                const float x = cx + pt[0] * s, y = cy + pt[1] * s;
                if (first)
                    p.startNewSubPath (x, y);
                else
                    p.lineTo (x, y);
                first = false;
            }
            p.closeSubPath();
        };
        addOutline (back);
        addOutline (flap);
        break;
    }
    case 10:
        p.addRectangle (cx - 0.08f * s, cy - 0.38f * s, 0.16f * s, 0.3f * s);
        p.addTriangle (cx - 0.28f * s, cy - 0.1f * s, cx + 0.28f * s, cy - 0.1f * s, cx, cy + 0.16f * s);
        p.addRectangle (cx - 0.36f * s, cy + 0.22f * s, 0.72f * s, 0.12f * s);
        break;
    default:
        break;
    }
    return p;
}

PianoKey::PianoKey (const juce::String& name, int symbolToDraw, bool recKey)
    : juce::Button (name), symbol (symbolToDraw), isRecKey (recKey)
{
    setButtonText (name);
    makeFaceControl (*this);
}

void PianoKey::setLatched (bool shouldBeLatched)
{
    // Setting the same state again costs no repaint, so owners may call this as often as they
    // like.
    if (latched == shouldBeLatched)
        return;
    latched = shouldBeLatched;
    repaint();
}

void PianoKey::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && onRightClick)
    {
        // The flag is set before the callback runs, and no member is touched after it. It stays
        // set until mouseUp, since the base class never saw this press and must not see its drag
        // or release.
        rightPressHandled = true;
        onRightClick();
        return;
    }
    // Clears what a taken right press leaves behind if its release never arrived; otherwise this
    // press would be ignored on drag and release.
    rightPressHandled = false;
    juce::Button::mouseDown (e);
}

void PianoKey::mouseDrag (const juce::MouseEvent& e)
{
    // A press taken by onRightClick must not push the key down while the pointer moves.
    if (! rightPressHandled)
        juce::Button::mouseDrag (e);
}

void PianoKey::mouseUp (const juce::MouseEvent& e)
{
    if (rightPressHandled)
    {
        rightPressHandled = false;
        return;
    }
    juce::Button::mouseUp (e);
}

void PianoKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& skin = currentSkin();
    const auto b = getLocalBounds().toFloat();
    const float w = b.getWidth(), h = b.getHeight();

    const bool pressed = down || latched;
    // T is the drop of the top face and F the height of the front below it. T + A + F is h - 3 in
    // both states, so the key's foot stays put: for h = 60 the top spans 0 to 44 when up and 7 to
    // 52 when down, and the front ends at 57.
    const float T = pressed ? 7.0f : 0.0f, F = pressed ? 5.0f : 13.0f;
    const float W = w - 4.0f, A = h - T - F - 3.0f;

    g.setColour (juce::Colours::black);
    // The black bed stays visible as a rim, 2 px at the sides and 3 px below, and above the top
    // face when the key is down.
    g.fillRoundedRectangle (b.getX(), b.getY() + 4.0f, w, h - 4.0f, 4.0f);

    juce::Colour top = skin.keyTop, face = skin.keyFace, front = skin.keyFront;
    if (isRecKey)
    {
        top = skin.recKey.brighter (0.1f);
        face = skin.recKey.darker (0.3f);
        front = skin.recKey.darker (0.6f);
    }
    // Pressed or latched wins over hover, so a latched key does not brighten under the pointer.
    if (pressed)
    {
        top = top.darker (0.18f);
        face = face.darker (0.12f);
    }
    else if (highlighted)
    {
        top = top.brighter (0.15f);
        face = face.brighter (0.1f);
    }

    // The front starts 3 px above the lower edge of the top face, which is painted over it next;
    // this fills the gaps at the rounded corners.
    g.setGradientFill (
        juce::ColourGradient (front.brighter (0.2f), 0.0f, T + A - 3.0f, front.darker (0.4f), 0.0f, T + A + F, false));
    g.fillRoundedRectangle (2.0f, T + A - 3.0f, W, F + 3.0f, 4.0f);

    g.setGradientFill (juce::ColourGradient (top, 0.0f, T, face, 0.0f, T + A, false));
    g.fillRoundedRectangle (2.0f, T, W, A, 4.0f);

    g.setColour (juce::Colours::white.withAlpha (pressed ? 0.08f : 0.18f));
    g.drawLine (6.0f, T + 1.2f, w - 6.0f, T + 1.2f, 1.2f);

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawRoundedRectangle (2.0f, T, W, A, 4.0f, 1.0f);

    // The symbol's area is centred on the top face and moves with T, so the symbol sinks with the
    // key.
    const auto icon = transportIconPath (symbol, { 2.0f + 0.3f * W, T + 0.26f * A, 0.4f * W, 0.48f * A });
    const auto symbolColour = isRecKey ? juce::Colour (0xfffff4f2) : skin.keySymbol;
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillPath (icon, juce::AffineTransform::translation (0.0f, 1.2f));
    g.setColour (isEnabled() ? symbolColour : symbolColour.withAlpha (0.35f));
    g.fillPath (icon);
}

} // namespace spoolbox::ui
