/*
 * Lets the user gather sound files, hands them to a converter with the chosen settings and follows
 * its work. Key handlers give the converter its orders, and timerCallback polls its flags and
 * counters ten times a second. When the change counter has moved, refresh copies the converter's
 * list into items and sets which keys are shown and enabled; the rows are painted from that copy.
 * The source list can't be edited during a run, and while files are being scanned it can only be
 * added to. Choices are written to the session's settings as they are made and read back by the
 * constructor.
 */
#include "BatchConvertPanel.h"

#include "look/Skin.h"
#include "platform/DesktopOpen.h"
#include "session/Session.h"

namespace spoolbox::ui
{

namespace
{
// One entry of the format box. Its place in the table plus one is its id in the box, because a
// JUCE combo box keeps 0 for no selection.
struct FormatChoice
{
    const char* text;
    int format;
    const char* note;
};

const char* const uncompressed = "Uncompressed: no quality to choose.";
const char* const lossless = "Lossless: no quality to choose.";

// The functions below rely on the table's length of 8 and on MP3 being the sixth entry, so adding
// or moving entries means changing those numbers too. The settings store the format value and not
// the id, so they don't depend on the order.
const FormatChoice formatChoices[] = {
    { "WAV 16-bit", wav16, uncompressed },
    { "WAV 24-bit", wav24, uncompressed },
    { "WAV 32-bit float", wav32Float, uncompressed },
    { "FLAC 16-bit (lossless)", flac16, lossless },
    { "FLAC 24-bit (lossless)", flac24, lossless },
    { "MP3", mp3, "MP3 takes 32, 44.1 or 48 kHz: other rates are resampled (each file says)." },
    { "Ogg Vorbis", ogg, "Keeps every file's sample rate." },
    { "AAC (.m4a)", aac, "AAC takes 44.1 or 48 kHz: other rates are resampled (each file says)." },
};

// The words bring their own leading space: 1 with " file" and " files" gives "1 file", and 0 gives
// "0 files".
juce::String countOf (int n, const char* one, const char* many)
{
    return juce::String (n) + (n == 1 ? one : many);
}

juce::File musicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}
} // namespace

// Adds an upper-case twin of each pattern for file systems that tell case apart: "*.wav;*.mp3"
// becomes "*.wav;*.mp3;*.WAV;*.MP3".
juce::String chooserPatterns()
{
    juce::StringArray all;
    all.addTokens (batch::sourcePatterns(), ";", "");
    all.removeEmptyStrings();
    // The count is taken before the loop because the array grows inside it; the added twins must
    // not be visited.
    const int n = all.size();
    for (int i = 0; i < n; ++i)
        all.addIfNotAlreadyThere (all[i].toUpperCase());
    return all.joinIntoString (";");
}

// An id below 1, as when nothing is selected, gives 16-bit WAV, and one above 8 gives the last
// entry.
int saveFormatOfChoice (int id)
{
    if (id < 1)
        return wav16;
    return formatChoices[juce::jmin (id, 8) - 1].format;
}

int choiceOfSaveFormat (int format)
{
    for (int i = 0; i < 8; ++i)
        if (formatChoices[i].format == format)
            return i + 1;
    // A stored value that matches no entry selects MP3.
    return 6;
}

juce::String formatNote (int id)
{
    return formatChoices[juce::jlimit (1, 8, id) - 1].note;
}

juce::String opusCodecPage()
{
    return SPOOLBOX_OPUS_CODEC_PAGE;
}

// Returns at once; done runs later, when the dialog closes, and gets an empty array if it was
// cancelled. The caller must keep the chooser alive until then.
void launchFileChooser (juce::FileChooser& chooser, int flags,
                        std::function<void (const juce::Array<juce::File>&)> done)
{
    chooser.launchAsync (flags, [done] (const juce::FileChooser& c) { done (c.getResults()); });
}

