#pragma once

// Reading a pop-up menu item by item, a deck whose file choosers only record what they were asked,
// and small sound files for the menus to list.

#include "DeckTesting.h"
#include "deck/FileChoosers.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace spoolbox::testing
{

struct MenuRow
{
    int id = 0;
    juce::String text;
    bool enabled = false, ticked = false, separator = false, header = false, isSubmenu = false;
    juce::String parent; // the submenu's text, empty at the top
};

inline void readMenu (const juce::PopupMenu& menu, const juce::String& parent, std::vector<MenuRow>& rows)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        MenuRow row;
        row.id = item.itemID;
        row.text = item.text;
        row.enabled = item.isEnabled;
        row.ticked = item.isTicked;
        row.separator = item.isSeparator;
        row.header = item.isSectionHeader;
        row.isSubmenu = item.subMenu != nullptr;
        row.parent = parent;
        rows.push_back (row);
        if (item.subMenu != nullptr)
            readMenu (*item.subMenu, item.text, rows);
    }
}

inline std::vector<MenuRow> menuRows (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    readMenu (menu, {}, rows);
    return rows;
}

// The ids of the selectable items, in order (separators, headers and submenus left out).
inline std::vector<int> itemIds (const std::vector<MenuRow>& rows)
{
    std::vector<int> ids;
    for (const auto& r : rows)
        if (! r.separator && ! r.header && ! r.isSubmenu)
            ids.push_back (r.id);
    return ids;
}

inline int separatorCount (const std::vector<MenuRow>& rows)
{
    int n = 0;
    for (const auto& r : rows)
        n += r.separator ? 1 : 0;
    return n;
}

inline MenuRow find (const std::vector<MenuRow>& rows, int id)
{
    for (const auto& r : rows)
        if (r.id == id && ! r.separator && ! r.header && ! r.isSubmenu)
            return r;
    ADD_FAILURE() << "no item " << id;
    return {};
}

inline MenuRow submenu (const std::vector<MenuRow>& rows, const juce::String& text)
{
    for (const auto& r : rows)
        if (r.isSubmenu && r.text == text)
            return r;
    ADD_FAILURE() << "no submenu " << text;
    return {};
}

// The menu windows showing on the desktop.
inline int openMenus()
{
    int n = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isVisible())
            ++n;
    return n;
}

// A deck whose file choosers open nothing: each request is kept with its answer, for the test to
// give when it likes.
class RecordedChoosersTest : public DeckTest
{
protected:
    void SetUp() override
    {
        DeckTest::SetUp();
        if (IsSkipped())
            return;
        deck->launchChooser = [this] (ui::DeckBase&, const ui::ChooserRequest& r, ui::ChooserAnswer a)
        {
            requests.push_back (r);
            answers.push_back (std::move (a));
        };
    }

    // The newest chooser's answer, handed over once: the earlier ones are dropped with it.
    ui::ChooserAnswer newestAnswer()
    {
        if (answers.empty())
            return {};
        auto a = std::move (answers.back());
        answers.clear();
        return a;
    }

    std::vector<ui::ChooserRequest> requests;
    std::vector<ui::ChooserAnswer> answers;
};

// A quiet 48 kHz mono WAV of the seconds.
inline juce::File writeWav (const juce::File& file, double seconds)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
    juce::AudioBuffer<float> block (1, 48000);
    block.clear();
    for (int i = 0; i < (int) seconds; ++i)
        writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
    return file;
}

} // namespace spoolbox::testing
