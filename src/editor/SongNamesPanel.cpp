/*
 * Shows one row of text boxes per song of the selected take, plus the album's name and artist, and
 * passes each edit to the Session. The constructor remembers the take and its dividers, fills the
 * boxes and only then connects or triggers anything that depends on them. Each edit callback first
 * asks songsUnchanged, which compares that snapshot with the Session, because the row-to-song
 * indices hold only for the songs seen at opening. The rows live in a content component that
 * scrolls inside the viewport.
 */
#include "SongNamesPanel.h"

#include "PanelLook.h"
#include "look/Fonts.h"
#include "look/Skin.h"
#include "session/Session.h"

namespace spoolbox::ui
{

SongNamesPanel::Row::Row (int number, int index) : rowNumber (number), songIndex (index)
{
    stylePanelTextBox (titleBox, "Track " + juce::String (number + 1));
    stylePanelTextBox (artistBox, "Artist");
    addAndMakeVisible (titleBox);
    addAndMakeVisible (artistBox);
}

void SongNamesPanel::Row::paint (juce::Graphics& g)
{
    g.setColour (currentSkin().wave);
    g.setFont (monoFont (13.0f));
    // Rows count from 0 but show from 1, padded to two digits: row 0 reads "01".
    g.drawText (juce::String (rowNumber + 1).paddedLeft ('0', 2), juce::Rectangle<int> (4, 0, 32, rowHeight),
                juce::Justification::centredLeft);
}

void SongNamesPanel::Row::resized()
{
    titleBox.setBounds (40, 3, 270, 24);
    artistBox.setBounds (318, 3, getWidth() - 322, 24);
}

SongNamesPanel::SongNamesPanel (Session& sessionToUse) : session (sessionToUse)
{
    take = session.selectedTake();
    dividers = session.albumDividers();
    const auto songs = session.songNames(); // read once: every song carries its cover's bytes

    stylePanelTextBox (albumNameBox, "The album's name");
    addAndMakeVisible (albumNameBox);
    // Filling a box is not an edit, so no notification is sent that could write the value back.
    albumNameBox.setText (session.albumTitle(), juce::dontSendNotification);
    albumNameBox.onTextChange = [this] { albumNameChanged(); };

    stylePanelTextBox (albumArtistBox, "Its artist (or Various Artists)");
    addAndMakeVisible (albumArtistBox);
    // There is no break, so the last song with an album artist decides what the box shows.
    for (const auto& song : songs)
        if (song.albumArtist.isNotEmpty())
            albumArtistBox.setText (song.albumArtist, juce::dontSendNotification);
    albumArtistBox.onTextChange = [this] { albumArtistChanged(); };

    // A row's position and its song index can differ: with indices 0 and 2, the second row edits
    // song 2. An index outside the songs leaves the row blank, and rowChanged ignores it.
    const auto indices = session.songNameIndices();
    for (size_t i = 0; i < indices.size(); ++i)
    {
        const int songIndex = indices[i];
        auto row = std::make_unique<Row> ((int) i, songIndex);
        if (songIndex >= 0 && songIndex < (int) songs.size())
        {
            row->titleBox.setText (songs[(size_t) songIndex].title, juce::dontSendNotification);
            row->artistBox.setText (songs[(size_t) songIndex].artist, juce::dontSendNotification);
        }
        // Captured by value, since the callback outlives this loop. Both boxes share it, so an
        // edit to either sends title and artist together.
        const int number = (int) i;
        row->titleBox.onTextChange = row->artistBox.onTextChange = [this, number] { rowChanged (number); };
        content.addAndMakeVisible (*row);
        rows.push_back (std::move (row));
    }

    // False because content is a member: the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    // Comes last because setSize calls resized, which lays out the rows. Three rows give 3 x 30 +
    // 146 = 236; twelve are capped at ten, giving 446, and the rest scroll.
    setSize (width, juce::jmin ((int) rows.size(), visibleRows) * rowHeight + 146);
}

SongNamesPanel::~SongNamesPanel() = default;

juce::CallOutBox& SongNamesPanel::launch (Session& session, juce::Component& target)
{
    return launchPanelBox (std::make_unique<SongNamesPanel> (session), target.getScreenBounds());
}

bool SongNamesPanel::songsUnchanged()
{
    if (session.selectedTake() == take && session.albumDividers() == dividers)
        return true;
    session.setStatus ("The songs changed. Open the song names again.", true);
    return false;
}

void SongNamesPanel::rowChanged (int number)
{
    // The row number is tested first, so a bad one does not set the status line.
    if (number < 0 || number >= (int) rows.size() || ! songsUnchanged())
        return;
    const auto& r = *rows[(size_t) number];
    const auto songs = session.songNames();
    if (r.songIndex < 0 || r.songIndex >= (int) songs.size())
        return;
    // Starts from a fresh copy of the stored song, so whatever the panel does not edit, such as
    // the cover, is kept.
    auto song = songs[(size_t) r.songIndex];
    song.title = r.titleBox.getText().trim();
    song.artist = r.artistBox.getText().trim();
    session.setSongName (r.songIndex, song);
}

void SongNamesPanel::albumArtistChanged()
{
    // Only the value sent is trimmed; the box keeps its spaces, so typing between two words is not
    // disturbed.
    if (songsUnchanged())
        session.setAlbumArtist (albumArtistBox.getText().trim());
}

void SongNamesPanel::albumNameChanged()
{
    if (songsUnchanged())
        session.setCustomAlbumTitle (albumNameBox.getText().trim());
}

void SongNamesPanel::resized()
{
    albumNameBox.setBounds (16, 40, 300, 26);
    albumArtistBox.setBounds (324, 40, getWidth() - 340, 26);
    // The 146 must equal the one in the constructor: 108 above the rows and 38 below. A height of
    // 236 leaves 90, exactly three rows.
    viewport.setBounds (16, 108, getWidth() - 24, getHeight() - 146);
    // Read after the viewport has its bounds, since the width depends on them.
    const int contentWidth = viewport.getMaximumVisibleWidth();
    content.setSize (contentWidth, (int) rows.size() * rowHeight);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, (int) i * rowHeight, contentWidth, rowHeight);
}

void SongNamesPanel::paint (juce::Graphics& g)
{
    paintPanelBackground (g, getLocalBounds().toFloat());
    const auto& skin = currentSkin();
    g.setColour (skin.wave);
    g.setFont (uiFont (14.0f, juce::Font::bold));
    g.drawText ("THE SONGS  -  " + juce::String (rows.size()) + (rows.size() == 1 ? " track" : " tracks"),
                juce::Rectangle<int> (16, 12, getWidth() - 32, 20), juce::Justification::centredLeft);

    g.setColour (skin.bandText.withAlpha (0.8f));
    g.setFont (uiFont (9.5f, juce::Font::bold));
    // The headings line up with the row boxes: the viewport starts at 16 and the boxes at 40 and
    // 318 within a row, giving 56 and 334.
    g.drawText ("TITLE", juce::Rectangle<int> (56, 88, 200, 14), juce::Justification::centredLeft);
    g.drawText ("ARTIST", juce::Rectangle<int> (334, 88, 200, 14), juce::Justification::centredLeft);

    g.setColour (skin.bandText.withAlpha (0.45f));
    g.setFont (uiFont (9.0f));
    g.drawText ("The names go into the file names (\"03 - Title\") and the tags, with the cover, when the album is "
                "saved.",
                juce::Rectangle<int> (16, getHeight() - 26, getWidth() - 32, 14), juce::Justification::centredLeft);
}

} // namespace spoolbox::ui
