// The five file choosers of the deck's menus and the rules for the files they lead to.

#include "FileChoosers.h"

#include "DeckBase.h"
#include "SessionReads.h"
#include "formats/SaveFormat.h"
#include "formats/TakeLoader.h"

namespace spoolbox::ui
{

// Only saving asks the dialog to warn about overwriting, and that covers just the name picked
// there. Other files a save would replace go through saveAfterAsking.
int ChooserRequest::flags() const
{
    using B = juce::FileBrowserComponent;
    switch (kind)
    {
    case Kind::saveFile:
        return B::saveMode | B::canSelectFiles | B::warnAboutOverwriting;
    case Kind::folder:
        return B::openMode | B::canSelectDirectories;
    case Kind::openFile:
        break;
    }
    return B::openMode | B::canSelectFiles;
}

// Blank entries are dropped and repeats are compared with case, so "*.wav; *.Mp3;" becomes
// "*.wav;*.WAV;*.mp3;*.MP3", while "*.*" appears once.
juce::String withBothCases (const juce::String& patterns)
{
    juce::StringArray tokens, out;
    tokens.addTokens (patterns, ";", "");
    for (const auto& t : tokens)
        if (t.trim().isNotEmpty())
        {
            out.addIfNotAlreadyThere (t.trim().toLowerCase());
            out.addIfNotAlreadyThere (t.trim().toUpperCase());
        }
    return out.joinIntoString (";");
}

juce::StringArray patternExtensions (const juce::String& patterns)
{
    juce::StringArray tokens, out;
    tokens.addTokens (patterns, ";", "");
    // Counts from the last dot, so "*.tar.gz" gives ".gz". A wildcard without a dot, or with
    // nothing after it, such as "*" or "*.", gives no extension.
    for (const auto& t : tokens)
        if (const int dot = t.lastIndexOfChar ('.'); dot >= 0 && dot < t.length() - 1)
            out.addIfNotAlreadyThere (t.substring (dot).toLowerCase());
    return out;
}

juce::File savedFileFor (const juce::File& typed, const juce::String& extension, const juce::StringArray& replaceable)
{
    const auto name = typed.getFileName();
    // The name must be longer than the extension, so that something is left after the cut: with
    // ".mp3" wanted, "Song.WAV" becomes "Song.mp3", but a bare ".wav" becomes ".wav.mp3". The
    // first match returns, so one ending at most is removed.
    for (const auto& ext : replaceable)
        if (name.length() > ext.length() && name.endsWithIgnoreCase (ext))
            return typed.getSiblingFile (name.dropLastCharacters (ext.length()) + extension);
    // Handles the wanted extension when the list lacks it, and settles its case: "Song.MP3"
    // becomes "Song.mp3" instead of "Song.MP3.mp3".
    if (name.length() > extension.length() && name.endsWithIgnoreCase (extension))
        return typed.getSiblingFile (name.dropLastCharacters (extension.length()) + extension);
    return typed.getSiblingFile (name + extension);
}

// A name that already has the ending comes back untouched, even as "Gig.SPOOLBOX". The path then
// equals the one the dialog asked about, and existingFiles leaves it out.
juce::File tapeFileFor (const juce::File& typed)
{
    return typed.getFileName().endsWithIgnoreCase (".spoolbox")
               ? typed
               : typed.getSiblingFile (typed.getFileName() + ".spoolbox");
}

juce::String replaceQuestion (const juce::Array<juce::File>& existing, const juce::File& folder)
{
    // saveAfterAsking takes the empty text as leave to save without a question.
    if (existing.isEmpty())
        return {};
    if (existing.size() == 1)
        return existing[0].getFileName() + " already exists in " + folder.getFullPathName() + ". Replace it?";
    return juce::String (existing.size()) + " of the files already exist in " + folder.getFullPathName() +
           ". Replace them?";
}

juce::Array<juce::File> existingFiles (const std::vector<juce::File>& files, const juce::File& alreadyAsked)
{
    juce::Array<juce::File> out;
    // Repeats are dropped so that the count in the question is right. An empty alreadyAsked leaves
    // out no existing file.
    for (const auto& f : files)
        if (f != alreadyAsked && f.exists())
            out.addIfNotAlreadyThere (f);
    return out;
}

// ---------------------------------------------------------------------------------------------
// The cover over the desk while an outside dialog program is open: it takes every click and key.
namespace
{
class ChooserCover : public juce::Component
{
public:
    ChooserCover()
    {
        setInterceptsMouseClicks (true, false);
        setWantsKeyboardFocus (true);
    }
    // Reporting each key as used keeps it from travelling on to the components behind the cover.
    bool keyPressed (const juce::KeyPress&) override { return true; }
    // Left empty so that clicks outside the modal cover bring no reaction from JUCE.
    void inputAttemptWhenModal() override {}
};
} // namespace

// Puts the cover up or takes it down. Taking it down when there is none does nothing, so callers
// need not check first.
void DeckBase::coverWhileChoosing (bool on)
{
    if (! on)
    {
        // The modal state ends before the cover is destroyed.
        if (chooserCover != nullptr)
            chooserCover->exitModalState (0);
        chooserCover = nullptr;
        return;
    }
    // The cover goes on the deck's parent, so it also blocks what lies around the deck. A deck
    // without a parent is covered itself.
    auto* over = getParentComponent() != nullptr ? getParentComponent() : this;
    chooserCover = std::make_unique<ChooserCover>();
    over->addAndMakeVisible (*chooserCover);
    chooserCover->setBounds (over->getLocalBounds());
    // Takes the keyboard focus too. JUCE is not asked to delete the cover on dismissal, because
    // chooserCover owns it.
    chooserCover->enterModalState (true);
}

void launchNativeChooser (DeckBase& deck, const ChooserRequest& request, ChooserAnswer answer)
{
    // Clears a cover left by an earlier dialog before that dialog's chooser is replaced.
    deck.coverWhileChoosing (false);
    // The chooser must outlive this function, since launchAsync returns while the dialog is still
    // open. The deck therefore owns it, one at a time.
    deck.fileChooser = std::make_unique<juce::FileChooser> (request.title, request.start, request.patterns, true);
    // Without a platform dialog JUCE shows its own file browser inside this program, and no cover
    // is put up that could stand in its way.
    const bool outsideProgram = juce::FileChooser::isPlatformDialogAvailable();
    if (outsideProgram)
        deck.coverWhileChoosing (true);
    juce::Component::SafePointer<DeckBase> safe (&deck);
    deck.fileChooser->launchAsync (request.flags(),
                                   [safe, answer = std::move (answer)] (const juce::FileChooser& chooser)
                                   {
                                       if (safe == nullptr)
                                           return;
                                       // Uncovers before answering, because the answer may take
                                       // the focus or open a question, which the modal cover would
                                       // block.
                                       safe->coverWhileChoosing (false);
                                       answer (chooser.getResult());
                                   });
}

// ---------------------------------------------------------------------------------------------
// The choosers

namespace
{
juce::File existingFolderSetting (Session& session, const char* key)
{
    // The path is tested as absolute before a juce::File is made from it, as JUCE expects. An
    // unset, relative or vanished folder gives juce::File(), and the caller picks its own
    // fallback.
    const auto path = polled::settings (session).getValue (key);
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
        return juce::File (path);
    return {};
}

// Runs the save at once, or after the Session's question when it replaces files unasked.
void saveAfterAsking (Session& session, const juce::Array<juce::File>& existing, const juce::File& folder,
                      std::function<void()> save)
{
    // With nothing to replace, the save runs inside this call. Otherwise it runs after the
    // question is answered, by when the deck may be gone, which is why the callers' save functions
    // hold weak references.
    const auto question = replaceQuestion (existing, folder);
    if (question.isEmpty())
        save();
    else
        session.askFirst (question, std::move (save));
}
} // namespace

// Wraps the answer so that it reaches onAnswer only while the deck exists, and hands the deck over
// as an argument so that handlers need not capture it. Without a launchChooser no dialog opens and
// onAnswer is never called.
void DeckBase::launch (const ChooserRequest& request, std::function<void (DeckBase&, const juce::File&)> onAnswer)
{
    juce::Component::SafePointer<DeckBase> safe (this);
    auto answer = [safe, onAnswer = std::move (onAnswer)] (const juce::File& chosen)
    {
        if (safe != nullptr)
            onAnswer (*safe, chosen);
    };
    if (launchChooser)
        launchChooser (*this, request, std::move (answer));
}

void DeckBase::chooseSaveFile (const SaveOptions& options, bool stems)
{
    const bool advanced = polled::advanced (session);
    const auto extension = extensionFor (options.format);
    const auto folder = session.saveFolder();
    // Made before the dialog opens, so that the dialog has an existing folder to start in.
    folder.createDirectory();
    auto name = juce::File::createLegalFileName (session.takeName());
    // The take name may be empty or lose every character when made legal for a file name.
    if (name.isEmpty())
        name = advanced ? "Mix" : "Take";

    ChooserRequest request;
    request.kind = ChooserRequest::Kind::saveFile;
    request.title = stems ? "Save the mix and each track" : advanced ? "Save the mix" : "Save the take";
    request.start = folder.getChildFile (name + extension);
    request.patterns = withBothCases ("*" + extension);

    launch (request,
            [options, extension, stems] (DeckBase& deck, const juce::File& chosen)
            {
                if (chosen == juce::File())
                {
                    deck.grabKeyboardFocus();
                    return;
                }
                // Any loadable format's ending counts as replaceable, so typing "Song.wav" while
                // saving as ".mp3" writes "Song.mp3", not "Song.wav.mp3".
                auto replaceable = patternExtensions (openFilePatterns());
                replaceable.addIfNotAlreadyThere (extension);
                const auto target = savedFileFor (chosen, extension, replaceable);
                const auto files = deck.session.filesSaveWrites (target, stems);
                juce::Component::SafePointer<DeckBase> safe (&deck);
                // The dialog has already warned about the chosen path, so only the others are
                // asked about. If "Song.wav" was typed and "Song.mp3" is written, an existing
                // "Song.mp3" brings up the question, as do existing stem files.
                saveAfterAsking (deck.session, existingFiles (files, chosen), target.getParentDirectory(),
                                 [safe, target, options, stems]
                                 {
                                     if (safe == nullptr)
                                         return;
                                     safe->session.saveTo (target, options, stems);
                                     safe->grabKeyboardFocus();
                                 });
            });
}

void DeckBase::chooseTapeToSave()
{
    auto folder = existingFolderSetting (session, "tapeFolder");
    if (folder == juce::File())
        folder = session.saveFolder();
    folder.createDirectory();
    // A tape that already has a file starts the dialog at that file; the folder and name worked
    // out here serve only a tape without one.
    auto start = session.tapeFile();
    if (start == juce::File())
    {
        const auto name = session.takeName().isNotEmpty() ? session.takeName() : juce::String ("My tape");
        start = folder.getChildFile (juce::File::createLegalFileName (name) + ".spoolbox");
    }

    ChooserRequest request;
    request.kind = ChooserRequest::Kind::saveFile;
    request.title = "Save the whole tape";
    request.start = start;
    request.patterns = withBothCases ("*.spoolbox");
    launch (request,
            [] (DeckBase& deck, const juce::File& chosen)
            {
                if (chosen == juce::File())
                {
                    deck.grabKeyboardFocus();
                    return;
                }
                const auto target = tapeFileFor (chosen);
                juce::Component::SafePointer<DeckBase> safe (&deck);
                // Typing "Gig" makes the dialog check "Gig" while "Gig.spoolbox" is written, so an
                // existing tape of that name is asked about here. When the ending was typed,
                // target equals chosen and no second question follows.
                saveAfterAsking (deck.session, existingFiles ({ target }, chosen), target.getParentDirectory(),
                                 [safe, target]
                                 {
                                     if (safe == nullptr)
                                         return;
                                     safe->session.saveTape (target);
                                     safe->grabKeyboardFocus();
                                 });
            });
}

void DeckBase::chooseFileToLoad (bool asNewTrack)
{
    const auto t = polled::transport (session);
    // No dialog opens while a recording runs or is paused, or while the session is busy.
    if (t == TransportState::recording || t == TransportState::recordingPaused || t == TransportState::busy)
        return;
    auto folder = existingFolderSetting (session, "loadFolder");
    if (folder == juce::File())
        folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    ChooserRequest request;
    request.kind = ChooserRequest::Kind::openFile;
    request.title = "Load a sound file";
    request.start = folder;
    request.patterns = withBothCases (openFilePatterns());
    launch (request,
            [asNewTrack] (DeckBase& deck, const juce::File& chosen)
            {
                // A cancelled dialog, a folder or a file that has vanished since loads nothing,
                // but the deck still gets the focus back.
                if (chosen != juce::File() && chosen.existsAsFile())
                {
                    if (asNewTrack)
                        deck.session.importFile (chosen);
                    else
                        deck.session.loadFile (chosen);
                }
                deck.grabKeyboardFocus();
            });
}

void DeckBase::chooseTapeToOpen()
{
    // Looks in the same places as chooseTapeToSave, so a tape is sought where it would be saved by
    // default.
    auto folder = existingFolderSetting (session, "tapeFolder");
    if (folder == juce::File())
        folder = session.saveFolder();

    ChooserRequest request;
    request.kind = ChooserRequest::Kind::openFile;
    request.title = "Open a tape";
    request.start = folder;
    request.patterns = withBothCases ("*.spoolbox");
    launch (request,
            [] (DeckBase& deck, const juce::File& chosen)
            {
                if (chosen != juce::File() && chosen.existsAsFile())
                    deck.session.openTape (chosen);
                deck.grabKeyboardFocus();
            });
}

void DeckBase::chooseAlbumFolder (const SaveOptions& options)
{
    const auto start = session.albumFolder();
    start.createDirectory();
    auto name = session.albumTitle().trim();
    // The legal form is only a test here: the session later gets the trimmed title itself, or
    // "Album" when no character of it could stand in a file name.
    if (juce::File::createLegalFileName (name).isEmpty())
        name = "Album";

    ChooserRequest request;
    request.kind = ChooserRequest::Kind::folder;
    request.title = "Where to put the album folder \"" + name + "\" (" + describeSaveOptions (options) + ")";
    request.start = start;
    launch (request,
            [options, name] (DeckBase& deck, const juce::File& chosen)
            {
                if (chosen == juce::File() || ! chosen.isDirectory())
                {
                    deck.grabKeyboardFocus();
                    return;
                }
                const auto files = deck.session.albumFiles (chosen, name, options);
                // The question names the folder the files go into, taken from the first file. With
                // no files it falls back to the chosen folder.
                const auto folder = files.empty() ? chosen : files.front().getParentDirectory();
                juce::Component::SafePointer<DeckBase> safe (&deck);
                // A folder dialog warns about no files, so none is left out of the question.
                saveAfterAsking (deck.session, existingFiles (files, {}), folder,
                                 [safe, chosen, name, options]
                                 {
                                     if (safe == nullptr)
                                         return;
                                     safe->session.saveAlbum (chosen, name, options);
                                     safe->grabKeyboardFocus();
                                 });
            });
}

} // namespace spoolbox::ui
