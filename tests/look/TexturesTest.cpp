/*
 * Recomputes the pixels of three texture painters from a copied random generator and compares them
 * with the finished images. Each matching test starts Generator from a fixed seed and draws
 * numbers in the order the painter has to use, so one added, dropped or reordered draw shifts the
 * values that follow and fails the test. Brushed and hammered values pass through greyOf and
 * expectedGrey and must equal the stored pixel word exactly, while wood is compared channel by
 * channel with a tolerance. Seeds, coefficients and loop order are therefore all part of the
 * expected result.
 */
#include "look/Textures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace spoolbox::ui;

namespace
{
// The framework's generator, written out: a 48-bit linear congruence whose upper 32 bits,
// scaled by 2^-32, are the next float (never reaching 1).
struct Generator
{
    // The seed becomes the state as it is. Seed 0 steps to state 11, whose upper bits are 0, so
    // its first float is 0.
    explicit Generator (juce::uint64 seed) : state (seed) {}

    float next()
    {
        // The 64-bit product may wrap, which does no harm: the mask keeps the low 48 bits, and
        // those are the same either way.
        state = (state * 25214903917ull + 11ull) & ((1ull << 48) - 1);
        const auto bits = (juce::uint32) (state >> 16);
        // Converting to float can round the largest values up to 2^32, which would scale to
        // exactly 1. The cap of 1 - 2^-23 prevents that.
        return std::min ((float) bits * (1.0f / 4294967296.0f), 1.0f - 1.0f / 8388608.0f);
    }

    juce::uint64 state;
};

// Reads the premultiplied word as stored. getPixelAt would undo the premultiplication and blur
// differences at low alpha. The cast needs an ARGB image.
juce::uint32 rawPixel (const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    return reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y))->getNativeARGB();
}

// Lets Colour do the premultiplying, so its rounding is included. At alpha 34 the 256 greys share
// at most 35 stored values.
juce::uint32 expectedGrey (int grey, int alpha)
{
    return juce::Colour ((juce::uint8) grey, (juce::uint8) grey, (juce::uint8) grey, (juce::uint8) alpha)
        .getPixelARGB()
        .getNativeARGB();
}

// Maps -1, 0 and 1 to 1, 128 and 255, clipping values beyond that range. For example, 0.5 gives
// 63.5 + 128 = 191.5, hence 191.
int greyOf (double value)
{
    return value < -1.0 ? 1 : juce::jlimit (0, 255, (int) std::floor (std::min (value, 1.0) * 127.0 + 128.0));
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Has to come first, because the loops read both images at the coordinates of the first.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (rawPixel (a, x, y) != rawPixel (b, x, y))
                return false;
    return true;
}
} // namespace

TEST (Textures, TheSameSizeGivesTheSamePixels)
{
    // A generator that carried its state over from one call to the next would make the second
    // image differ.
    EXPECT_TRUE (samePixels (makeBrushedTexture (90, 20), makeBrushedTexture (90, 20)));
    EXPECT_TRUE (samePixels (makeWoodTexture (40, 30), makeWoodTexture (40, 30)));
    EXPECT_TRUE (samePixels (makeHammeredTexture (50, 40), makeHammeredTexture (50, 40)));
    EXPECT_EQ (makeWoodTexture (40, 30).getFormat(), juce::Image::ARGB);
}

TEST (Textures, BrushedMetalMatchesItsGenerator)
{
    const int width = 70, height = 6;
    const auto image = makeBrushedTexture (width, height);
    Generator random (20261016);
    for (int y = 0; y < height; ++y)
    {
        // Two draws open each row: the brightness of the whole row, then the starting value of the
        // streak.
        const double a = random.next();
        double b = 2.0 * random.next() - 1.0;
        for (int x = 0; x < width; ++x)
        {
            // Each pixel keeps 98.5% of its left neighbour and adds a little noise, which makes
            // the streaks run along the row.
            b = (2.0 * random.next() - 1.0) * 0.12 + b * 0.985;
            // With a = 0.75 and b = 0.5 this is 0.3 + 0.275 = 0.575, which greyOf turns into 201.
            const double c = b * 0.6 + (2.0 * a - 1.0) * 0.55;
            ASSERT_EQ (rawPixel (image, x, y), expectedGrey (greyOf (c), 34)) << x << "," << y;
        }
    }
}

