// The menus of COLORS, SAVE, LOAD, EJECT and ALBUM, and what their items do.

#include "DeckMenus.h"

#include "DeckBase.h"
#include "SessionReads.h"
#include "editor/SongNamesPanel.h"
#include "look/Skin.h"
#include "model/TimeText.h"
#include "platform/DesktopOpen.h"
#include "platform/FileManagerShow.h"
#include "platform/RegularFile.h"

namespace spoolbox::ui
{

namespace
{
using SafeDeck = juce::Component::SafePointer<DeckBase>;

// Makes one line of the format table. WAV rows pass 0 for kbps, since the bit rate matters for the
// lossy formats alone.
SaveOptions row (int format, int kbps)
{
    SaveOptions o;
    o.format = format;
    o.kbps = kbps;
    return o;
}

// The menu is shown without waiting, so the handler is moved along with it and must hold all it
// needs. The menu opens at the key that was passed in.
void showMenu (DeckMenu m, juce::Component& key)
{
    m.menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&key), std::move (m.act));
}

// Stores the name of the skin in use, so the new skin must be selected before this is called. The
// owner of the deck is told afterwards, if it asked to be.
void lookChangedOn (DeckBase& deck)
{
    polled::settings (deck.session).setValue ("skinName", currentSkin().name);
    if (deck.onLookChanged)
        deck.onLookChanged();
}
} // namespace

// The position in this table is what the menu ids carry: addFormatItems numbers the rows and the
// SAVE and ALBUM handlers look them up again. Rows of one format must stay together, or separators
// would split them. The mix has ids 1 to 100 to itself in the SAVE menu, so the table must not
// outgrow 100 rows.
const std::vector<SaveOptions>& saveFormatChoices()
{
    static const std::vector<SaveOptions> rows { row (wav24, 0), row (wav16, 0), row (wav32Float, 0), row (mp3, 320),
                                                 row (mp3, 256), row (mp3, 192), row (mp3, 128),      row (ogg, 320),
                                                 row (ogg, 192), row (ogg, 128), row (aac, 192),      row (aac, 160),
                                                 row (aac, 128) };
    return rows;
}

// Splits at the first blank alone: a text "A B C" becomes "A  -  B C". A text without a blank is
// returned unchanged.
juce::String formatItemText (const SaveOptions& r)
{
    const auto text = describeSaveOptions (r);
    const int blank = text.indexOfChar (' ');
    return blank < 0 ? text : text.substring (0, blank) + "  -  " + text.substring (blank + 1);
}

// With the 13 rows of the table, base 0 and plusOne give ids 1 to 13, base 100 and plusOne 101 to
// 113, and base 100 without it 100 to 112. Base 0 needs plusOne, because id 0 means a dismissed
// menu. A null remembered leaves every row without a tick.
void addFormatItems (juce::PopupMenu& menu, int base, bool plusOne, const SaveOptions* remembered)
{
    const auto& rows = saveFormatChoices();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& r = rows[i];
        // A change of format starts a new group. The three WAV depths are separate formats, so a
        // line falls between them too.
        if (i > 0 && r.format != rows[i - 1].format)
            menu.addSeparator();
        const bool lossy = r.format == mp3 || r.format == ogg || r.format == aac;
        // For WAV a matching format is enough; the bit rate is compared for lossy formats alone,
        // where it tells the rows apart.
        const bool ticked =
            remembered != nullptr && r.format == remembered->format && (! lossy || r.kbps == remembered->kbps);
        menu.addItem (base + (int) i + (plusOne ? 1 : 0), formatItemText (r), true, ticked);
    }
}

// ---------------------------------------------------------------------------------------------
// COLORS

