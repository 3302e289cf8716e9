/*
 * Times the opening of two deck menus that depend on files on disk. The fixture fills a temporary
 * home with own skins, their pictures and long takes, then loads the skins once, so the first
 * benchmark sees pictures that are already decoded. The reference benchmark builds the same menu
 * and decodes each picture on top, so the gap between the two is the price of decoding. The
 * fixture is shared and removes its home at the end.
 */
#include "deck/DeckMenus.h"
#include "deck/SimpleDeck.h"
#include "look/Skin.h"
#include "session/Session.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <juce_gui_basics/juce_gui_basics.h>
#include <unistd.h>

using namespace spoolbox;

// Building COLORS with 20 own skins that carry 2000 x 1300 face pictures, beside decoding every
// picture again as each opening did before; and LOAD with 30 hour-long earlier takes.
namespace
{
struct MenuDeck
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::TemporaryFile home { "" };
    std::unique_ptr<Session> session;
    std::unique_ptr<ui::SimpleDeck> deck;
    std::vector<juce::File> pictures;

    MenuDeck()
    {
        home.getFile().createDirectory();
        ::setenv ("XDG_DATA_HOME", home.getFile().getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        // Made after XDG_DATA_HOME points into the temporary home, so folders found through that
        // variable lie there and not among the user's own files.
        session = std::make_unique<Session> (false, home.getFile().getChildFile ("bench.settings"));
        deck = std::make_unique<ui::SimpleDeck> (*session);

        const auto colours = ui::skinFolders().back();
        colours.createDirectory();
        // The picture is drawn once and written out twenty times, since only its size matters for
        // the cost of decoding.
        juce::Image face (juce::Image::RGB, 2000, 1300, false);
        {
            // The inner block ends the drawing before the image is encoded.
            juce::Graphics g (face);
            g.setGradientFill (
                juce::ColourGradient (juce::Colours::tan, 0, 0, juce::Colours::brown, 2000, 1300, false));
            g.fillAll();
        }
        for (int i = 0; i < 20; ++i)
        {
            // Ten skins serve twice each; the new name and the cleared flag turn every copy into
            // an own skin.
            auto skin = ui::skinAt (i % 10);
            skin.name = "Own " + juce::String (i);
            skin.builtIn = false;
            const auto file = colours.getChildFile ("Own " + juce::String (i) + ".tapecolors");
            ui::writeSkinFile (skin, file);
            // The picture lies beside its skin under the same base name, such as "Own
            // 3.tapecolors" and "Own 3.png".
            const auto png = file.withFileExtension ("png");
            juce::FileOutputStream out (png);
            juce::PNGImageFormat().writeImageToStream (face, out);
            pictures.push_back (png);
        }

        // Must follow the writing of the files, or the new skins would not be found.
        ui::reloadSkins (ui::skinFolders()); // the first opening decodes them once

        // Hour-long takes as the recorder leaves them: a WAV header, the rest of the file sparse.
        const auto takes = session->takesFolder();
        takes.createDirectory();
        for (int i = 0; i < 30; ++i)
        {
            const auto file =
                takes.getChildFile ("Take 2026-01-01 10-" + juce::String (i).paddedLeft ('0', 2) + "-00.wav");
            // 3600 s x 48000 frames x 2 channels x 2 bytes = 691,200,000, which still fits the
            // signed int that the header writes take.
            const juce::uint32 dataBytes = 3600u * 48000u * 2u * 2u;
            juce::MemoryOutputStream header;
            header.write ("RIFF", 4);
            header.writeInt ((int) (dataBytes + 36));
            header.write ("WAVEfmt ", 8);
            header.writeInt (16);
            header.writeShort (1);
            header.writeShort (2);
            header.writeInt (48000);
            header.writeInt (48000 * 4);
            header.writeShort (4);
            header.writeShort (16);
            header.write ("data", 4);
            header.writeInt ((int) dataBytes);
            file.replaceWithData (header.getData(), header.getDataSize());
            // Lengthens the file to header plus data without writing the samples, so its size
            // agrees with the header while hardly any disk space is used. A failure ends the run,
            // because the menu would otherwise be timed on files that are too short.
            if (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (dataBytes + 44)) != 0)
                std::abort();
        }
    }
    ~MenuDeck() { home.getFile().deleteRecursively(); }
};

MenuDeck& menuDeck()
{
    static MenuDeck m;
    return m;
}

void ColorsMenuKeepingPictures (benchmark::State& state)
{
    auto& m = menuDeck();
    for (auto _ : state)
        benchmark::DoNotOptimize (ui::skinMenu (*m.deck).menu.getNumItems());
}
BENCHMARK (ColorsMenuKeepingPictures)->Unit (benchmark::kMillisecond);

void ColorsMenuReferenceDecodingEveryPicture (benchmark::State& state)
{
    auto& m = menuDeck();
    for (auto _ : state)
    {
        // The same menu work as in the benchmark above, so both results can be compared directly.
        benchmark::DoNotOptimize (ui::skinMenu (*m.deck).menu.getNumItems());
        for (const auto& png : m.pictures)
            benchmark::DoNotOptimize (ui::loadFacePicture (png).getWidth());
    }
}
BENCHMARK (ColorsMenuReferenceDecodingEveryPicture)->Unit (benchmark::kMillisecond);

void LoadMenuWithThirtyHourLongTakes (benchmark::State& state)
{
    auto& m = menuDeck();
    for (auto _ : state)
        benchmark::DoNotOptimize (ui::loadMenu (*m.deck, false).menu.getNumItems());
}
BENCHMARK (LoadMenuWithThirtyHourLongTakes)->Unit (benchmark::kMillisecond);
} // namespace