// ---------------------------------------------------------------------------------------------
BatchConvertPanel::BatchConvertPanel (Session& s, batch::Converter::ConvertFunction convert)
    : session (s), converter (std::move (convert))
{
    auto& stored = settings();

    int id = 1;
    for (const auto& choice : formatChoices)
        formatBox.addItem (choice.text, id++);
    // Set without notification, since the handler would store the value and refresh a panel that
    // is still being built. The call to formatChanged further down does that work once.
    formatBox.setSelectedId (choiceOfSaveFormat (stored.getIntValue ("batchFormat", mp3)), juce::dontSendNotification);
    formatBox.onChange = [this] { formatChanged(); };
    formatBox.setTooltip ("What the files are converted to");

    qualityBox.onChange = [this]
    {
        // The ids in this box are the bit rates themselves, so the selected id can be stored as it
        // is.
        settings().setValue ("batchKbps", qualityBox.getSelectedId());
        refresh();
    };
    qualityBox.setTooltip ("The bit rate (the encoder uses the nearest it offers)");

    const auto folder = stored.getValue ("batchFolder");
    // Without a stored folder the files go into one inside the user's music folder. It need not
    // exist yet, which is why other methods test isDirectory first.
    destination = folder.isEmpty() ? musicFolder().getChildFile ("Spoolbox Converted") : juce::File (folder);

    subfoldersSwitch.setToggleState (stored.getBoolValue ("batchSubfolders", false), juce::dontSendNotification);
    subfoldersSwitch.onBand = true;
    subfoldersSwitch.setTooltip ("Also take the files in the folders inside a folder you add");
    subfoldersSwitch.onClick = [this] { settings().setValue ("batchSubfolders", subfoldersSwitch.getToggleState()); };
    downmixSwitch.setToggleState (stored.getBoolValue ("batchDownmix", false), juce::dontSendNotification);
    downmixSwitch.onBand = true;
    downmixSwitch.setTooltip ("Files with more than two channels (5.1, 7.1...) are mixed down to stereo - centre and "
                              "surrounds at -3 dB, the LFE left out, never clipping. Off: they are left out, and say "
                              "so.");
    downmixSwitch.onClick = [this]
    {
        settings().setValue ("batchDownmix", downmixSwitch.getToggleState());
        // No item has changed, but the wording of waiting rows depends on this switch.
        list.repaint();
        repaint();
    };

    addFilesKey.setTooltip (
        "Choose sound files: WAV, AIFF, FLAC, Ogg Vorbis, MP3, M4A / AAC or WMA (or drop them here)");
    addFilesKey.onClick = [this] { chooseFiles (false); };
    addFolderKey.setTooltip ("Add the sound files in a folder");
    addFolderKey.onClick = [this] { chooseFiles (true); };
    removeKey.setTooltip ("Take the chosen files off the list (Delete)");
    removeKey.onClick = [this] { removeSelected(); };
    clearKey.setTooltip ("Empty the list");
    clearKey.onClick = [this]
    {
        // The key's enabled state is only as fresh as the last refresh, so the converter's own
        // flags are asked again.
        if (converter.converting || converter.scanning)
            return;
        converter.clear();
        batchFinished = false;
        message.clear();
        refresh(); // at once: the rows gone from the converter must not stay on screen
    };
    changeKey.setTooltip ("Choose the folder the converted files go into");
    changeKey.onClick = [this] { chooseDestination(); };
    convertKey.setTooltip ("Convert every file on the list that is not done yet");
    convertKey.onClick = [this] { startConverting(); };
    cancelKey.setTooltip ("Stop: the file being converted is left out, the ones done are kept");
    cancelKey.onClick = [this] { converter.cancel(); };
    openFolderKey.onClick = [this] { openOutputFolder(); };
    opusKey.setTooltip ("Opens the web page of the Opus codec, which tells where to get it for your system");
    opusKey.onClick = [] { openWithDesktop (opusCodecPage()); };

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &addFilesKey, &addFolderKey, &removeKey, &clearKey, &changeKey, &convertKey, &cancelKey, &openFolderKey,
             &opusKey, &subfoldersSwitch, &downmixSwitch, &formatBox, &qualityBox, &list })
        addAndMakeVisible (c);

    list.setRowHeight (104);
    list.setMultipleSelectionEnabled (true);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff0e0d0c));
    list.setColour (juce::ListBox::outlineColourId, currentSkin().wave.withAlpha (0.3f));
    list.setOutlineThickness (1);

    // Must come after the format is selected, because it fills the quality box from that choice.
    formatChanged();
    setWantsKeyboardFocus (true);
    startTimer (100);
    refresh();
}

BatchConvertPanel::~BatchConvertPanel()
{
    // The timer goes first, so that no tick can start or show work while the panel is being taken
    // down.
    stopTimer();
    converter.cancel();
}

juce::PropertiesFile& BatchConvertPanel::settings()
{
    return session.settings();
}

bool BatchConvertPanel::sessionRecords() const
{
    return session.isRecording(); // recording or paused recording
}

int BatchConvertPanel::chosenFormat() const
{
    return saveFormatOfChoice (formatBox.getSelectedId());
}

