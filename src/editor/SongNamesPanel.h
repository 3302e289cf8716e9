#pragma once

#include "model/Take.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

namespace spoolbox
{
class Session;
}

namespace spoolbox::ui
{

// Names the album and the songs of the take before the album is saved. Every keystroke goes to
// the Session at once; nothing is written once the take or its dividers have changed under it.
class SongNamesPanel : public juce::Component
{
public:
    static constexpr int width = 540;
    static constexpr int rowHeight = 30;
    static constexpr int visibleRows = 10;

    // One song inside the take.
    class Row : public juce::Component
    {
    public:
        Row (int rowNumber, int songIndex);
        void paint (juce::Graphics&) override;
        void resized() override;

        juce::TextEditor titleBox, artistBox;
        const int rowNumber, songIndex;
    };

    explicit SongNamesPanel (Session& session);
    ~SongNamesPanel() override;

    static juce::CallOutBox& launch (Session& session, juce::Component& target);

    void rowChanged (int row);
    void albumArtistChanged();
    void albumNameChanged();

    int rowCount() const noexcept { return (int) rows.size(); }
    Row& row (int index) { return *rows[(size_t) index]; }
    juce::TextEditor& albumNameEditor() noexcept { return albumNameBox; }
    juce::TextEditor& albumArtistEditor() noexcept { return albumArtistBox; }
    juce::Viewport& rowsViewport() noexcept { return viewport; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    // False, with the status line saying so, when the take or its songs changed since opening.
    bool songsUnchanged();

    Session& session;
    juce::TextEditor albumNameBox, albumArtistBox;
    juce::Viewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<Row>> rows;
    Take::Ptr take;
    std::vector<juce::int64> dividers;

    JUCE_DECLARE_NON_COPYABLE (SongNamesPanel)
};

} // namespace spoolbox::ui