juce::File saveOwnSkinCopy (DeckBase& deck)
{
    auto& session = deck.session;
    const auto folders = skinFolders();
    // New color files go into the last folder of the list, so skinFolders must return at least
    // one.
    const auto folder = folders.back();
    Skin copy = currentSkin();
    const auto current = copy.name;

    // A long name is cut so that the number always fits the file name.
    const auto base = juce::File::createLegalFileName (current).substring (0, 100);
    folder.createDirectory();
    auto name = current + " (mine)";
    auto file = folder.getChildFile (base + " (mine).tapecolors");
    // Looks for a free name: first "(mine)", then "(mine 2)", "(mine 3)" and so on. If "(mine
    // 999)" is taken as well, it gives up with an error message and an empty File. An existing
    // file is therefore not chosen as the target.
    for (int m = 2; file.exists(); ++m)
    {
        if (m > 999)
        {
            session.setStatus ("The color file could not be written in " + folder.getFullPathName(), true);
            return {};
        }
        name = current + " (mine " + juce::String (m) + ")";
        file = folder.getChildFile (base + " (mine " + juce::String (m) + ").tapecolors");
    }
    // The skin's name carries the same number as the file but keeps its full length; just the file
    // name is cut.
    copy.name = name;
    copy.blurb = "Edited from " + current;
    // The copy is the user's own from here on, so it drops the built-in mark and the ties to the
    // original's file and picture before it is written.
    copy.builtIn = false;
    copy.sourceFile = juce::File();
    copy.facePicture = juce::Image();

    if (! writeSkinFile (copy, file))
    {
        session.setStatus ("The color file could not be written in " + folder.getFullPathName(), true);
        return {};
    }
    // The order matters: the new file has to be in the list before it can be selected by name, and
    // selected before lookChangedOn stores the current name.
    reloadSkins (folders);
    selectSkinByName (name);
    lookChangedOn (deck);
    session.setStatus ("Saved " + file.getFileName() +
                           " - open it in a text editor, change the colors, save, and pick it again under COLORS.",
                       false);
    // If the file manager cannot point at the file, its folder is opened instead.
    if (! showInFileManager (file))
        openWithDesktop (folder.getFullPathName());
    return file;
}

// Reads the color files again each time the menu is built, so files added or edited since then
// show up without a restart.
DeckMenu skinMenu (DeckBase& deck)
{
    reloadSkins (skinFolders());
    DeckMenu m;
    m.menu.addSectionHeader ("Colors");
    bool ownStarted = false;
    const int current = currentSkinIndex();
    for (int i = 0; i < skinCount(); ++i)
    {
        const auto& skin = skinAt (i);
        // The heading goes in once, ahead of the first skin that is not built in. This relies on
        // the built-in skins coming first in the list.
        if (! skin.builtIn && ! ownStarted)
        {
            ownStarted = true;
            m.menu.addSeparator();
            m.menu.addSectionHeader ("Your color files");
        }
        const auto text = skin.blurb.isNotEmpty() ? skin.name + "  -  " + skin.blurb : skin.name;
        m.menu.addItem (i + 1, text, true, i == current);
    }
    m.menu.addSeparator();
    m.menu.addItem (1000, "Save these colors as a file to change...");
    m.menu.addItem (1001, "Open the colors folder");
    m.menu.addItem (
        1002, "A color file is a small text file (.tapecolors), with an optional .png picture over the face", false);

    // The handler keeps the number of skins this menu was built with, so it accepts just the ids
    // that were handed out. Id 1 is skin 0.
    const int count = skinCount();
    m.act = [safe = SafeDeck (&deck), count] (int id)
    {
        // The deck may have been destroyed while the menu was open, and id 0 means it was closed
        // without a choice.
        if (safe == nullptr || id == 0)
            return;
        if (id >= 1 && id <= count)
        {
            setCurrentSkin (id - 1);
            lookChangedOn (*safe);
        }
        else if (id == 1000)
        {
            saveOwnSkinCopy (*safe);
        }
        else if (id == 1001)
        {
            const auto folder = skinFolders().back();
            folder.createDirectory();
            if (! openWithDesktop (folder.getFullPathName()))
                safe->session.setStatus ("The colors folder could not be opened: " + folder.getFullPathName(), true);
        }
    };
    return m;
}

void DeckBase::showSkinMenu()
{
    showMenu (skinMenu (*this), colorsKey);
}

// ---------------------------------------------------------------------------------------------
// SAVE

DeckMenu saveMenu (DeckBase& deck, bool advanced)
{
    // The options used last put the tick on the matching row, in the mix list and the stems list
    // alike.
    const auto remembered = deck.session.savedOptions();
    DeckMenu m;
    if (advanced)
    {
        m.menu.addSectionHeader ("Save");
        juce::PopupMenu mix, stems;
        // The two lists share one menu and so need separate ids: the mix starts at 1 and the stems
        // at 101.
        addFormatItems (mix, 0, true, &remembered);
        addFormatItems (stems, 100, true, &remembered);
        m.menu.addSubMenu ("The mix, as", mix);
        m.menu.addSubMenu ("The mix and each track on its own (stems), as", stems);
        m.menu.addSeparator();
        m.menu.addItem (300, "The whole tape, to open again later (.spoolbox)...");
    }
    else
    {
        m.menu.addSectionHeader ("Save the take, with your edits, as");
        addFormatItems (m.menu, 0, true, &remembered);
    }

    m.act = [safe = SafeDeck (&deck), rows = saveFormatChoices()] (int id)
    {
        if (safe == nullptr || id == 0)
            return;
        // Tested ahead of the format rows, as 300 would otherwise be read as a stems row.
        if (id == 300)
        {
            safe->chooseTapeToSave();
            return;
        }
        // Turns an id back into a table row: 4 and 104 both give index 3, MP3 at 320 kbps, and an
        // id above 100 asks for stems as well.
        const int index = id <= 100 ? id - 1 : id - 101;
        if (index >= 0 && index < (int) rows.size())
            safe->chooseSaveFile (rows[(size_t) index], id > 100);
    };
    return m;
}