// Refills the quality box for the new format and selects the rate nearest to the stored one. The
// stored rate is left alone, so passing through a format with lower rates doesn't lose the user's
// choice.
void BatchConvertPanel::formatChanged()
{
    const int format = chosenFormat();
    settings().setValue ("batchFormat", format);
    const auto choices = batch::bitRateChoices (format);
    const int kbps = settings().getIntValue ("batchKbps", 320);

    qualityBox.clear (juce::dontSendNotification);
    int nearest = 0;
    for (const int choice : choices)
    {
        qualityBox.addItem (juce::String (choice) + " kbps", choice);
        // Zero means nothing has been picked yet. If a format offered 96, 160 and 256, a stored
        // 320 would select 256; on a tie the earlier rate stays.
        if (nearest == 0 || std::abs (choice - kbps) < std::abs (nearest - kbps))
            nearest = choice;
    }
    if (nearest > 0)
        qualityBox.setSelectedId (nearest, juce::dontSendNotification);
    qualityBox.setVisible (! choices.empty());
    refresh();
    repaint();
}

// Hands the converter a snapshot of the choices, so the run has its own copy. Does nothing while a
// run or a scan is going on.
void BatchConvertPanel::startConverting()
{
    if (converter.converting || converter.scanning)
        return;
    // Cleared here, or the timer would start another run as soon as this one ended.
    startWhenScanned = false;
    batchFinished = false;
    message.clear();
    batch::Settings choice;
    choice.format = chosenFormat();
    // Formats without bit rates leave the box empty with id 0, and the settings then carry 320.
    choice.kbps = qualityBox.getSelectedId() > 0 ? qualityBox.getSelectedId() : 320;
    choice.destination = destination;
    choice.mixDownToStereo = downmixSwitch.getToggleState();
    converter.start (choice);
    // Set by hand so that a run shorter than one timer tick is still noticed as ended and gets its
    // summary.
    wasConverting = true;
    refresh();
}

// During a scan this only leaves a note, and timerCallback starts the run once the scan is over.
void BatchConvertPanel::startConvertingWhenScanned()
{
    if (converter.scanning)
        startWhenScanned = true;
    else
        startConverting();
}

void BatchConvertPanel::addFiles (const juce::Array<juce::File>& filesOrFolders)
{
    // Adding is allowed during a scan, but not during a run.
    if (converter.converting || filesOrFolders.isEmpty())
        return;
    batchFinished = false;
    message.clear();
    converter.addSources (filesOrFolders, subfoldersSwitch.getToggleState());
    // As with wasConverting, a scan that ends before the next tick still gets its summary.
    wasScanning = true;
    refresh();
}

void BatchConvertPanel::chooseFiles (bool folder)
{
    auto start = juce::File (settings().getValue ("batchSourceFolder"));
    // A remembered folder that is unset or gone is replaced by the music folder.
    if (! start.isDirectory())
        start = musicFolder();
    // Held in a member because the dialog outlives this call.
    chooser = std::make_unique<juce::FileChooser> (folder ? "Add a folder of sound files" : "Add sound files", start,
                                                   folder ? juce::String() : chooserPatterns(), true, false, nullptr);
    const int flags =
        juce::FileBrowserComponent::openMode |
        (folder ? juce::FileBrowserComponent::canSelectDirectories
                : juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::canSelectMultipleItems);
    launchChooser (
        *chooser, flags,
        [weak = juce::WeakReference<BatchConvertPanel> (this), folder] (const juce::Array<juce::File>& chosen)
        {
            // The panel may be gone by the time the dialog closes, so it is reached through a weak
            // reference. An empty result means the user cancelled.
            auto* panel = weak.get();
            if (panel == nullptr || chosen.isEmpty() || chosen[0] == juce::File())
                return;
            // The next dialog opens here: the chosen folder itself, or for files the folder of the
            // first one.
            const auto from = folder ? chosen[0] : chosen[0].getParentDirectory();
            panel->settings().setValue ("batchSourceFolder", from.getFullPathName());
            panel->addFiles (chosen);
        });
}

void BatchConvertPanel::chooseDestination()
{
    // A destination that doesn't exist yet can't be opened, so the dialog starts in its parent.
    const auto start = destination.isDirectory() ? destination : destination.getParentDirectory();
    chooser = std::make_unique<juce::FileChooser> ("Where the converted files go", start, juce::String(), true, false,
                                                   nullptr);
    launchChooser (*chooser, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                   [weak = juce::WeakReference<BatchConvertPanel> (this)] (const juce::Array<juce::File>& chosen)
                   {
                       auto* panel = weak.get();
                       if (panel == nullptr || chosen.isEmpty() || chosen[0] == juce::File())
                           return;
                       panel->destination = chosen[0];
                       panel->settings().setValue ("batchFolder", chosen[0].getFullPathName());
                       panel->refresh();
                   });
}

