#pragma once

// Helpers for the control tests: a recorder of repaint requests, a window that takes simulated
// mouse events through the framework's own event path, and picture comparison.

#include "app/TestDisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace spoolbox::testing
{

extern const bool lookTestDisplayReady; // DisplaySetup.cpp

// Records the repaint requests of one component. The component owns it (and paints nothing
// while it is installed); keep the pointer only while the component lives.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    static RepaintRecorder& attach (juce::Component& component)
    {
        component.setVisible (true);
        auto* recorder = new RepaintRecorder (component);
        component.setCachedComponentImage (recorder);
        recorder->clear();
        return *recorder;
    }

    void clear() { areas.clear(); }
    int count() const { return (int) areas.size(); }
    juce::Rectangle<int> unionOfAreas() const
    {
        juce::Rectangle<int> all;
        for (const auto& a : areas)
            all = all.isEmpty() ? a : all.getUnion (a);
        return all;
    }

    std::vector<juce::Rectangle<int>> areas;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.push_back (owner.getLocalBounds());
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}

private:
    explicit RepaintRecorder (juce::Component& c) : owner (c) {}
    juce::Component& owner;
};

// A desktop window holding one control at its top left, driven with mouse events handed to its
// peer as the window system would. Needs a display (scripts/with-test-services).
class MouseWindow
{
public:
    MouseWindow (juce::Component& control, int width, int height)
    {
        host.setWantsKeyboardFocus (true);
        host.setBounds (40, 40, width + 20, height + 20);
        host.addAndMakeVisible (control);
        control.setBounds (0, 0, width, height);
        host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        host.setVisible (true);
        peer = host.getPeer();
        time = juce::Time::currentTimeMillis();
    }
    ~MouseWindow()
    {
        host.removeFromDesktop();
        host.removeAllChildren();
    }

    // Whether windows can open: a display was there when the binary started (DisplaySetup.cpp).
    static bool available() { return lookTestDisplayReady; }

    void move (juce::Point<float> p) { send (p, {}); }
    void press (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        if (p != last)
            move (p);
        send (p, mods);
    }
    void drag (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        send (p, mods);
    }
    void release (juce::Point<float> p, juce::ModifierKeys mods = {}) { send (p, mods.withoutMouseButtons()); }
    // A press, a drag upwards by the pixels in two steps, and the release there: a knob's turn.
    void dragUp (juce::Point<float> from, float pixels)
    {
        press (from);
        drag (from.translated (0.0f, -pixels / 2));
        drag (from.translated (0.0f, -pixels));
        release (from.translated (0.0f, -pixels));
    }
    void click (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        press (p, mods);
        release (p, mods);
    }
    void doubleClick (juce::Point<float> p)
    {
        click (p);
        click (p);
    }
    void wheel (juce::Point<float> p, float deltaX, float deltaY, juce::ModifierKeys keys = {})
    {
        if (p != last)
            move (p);
        juce::ModifierKeys::currentModifiers = keys;
        juce::MouseWheelDetails details;
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, p, next(), details);
        juce::ModifierKeys::currentModifiers = {};
        time += 1000; // every notch a gesture of its own, never a double click
    }
    void pause (int ms) { time += ms; }

    juce::Component host;
    juce::ComponentPeer* peer = nullptr;

private:
    void send (juce::Point<float> p, juce::ModifierKeys mods)
    {
        last = p;
        juce::ModifierKeys::currentModifiers = mods; // as the window system's event handler does
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                next());
    }
    juce::int64 next() { return time += 20; }

    juce::int64 time = 0;
    juce::Point<float> last { -1.0f, -1.0f };
};

// A component painted into a new image at its own size.
inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

// The number of pixels where any channel differs by more than the threshold.
inline int differingPixels (const juce::Image& a, const juce::Image& b, int threshold)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return a.getWidth() * a.getHeight() + 1;
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int d = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()));
            n += d > threshold ? 1 : 0;
        }
    return n;
}

inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    return differingPixels (a, b, 0) == 0;
}

// Compares the picture with its reviewed reference, tests/<area>/reference/<name>.png, where text
// may be laid out a little differently by another font version but shapes may not move. With
// SPOOLBOX_WRITE_REFERENCES set it writes the reference instead (look at it before keeping it).
inline void expectLikeReference (const juce::String& area, const juce::String& name, const juce::Image& image)
{
    const auto file = juce::File (SPOOLBOX_SOURCE_DIR).getChildFile ("tests/" + area + "/reference/" + name + ".png");
    if (std::getenv ("SPOOLBOX_WRITE_REFERENCES") != nullptr)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        return;
    }
    const auto reference = juce::PNGImageFormat::loadFrom (file);
    ASSERT_TRUE (reference.isValid()) << file.getFullPathName();
    ASSERT_EQ (reference.getWidth(), image.getWidth()) << name;
    ASSERT_EQ (reference.getHeight(), image.getHeight()) << name;
    EXPECT_LE (differingPixels (image, reference, 48), image.getWidth() * image.getHeight() / 100) << name;
}

} // namespace spoolbox::testing