void DeckBase::showSaveMenu()
{
    const auto t = polled::transport (session);
    // Does nothing, and says nothing, when there is no audio or a recording is running or paused.
    // Ctrl+S comes through here too, so both ways in follow the same rule.
    if (! session.hasAudio() || t == TransportState::recording || t == TransportState::recordingPaused)
        return;
    showMenu (saveMenu (*this, polled::advanced (session)), saveKey);
}

// ---------------------------------------------------------------------------------------------
// LOAD

juce::String earlierTakeText (const juce::File& take, juce::AudioFormatManager& formats)
{
    auto text = take.getFileNameWithoutExtension();
    // A file that does not pass this check is listed by name alone and is not opened.
    if (checkOutsideFile (take) != FileKind::readable)
        return text;
    // The length is added just when a reader could be made and its rate is above zero, which also
    // rules out a division by zero. For example, 441000 samples at 44100 per second give 10
    // seconds.
    if (std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (take) };
        reader != nullptr && reader->sampleRate > 0.0)
        text << "    " << formatClock ((double) reader->lengthInSamples / reader->sampleRate, false);
    return text;
}

DeckMenu loadMenu (DeckBase& deck, bool advanced)
{
    auto& session = deck.session;
    const auto takes = session.recentTakes();
    // Needed just while the menu is being built, to read how long each take is.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::PopupMenu earlier;
    for (int i = 0; i < takes.size(); ++i)
        earlier.addItem (100 + i, earlierTakeText (takes[i], formats));
    // A disabled line keeps the submenu from being empty; its id 99 lies below the takes, which
    // start at 100.
    if (takes.isEmpty())
        earlier.addItem (99, "(none yet)", false);

    DeckMenu m;
    if (advanced)
    {
        const auto& tape = polled::tape (session);
        const int k = session.selectedTrack();
        // An index outside the tape gives an empty name instead of reading past the end of the
        // tracks.
        const auto trackName = k >= 0 && k < (int) tape.tracks.size() ? tape.tracks[(size_t) k].name : juce::String();
        m.menu.addItem (3, "Open a tape (.spoolbox)...");
        m.menu.addSeparator();
        m.menu.addItem (1, "Load a sound file onto " + trackName + " (at the playhead)...");
        // Greyed out once the tape has 16 tracks.
        m.menu.addItem (4, "Add a sound file as a new track...", tape.tracks.size() < 16);
        m.menu.addSubMenu ("Earlier takes, onto " + trackName, earlier);
    }
    else
    {
        m.menu.addItem (1, "Open a sound file...\tCtrl+O");
        m.menu.addSubMenu ("Earlier takes", earlier);
    }
    m.menu.addItem (2, "Show the takes folder");
    m.menu.addSeparator();
    m.menu.addItem (5, "Batch Convert files...");
    m.menu.addSeparator();
    m.menu.addItem (98, "Spoolbox keeps your last 30 recordings as they were made", false);

    // The handler holds its own copy of the takes, so an id still means the take shown in the menu
    // even if a new recording changes the Session's list meanwhile.
    m.act = [safe = SafeDeck (&deck), takes] (int id)
    {
        if (safe == nullptr || id == 0)
            return;
        switch (id)
        {
        case 1:
            safe->chooseFileToLoad (false);
            return;
        case 3:
            safe->chooseTapeToOpen();
            return;
        case 4:
            safe->chooseFileToLoad (true);
            return;
        case 5:
            if (safe->onBatchConvert)
                safe->onBatchConvert();
            return;
        case 2:
        {
            const auto folder = safe->session.takesFolder();
            folder.createDirectory();
            if (! openWithDesktop (folder.getFullPathName()))
                safe->session.setStatus ("The takes folder could not be opened: " + folder.getFullPathName(), true);
            return;
        }
        default:
            // Earlier takes count from 100, so 102 loads takes[2]. The upper bound drops any other
            // id.
            if (id >= 100 && id - 100 < takes.size())
                safe->session.loadFile (takes[id - 100]);
        }
    };
    return m;
}

void DeckBase::showLoadMenu()
{
    showMenu (loadMenu (*this, polled::advanced (session)), loadKey);
}

// ---------------------------------------------------------------------------------------------
// EJECT