void BatchConvertPanel::removeSelected()
{
    if (converter.converting || converter.scanning)
        return;
    const auto selected = list.getSelectedRows();
    std::vector<int> rows;
    for (int i = 0; i < selected.size(); ++i)
        rows.push_back (selected[i]);
    // The selection is dropped before the removal, since the same row numbers would afterwards
    // stand for other files.
    list.deselectAllRows();
    if (rows.empty())
        return;
    converter.remove (rows);
    refresh(); // at once, so that the next choice of rows is made on the list as it now stands
}

void BatchConvertPanel::openOutputFolder()
{
    if (! destination.isDirectory())
        return;
    if (! openWithDesktop (destination.getFullPathName()))
    {
        message = "Spoolbox couldn't open the folder: xdg-open could not be started.";
        repaint();
    }
}

// Serves the Delete and Backspace keys when the panel has the focus and not the list. The key
// counts as used even if nothing was selected.
bool BatchConvertPanel::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::deleteKey) || key.isKeyCode (juce::KeyPress::backspaceKey))
    {
        removeSelected();
        return true;
    }
    return false;
}

// --- Dropping files ----------------------------------------------------------------------------
bool BatchConvertPanel::isInterestedInFileDrag (const juce::StringArray&)
{
    // Uses the same rule as addFiles, so a drag during a run doesn't light up the panel only to be
    // ignored.
    return ! converter.converting;
}

void BatchConvertPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void BatchConvertPanel::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void BatchConvertPanel::filesDropped (const juce::StringArray& paths, int, int)
{
    // A drop ends the hover as well, so the flag is cleared here too.
    dragHover = false;
    repaint();
    juce::Array<juce::File> files;
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path))
            files.add (juce::File (path));
    addFiles (files);
}

// --- Following the converter --------------------------------------------------------------------
void BatchConvertPanel::timerCallback()
{
    // The converter learns only here that the session is recording, so a hold begins or ends with
    // a tick.
    const bool held = sessionRecords();
    converter.sessionRecording = held;

    const bool converting = converter.converting;
    // The end of a run is seen as the flag falling between two ticks.
    const bool runEnded = wasConverting && ! converting;
    if (runEnded)
    {
        batchFinished = true;
        message = runSummary();
    }
    wasConverting = converting;

    const bool scanning = converter.scanning;
    const bool scanEnded = wasScanning && ! scanning;
    if (scanEnded)
        message = folderSummary();
    wasScanning = scanning;

    // Runs after the end of the scan was noted above, so startConverting clears the folder summary
    // again.
    if (startWhenScanned && ! scanning && ! converting)
    {
        startConverting(); // refreshes
        return;
    }

    if (converting && ! held)
    {
        // 0.42 radians a tick is about 4.2 a second. The wrap takes off 100 whole turns, which
        // keeps the angle small without a jump in the left reel.
        spinAngle += 0.42f;
        if (spinAngle > 628.31854f)
            spinAngle -= 628.31854f;
        list.repaint();
    }

    // An end also refreshes: a run that ended before this tick may have left the change count
    // where the last refresh saw it, and the keys must still show the end.
    if (converter.changeCounter != lastChange || (converting && held) || runEnded || scanEnded)
    {
        // refresh also takes over the progress counter, so the lighter path below is not needed in
        // this tick.
        refresh();
        return;
    }

    const int progressNow = converter.progressCounter;
    if (progressNow == lastProgress)
        return;
    lastProgress = progressNow;
    // When only progress moved, one row is patched and the list is not copied again. The index is
    // checked because the copy may be older than the converter's list.
    if (const auto current = converter.current(); current && current->first < (int) items.size())
    {
        items[(size_t) current->first].progress = current->second;
        list.repaintRow (current->first);
    }
    // The progress bar and the status line belong to the panel and not to the list.
    repaint();
}

// Counts of zero are left out, except for the converted files. With 5 done, 1 failed and 2
// unreadable it reads "Converted 5 files, 1 failed, 2 could not be read. Hover over a file for
// why."
juce::String BatchConvertPanel::runSummary() const
{
    const auto c = converter.counts();
    juce::StringArray parts { "Converted " + countOf (c.done, " file", " files") };
    if (c.failed > 0)
        parts.add (juce::String (c.failed) + " failed");
    if (c.cancelled > 0)
        parts.add (juce::String (c.cancelled) + " cancelled");
    if (c.unreadable > 0)
        parts.add (juce::String (c.unreadable) + " could not be read");
    auto text = parts.joinIntoString (", ") + ".";
    if (c.failed > 0 || c.unreadable > 0)
        text << " Hover over a file for why.";
    return text;
}