TEST (Textures, WoodMatchesItsGenerator)
{
    const int width = 24, height = 12;
    const auto image = makeWoodTexture (width, height);
    const juce::Colour dark (0xff2e1a0e), mid (0xff5a3a22), light (0xff8a5a33);
    Generator random (7310);
    std::vector<double> phase (width), frequency (width);
    for (int j = 0; j < width; ++j)
    {
        // Phase and frequency are drawn in turn for each column, and all columns come before the
        // first pixel.
        phase[(size_t) j] = random.next() * 6.28;
        frequency[(size_t) j] = random.next() * 0.8 + 0.6;
    }
    auto blend = [] (juce::Colour from, juce::Colour to, double amount, int channel)
    {
        auto part = [channel] (juce::Colour c) {
            return channel == 0 ? c.getRed() : channel == 1 ? c.getGreen() : c.getBlue();
        };
        // The channel bytes are promoted to int, so a falling channel gives a negative difference
        // instead of wrapping.
        return part (from) + (part (to) - part (from)) * amount;
    };
    for (int i = 0; i < height; ++i)
    {
        // Shifts the whole row sideways by a slowly changing amount, which bends the grain from
        // row to row.
        const double e = 1.4 * std::sin (0.031 * i + 1.3) + 3.0 * std::sin (0.012 * i);
        for (int j = 0; j < width; ++j)
        {
            const double m = std::sin ((j + e) * 0.9 * frequency[(size_t) j] + phase[(size_t) j] + 0.004 * i);
            // Before any speck is applied, v lies between 0.16 and 0.89.
            double v = 0.55 * (0.5 * m + 0.5) + 0.25 + (random.next() - 0.5) * 0.18;
            // This draw happens for every pixel, speck or not, so a pixel uses exactly two. Only a
            // speck can push v below zero, to -0.19 at the lowest.
            if (random.next() < 0.004)
                v -= 0.35;
            const auto pixel = image.getPixelAt (j, i);
            EXPECT_EQ (pixel.getAlpha(), 255);
            for (int channel = 0; channel < 3; ++channel)
            {
                double expected = blend (dark, dark, 0.0, channel);
                if (v >= 0.0)
                {
                    const double amount = std::min (v, 1.0);
                    // Two linear pieces meet at mid. An amount of 0.75 is halfway from mid to
                    // light, so red is 90 + 48 * 0.5 = 114.
                    expected = amount < 0.5 ? blend (dark, mid, 2.0 * amount, channel)
                                            : blend (mid, light, 2.0 * (amount - 0.5), channel);
                }
                const int got = channel == 0 ? pixel.getRed() : channel == 1 ? pixel.getGreen() : pixel.getBlue();
                EXPECT_NEAR (got, expected, 2.0) << j << "," << i << " channel " << channel;
            }
        }
    }
}

TEST (Textures, HammeredMatchesItsGenerator)
{
    const int width = 36, height = 22; // 19 dimples
    const auto image = makeHammeredTexture (width, height);
    Generator random (4421);

    struct Dimple
    {
        double x, y, r;
    };
    std::vector<Dimple> dimples ((size_t) (width * height / 40));
    for (auto& d : dimples)
    {
        // The draw order is x, y, radius; the radius runs from 2.5 to just under 6.
        d.x = random.next() * width;
        d.y = random.next() * height;
        d.r = random.next() * 3.5 + 2.5;
    }
    std::vector<double> field ((size_t) (width * height), 0.0);
    auto at = [&] (int column, int row) -> double& { return field[(size_t) (row * width + column)]; };
    for (const auto& d : dimples)
        for (int row = std::max (0, (int) (d.y - d.r)); row <= std::min (height - 1, (int) (d.y + d.r)); ++row)
            for (int column = std::max (0, (int) (d.x - d.r)); column <= std::min (width - 1, (int) (d.x + d.r));
                 ++column)
            {
                // Squared distance in units of the radius. The height 1 - dist is 1 at the centre
                // and 0 at the rim, and where dimples overlap the higher one wins instead of the
                // sum.
                const double dist = std::pow ((row - d.y) / d.r, 2.0) + std::pow ((column - d.x) / d.r, 2.0);
                if (dist < 1.0)
                    at (column, row) = std::max (at (column, row), 1.0 - dist);
            }

    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
        {
            // Frame pixels lack a neighbour on some side, so they have no slope. They also use no
            // random draw, which the sequence for the inner pixels depends on.
            if (row == 0 || column == 0 || row == height - 1 || column == width - 1)
            {
                ASSERT_EQ (rawPixel (image, column, row), 0u) << "the frame stays transparent";
                continue;
            }
            // Slope from the neighbours on both sides, plus noise. If the left neighbour is 0.2
            // higher than the right and the column is level, the slope adds 0.18, grey 150 without
            // noise.
            const double o =
                (random.next() - 0.5) * 0.08 +
                (-(at (column + 1, row) - at (column - 1, row)) - (at (column, row + 1) - at (column, row - 1))) * 0.9;
            ASSERT_EQ (rawPixel (image, column, row), expectedGrey (greyOf (o), 44)) << column << "," << row;
        }
}

TEST (Textures, HammeredWithoutDimplesIsNoiseOnly)
{
    const auto image = makeHammeredTexture (6, 6); // 36 pixels: no dimple
    for (int y = 1; y < 5; ++y)
        for (int x = 1; x < 5; ++x)
        {
            const auto raw = rawPixel (image, x, y);
            bool inRange = false;
            // The noise stays within 0.04 of zero, or 5.08 grey steps around 128, so flooring
            // gives 122 to 133.
            for (int grey = 122; grey <= 133; ++grey)
                inRange = inRange || raw == expectedGrey (grey, 44);
            EXPECT_TRUE (inRange) << x << "," << y;
        }
}