DeckMenu ejectMenu (DeckBase& deck, bool advanced)
{
    DeckMenu m;
    // The Simple deck has no eject menu, so the result has neither items nor a handler;
    // showEjectMenu deals with that deck before it gets here.
    if (! advanced)
        return m;
    const auto& tape = polled::tape (deck.session);
    const int k = deck.session.selectedTrack();
    juce::String trackName, clipName;
    bool holdsTake = false;
    // Without a valid selected track the names stay empty and holdsTake stays false, which greys
    // out the first item.
    if (k >= 0 && k < (int) tape.tracks.size())
    {
        const auto& track = tape.tracks[(size_t) k];
        trackName = track.name;
        clipName = track.firstClip.takeName;
        holdsTake = track.firstClip.take != nullptr;
    }
    m.menu.addSectionHeader ("EJECT");
    m.menu.addItem (1,
                    "Scrap " + trackName + "'s take" + (clipName.isNotEmpty() ? " (" + clipName + ")" : juce::String()),
                    holdsTake);
    m.menu.addItem (2, "Scrap the whole tape - every track", tape.hasAudio());
    m.menu.addSeparator();
    m.menu.addItem (9, "Ctrl+Z brings it back", false);
    // Keeps the track index from when the menu was built, so the track that is scrapped is the one
    // named in the menu. A dismissed menu returns 0, which matches neither branch.
    m.act = [safe = SafeDeck (&deck), k] (int id)
    {
        if (safe == nullptr)
            return;
        if (id == 1)
            safe->session.scrapTake (k);
        else if (id == 2)
            safe->session.newTape();
    };
    return m;
}

void DeckBase::showEjectMenu()
{
    // The Simple deck has one take to scrap, so it goes at once, without a menu; track 0 is that
    // take.
    if (! polled::advanced (session))
    {
        session.scrapTake (0);
        return;
    }
    showMenu (ejectMenu (*this, true), ejectKey);
}

// ---------------------------------------------------------------------------------------------
// ALBUM

DeckMenu albumMenu (DeckBase& deck, bool)
{
    auto& session = deck.session;
    // Counts songs, not dividers. Saving as an album needs at least two, so that item stays grey
    // with one.
    const int n = (int) session.songRanges().size();
    DeckMenu m;
    m.menu.addSectionHeader ("Album: " + juce::String (n) + (n == 1 ? " track" : " tracks"));
    m.menu.addItem (1, "Find the songs (gaps of 1 second or more)");
    m.menu.addItem (2, "Find the songs (gaps of 2 seconds or more)");
    m.menu.addItem (3, "Find the songs (gaps of half a second, quieter threshold)");
    m.menu.addSeparator();
    m.menu.addItem (4, "Add a divider at the playhead");
    m.menu.addItem (5, "Remove every divider", ! session.albumDividers().empty());
    m.menu.addItem (6, "Name the songs (titles, artists, the album)...");
    m.menu.addSeparator();
    juce::PopupMenu formats;
    // These ids start at 100 itself, without the extra one, and the handler below subtracts 100 to
    // match. No row is ticked, because no remembered choice is passed.
    addFormatItems (formats, 100, false, nullptr);
    m.menu.addSubMenu ("Save as an album, one file per song, as", formats, n > 1);
    m.menu.addItem (9, "Dividers can also be dragged; right-click one to remove it", false);

    m.act = [safe = SafeDeck (&deck), rows = saveFormatChoices()] (int id)
    {
        if (safe == nullptr || id == 0)
            return;
        auto& s = safe->session;
        switch (id)
        {
        case 1:
            // The three searches differ in threshold and gap length: -45 with 1 or 2 seconds, and
            // -55 with half a second, where a gap must be quieter to count.
            s.splitAtSilences (-45.0f, 1.0, 20.0);
            return;
        case 2:
            s.splitAtSilences (-45.0f, 2.0, 20.0);
            return;
        case 3:
            s.splitAtSilences (-55.0f, 0.5, 20.0);
            return;
        case 4:
            s.addDivider (s.playheadPosition());
            return;
        case 5:
            s.removeAllDividers();
            s.setStatus ("The dividers are gone: one track.", false);
            return;
        case 6:
            SongNamesPanel::launch (s, safe->albumKey);
            return;
        default:
            // Id 103 gives row 3. The bounds also keep out ids that belong to no format row.
            if (id >= 100 && id - 100 < (int) rows.size())
                safe->chooseAlbumFolder (rows[(size_t) (id - 100)]);
        }
    };
    return m;
}

void DeckBase::showAlbumMenu()
{
    // The menu's items work on a take, so without an editable one the user gets a hint in the
    // status line and no menu.
    if (! session.canEdit())
    {
        session.setStatus ("Record or load a take first, then ALBUM finds the songs in it.", false);
        return;
    }
    showMenu (albumMenu (*this, polled::advanced (session)), albumKey);
}

} // namespace spoolbox::ui