// Built the same way: 3 added and 1 known already gives "Added 3 files, 1 already on the list."
juce::String BatchConvertPanel::folderSummary() const
{
    const auto s = converter.scanCounts();
    juce::StringArray parts { "Added " + countOf (s.added, " file", " files") };
    if (s.alreadyListed > 0)
        parts.add (juce::String (s.alreadyListed) + " already on the list");
    if (s.unreadable > 0)
        parts.add (countOf (s.unreadable, " can't be converted (it says why)", " can't be converted (they say why)"));
    if (s.notAudio > 0)
        parts.add (countOf (s.notAudio, " file that is not a sound file was passed over",
                            " files that are not sound files were passed over"));
    return parts.joinIntoString (", ") + ".";
}

void BatchConvertPanel::refresh()
{
    // The counters are read before the items. A change that lands in between then leaves the
    // counter different at the next tick and is fetched; read afterwards, it could be missed.
    lastChange = converter.changeCounter;
    lastProgress = converter.progressCounter;
    items = converter.items();

    // The list box asks getNumRows here, so the new copy must already be in place.
    list.updateContent();
    list.repaint();
    // Scrolls once when a new row begins converting, so the user can look elsewhere in the list
    // while it runs.
    for (int i = 0; i < (int) items.size(); ++i)
        if (items[(size_t) i].status == batch::ItemStatus::converting && i != lastScrolledRow)
        {
            lastScrolledRow = i;
            list.scrollToEnsureRowIsOnscreen (i);
        }

    // The first group is locked only during a run, so the user may add more files or change the
    // format while a scan goes on. Removing, clearing and converting wait for the scan too.
    const bool converting = converter.converting, busy = converting || converter.scanning;
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &addFilesKey, &addFolderKey, &changeKey, &formatBox, &qualityBox, &subfoldersSwitch, &downmixSwitch })
        c->setEnabled (! converting);
    removeKey.setEnabled (! busy && list.getNumSelectedRows() > 0);
    clearKey.setEnabled (! busy && ! items.empty());

    bool someToDo = false, codecMissing = false;
    for (const auto& item : items)
    {
        // Failed and cancelled items count as work to do, which lets the user press the convert
        // key again for them.
        someToDo = someToDo || (item.status != batch::ItemStatus::done && item.status != batch::ItemStatus::unreadable);
        codecMissing = codecMissing || (item.status == batch::ItemStatus::unreadable &&
                                        batch::mentionsWebMediaExtensions (item.message));
    }
    convertKey.setVisible (! converting);
    convertKey.setEnabled (! busy && someToDo);
    cancelKey.setVisible (converting);
    // Offered only after a finished run, and only if the folder really exists.
    openFolderKey.setVisible (batchFinished && destination.isDirectory());
    opusKey.setVisible (codecMissing);
    repaint();
}

void BatchConvertPanel::selectedRowsChanged (int)
{
    // Selecting a row doesn't move the converter's change counter, so no refresh would follow to
    // update this key.
    removeKey.setEnabled (! converter.converting && ! converter.scanning && list.getNumSelectedRows() > 0);
}

// The first case that applies wins: a scan, a run, the last message, then the hints for an empty
// or a filled list.
juce::String BatchConvertPanel::statusText() const
{
    if (converter.scanning)
        return "Adding files...";
    if (converter.converting)
    {
        if (heldForRecording())
            return "Waiting: Spoolbox is recording. Converting goes on by itself when the recording stops.";
        // Unreadable files are left out of the total. With 5 items, 1 unreadable and 2 finished it
        // says 3 of 4; the jmin stops it from saying 5 of 4 when all are finished but the flag is
        // still up.
        int n = 0, finished = 0;
        for (const auto& item : items)
        {
            n += item.status != batch::ItemStatus::unreadable ? 1 : 0;
            finished += item.status == batch::ItemStatus::done || item.status == batch::ItemStatus::failed ||
                                item.status == batch::ItemStatus::cancelled
                            ? 1
                            : 0;
        }
        return "Converting " + juce::String (juce::jmin (n, finished + 1)) + " of " + juce::String (n) + " - " +
               juce::String (juce::roundToInt (converter.progress() * 100.0)) + "%";
    }
    if (message.isNotEmpty())
        return message;
    if (items.empty())
        return "Add files or a folder, or drop files here.";
    return countOf ((int) items.size(), " file. ", " files. ") + "Choose a format and press CONVERT ALL.";
}

} // namespace spoolbox::ui
