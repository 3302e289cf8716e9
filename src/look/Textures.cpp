/*
 * Computes three surface pictures pixel by pixel from noise and simple shading. Each maker starts
 * its own generator from a constant seed and draws numbers in a fixed order, so adding, removing
 * or moving a nextFloat call changes the picture from there on. The brushed and hammered pictures
 * are faint grey layers with a low alpha, meant to lie over another colour, while the wood is
 * opaque.
 */
#include "Textures.h"

#include <cmath>
#include <vector>

namespace spoolbox::ui
{

namespace
{
// Zero or negative sizes become 1, since a JUCE image needs at least one pixel; the final true
// clears it to transparent.
juce::Image blankImage (int width, int height)
{
    return juce::Image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
}

// A grey level from a shading value: 1 below -1, else 128 + 127 x min (value, 1), whole part.
juce::uint8 greyLevel (double value)
{
    if (value < -1.0)
        return 1;
    // Gives 128 for 0, 64 for -0.5 and 255 for 1 or more.
    return (juce::uint8) juce::jlimit (0, 255, (int) std::floor (juce::jmin (value, 1.0) * 127.0 + 128.0));
}
} // namespace

juce::Image makeBrushedTexture (int width, int height)
{
    auto image = blankImage (width, height);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    juce::Random random (20261016);

    for (int y = 0; y < height; ++y)
    {
        // One brightness offset for the whole row; a fresh one per row is what separates the
        // streaks.
        const double a = random.nextFloat();
        double b = 2.0 * random.nextFloat() - 1.0;
        for (int x = 0; x < width; ++x)
        {
            // A random walk that leans back towards 0: b loses 1.5 percent per pixel, so a tone
            // fades to half in about 46 pixels. That makes long streaks along x.
            b = (2.0 * random.nextFloat() - 1.0) * 0.12 + b * 0.985;
            const double c = b * 0.6 + (2.0 * a - 1.0) * 0.55;
            const auto grey = greyLevel (c);
            pixels.setPixelColour (x, y, juce::Colour (grey, grey, grey, (juce::uint8) 34));
        }
    }
    return image;
}

juce::Image makeWoodTexture (int width, int height)
{
    auto image = blankImage (width, height);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    juce::Random random (7310);
    const juce::Colour dark (0xff2e1a0e), mid (0xff5a3a22), light (0xff8a5a33);

    // Each column gets its own phase and frequency, so neighbours differ in tone while a column
    // changes slowly downwards: the grain runs vertically.
    std::vector<double> phase ((size_t) juce::jmax (0, width)), frequency (phase.size());
    for (size_t j = 0; j < phase.size(); ++j)
    {
        phase[j] = random.nextFloat() * 6.28;
        frequency[j] = random.nextFloat() * 0.8 + 0.6;
    }

    for (int i = 0; i < height; ++i)
    {
        // Two slow waves shift the whole row sideways by up to 4.4 columns, which makes the grain
        // sway on its way down.
        const double s1 = std::sin (0.012 * i);
        const double s2 = std::sin (0.031 * i + 1.3);
        const double e = 1.4 * s2 + 3.0 * s1;
        const double offset = 0.004 * i;
        for (int j = 0; j < width; ++j)
        {
            const double m = std::sin ((j + e) * 0.9 * frequency[(size_t) j] + phase[(size_t) j] + offset);
            const double o = 0.5 * m + 0.5;
            // The wave gives 0.25 to 0.8 and the noise adds up to 0.09 either way. Only a fleck
            // can bring v below 0, and it then takes the dark colour.
            double v = 0.55 * o + 0.25 + (random.nextFloat() - 0.5) * 0.18;
            if (random.nextFloat() < 0.004)
                v -= 0.35; // a rare dark fleck

            juce::Colour colour = dark;
            if (v >= 0.0)
            {
                const double amount = juce::jmin (v, 1.0);
                // Dark at 0, mid at 0.5 and light at 1; for example, 0.6 lies a fifth of the way
                // from mid to light.
                colour = amount < 0.5 ? dark.interpolatedWith (mid, (float) (2.0 * amount))
                                      : mid.interpolatedWith (light, (float) (2.0 * (amount - 0.5)));
            }
            pixels.setPixelColour (j, i, colour);
        }
    }
    return image;
}

juce::Image makeHammeredTexture (int width, int height)
{
    auto image = blankImage (width, height);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    juce::Random random (4421);
    // Has to come before the dimple count: with one negative side the product would turn into a
    // huge unsigned size.
    if (width <= 0 || height <= 0)
        return image;

    struct Dimple
    {
        double x, y, r;
    };
    // One dimple per 40 pixels of area, so 200 x 100 gives 500. The 64-bit product avoids overflow
    // with large sizes.
    std::vector<Dimple> dimples ((size_t) ((juce::int64) width * height / 40));
    for (auto& d : dimples)
    {
        d.x = random.nextFloat() * (double) width;
        d.y = random.nextFloat() * (double) height;
        d.r = random.nextFloat() * 3.5 + 2.5;
    }

    std::vector<double> field ((size_t) width * (size_t) height, 0.0);
    auto at = [&field, width] (int column, int row) -> double&
    { return field[(size_t) row * (size_t) width + (size_t) column]; };
    // Writes each dimple into the field as a dome, 1 at its centre and 0 at its rim; with radius
    // 4, a point 2 pixels away gets 1 - 0.25 = 0.75. Where dimples overlap the larger value wins,
    // so their order does not matter.
    for (const auto& d : dimples)
    {
        // The loops visit just the dimple's bounding square, cut off at the picture's edges, which
        // keeps at() within the field.
        const int rowEnd = juce::jmin (height - 1, (int) (d.y + d.r));
        const int columnEnd = juce::jmin (width - 1, (int) (d.x + d.r));
        for (int row = juce::jmax (0, (int) (d.y - d.r)); row <= rowEnd; ++row)
        {
            for (int column = juce::jmax (0, (int) (d.x - d.r)); column <= columnEnd; ++column)
            {
                const double dy = (row - d.y) / d.r, dx = (column - d.x) / d.r;
                const double dist = dy * dy + dx * dx;
                if (dist < 1.0)
                    at (column, row) = juce::jmax (at (column, row), 1.0 - dist);
            }
        }
    }

    // The slope needs a neighbour on all four sides, so the outermost pixels stay transparent, as
    // does a whole picture less than 3 pixels wide or high.
    for (int row = 1; row < height - 1; ++row)
    {
        for (int column = 1; column < width - 1; ++column)
        {
            // Shades by slope: where the field falls to the right or downwards it turns lighter,
            // where it rises darker. Flat ground gives 0, a middle grey that the noise moves by
            // about 5 levels.
            const double slope =
                -(at (column + 1, row) - at (column - 1, row)) - (at (column, row + 1) - at (column, row - 1));
            const double o = (random.nextFloat() - 0.5) * 0.08 + slope * 0.9;
            const auto grey = greyLevel (o);
            pixels.setPixelColour (column, row, juce::Colour (grey, grey, grey, (juce::uint8) 44));
        }
    }
    return image;
}

} // namespace spoolbox::ui
