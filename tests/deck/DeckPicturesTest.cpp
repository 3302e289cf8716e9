// The Simple deck holding a take, drawn in two skins and compared with reviewed references
// (tests/deck/reference). Set SPOOLBOX_WRITE_REFERENCES=1 to write new ones, then look at them.

#include "DeckTesting.h"
#include "look/Skin.h"

#include <cmath>

using namespace spoolbox;
using spoolbox::testing::DeckTest;

namespace
{
// Two seconds of a 220 Hz tone that swells.
Take::Ptr toneTake()
{
    auto take = Take::create (48000.0, 1, 3.0);
    std::vector<float> block (4800);
    for (int b = 0; b < 20; ++b)
    {
        for (int i = 0; i < 4800; ++i)
        {
            const double t = (b * 4800 + i) / 48000.0;
            block[(size_t) i] = (float) (0.8 * std::sin (juce::MathConstants<double>::pi * t / 2.0) *
                                         std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t));
        }
        const float* channels[1] = { block.data() };
        take->append (channels, 4800);
    }
    return take;
}

} // namespace

TEST_F (DeckTest, TheDeckInTwoSkinsMatchesTheReviewedReferences)
{
    const int before = ui::currentSkinIndex();
    spoolbox::testing::holdTake (*session, toneTake());
    TimeRange range { 24000, 48000 };
    session->setSelection (range);
    auto edit = session->currentEdit();
    edit.fadeIn = 12000;
    edit.gain = -3.0f;
    session->setEdit (edit);
    session->setStatus ("Recorded 00:02.0. SAVE keeps it as WAV or MP3.", false);

    for (const auto& [skin, name] : { std::pair { 0, "SimpleDeck-Silver" }, std::pair { 1, "SimpleDeck-Walnut" } })
    {
        ui::setCurrentSkin (skin);
        deck->lookChanged();
        deck->settleMeters (0.3f, 0.5f);
        deck->tick (0.02);
        deck->tick (0.02);
        spoolbox::testing::expectLikeReference ("deck", name, spoolbox::testing::render (*deck));
    }
    ui::setCurrentSkin (before);
}
