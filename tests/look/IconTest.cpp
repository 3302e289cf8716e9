#include "look/Icon.h"

#include "ControlTesting.h"
#include "look/Skin.h"

using namespace spoolbox::ui;

namespace
{
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

struct SkinGuard
{
    ~SkinGuard() { setCurrentSkin (0); }
};
} // namespace

TEST (Icon, BodyCassetteAndRecordLightFromTheSkin)
{
    SkinGuard guard;
    for (int skin : { 0, 3 })
    {
        setCurrentSkin (skin);
        const auto& colours = currentSkin();
        const auto icon = drawIcon (200);
        ASSERT_EQ (icon.getWidth(), 200);
        ASSERT_EQ (icon.getHeight(), 200);
        for (const auto& corner : { juce::Point<int> (0, 0), { 199, 0 }, { 0, 199 }, { 199, 199 }, { 6, 6 } })
            EXPECT_EQ (icon.getPixelAt (corner.x, corner.y).getAlpha(), 0) << skin;

        // The body's gradient near its top and bottom edges, left of the cassette.
        EXPECT_TRUE (near (icon.getPixelAt (12, 40), colours.faceLight.interpolatedWith (colours.faceDark, 0.18f), 6))
            << skin;
        EXPECT_TRUE (near (icon.getPixelAt (12, 170), colours.faceLight.interpolatedWith (colours.faceDark, 0.87f), 6))
            << skin;
        // The record light in the middle of the cassette's label.
        EXPECT_TRUE (near (icon.getPixelAt (100, 71), colours.recKey, 2)) << skin;
        // The cassette's shell below the reel window.
        EXPECT_TRUE (near (icon.getPixelAt (40, 118), juce::Colour (0xff262524), 24)) << skin;
    }
}

TEST (Icon, NothingOutsideTheRoundedSquareButItsShadow)
{
    for (int size : { 16, 100, 300 })
    {
        const auto icon = drawIcon (size);
        // The square with half its outline's thickness around it, and the shadow below.
        const float s = (float) size, half = 0.004f * s, m = 0.03f * s - half, d = 0.94f * s + 2.0f * half,
                    r = 0.18f * s + half;
        juce::Path allowed;
        allowed.addRoundedRectangle (m, m, d, d, r);
        allowed.addRoundedRectangle (m + half, m + half + 0.012f * s, d - 2.0f * half, d - 2.0f * half, r - half);
        int outside = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                // A pixel wholly outside (its four corners outside the shape) must be clear.
                const bool clear = ! allowed.contains ((float) x, (float) y) &&
                                   ! allowed.contains (x + 1.0f, (float) y) &&
                                   ! allowed.contains ((float) x, y + 1.0f) && ! allowed.contains (x + 1.0f, y + 1.0f);
                outside += clear && icon.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;
            }
        EXPECT_EQ (outside, 0) << size;
    }
    EXPECT_FALSE (drawIcon (0).isValid());
    EXPECT_EQ (drawIcon (1).getWidth(), 1);
}

TEST (Icon, SmallAndLargeShowTheSameDesign)
{
    const auto small = drawIcon (64);
    const auto large = drawIcon (1024).rescaled (64, 64, juce::Graphics::highResamplingQuality);
    EXPECT_LE (spoolbox::testing::differingPixels (small, large, 64), 64 * 64 / 10);
}
