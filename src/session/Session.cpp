/*
 * Sets the session up and takes it down, and keeps the deck, the selection and the current tape in
 * step. A change to the tape does not alter the published TapeState: publish swaps in a new one,
 * and commit also marks it as unsaved if asked, updates the player and tells the listeners.
 * updatePlayer derives what playback gets from the tape, the deck and the transport, so those must
 * be set before it runs. The deck also decides which tracks count, from hasAudio to the selected
 * clip.
 */
#include "Session.h"

#include "platform/Places.h"

#include <cmath>
#include <system_error>

namespace spoolbox
{

namespace
{
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Spoolbox";
    o.filenameSuffix = ".settings";
    o.folderName = "Fernwhistle";
    o.osxLibrarySubFolder = "Application Support";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    // Changed settings are written about three seconds later, so several quick changes share one
    // write. The destructor forces out whatever is still waiting.
    o.millisecondsBeforeSaving = 3000;
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    return o;
}

// A number of seconds from the settings file, kept within 0..limit; the fallback when it is not
// a finite number.
double secondsSetting (juce::PropertiesFile& settings, const juce::String& key, double fallback, double limit)
{
    const double v = settings.getDoubleValue (key, fallback);
    return std::isfinite (v) ? juce::jlimit (0.0, limit, v) : fallback;
}
} // namespace

// ---------------------------------------------------------------------------------------------
Session::Session (bool audio, const juce::File& settingsFile) : withAudio (audio)
{
    const auto file = settingsFile == juce::File() ? defaultSettingsFile() : settingsFile;
    storedSettings = std::make_unique<juce::PropertiesFile> (file, settingsOptions());

    published = std::make_shared<const TapeState>();
    readSourceSettings();
    readSettings();
    // Done again after readSettings, because the number of starting tracks depends on the deck it
    // has just read.
    published = std::make_shared<const TapeState> (withMinimumTracks (TapeState()));

    if (withAudio)
    {
        // Opened with no inputs and two outputs: this device manager serves playback, while
        // recording goes through capture.
        auto error = devices.initialiseWithDefaultDevices (0, 2);
        // JUCE can report no error and still have no device open, so that case gets its own
        // message.
        if (error.isEmpty() && devices.getCurrentAudioDevice() == nullptr)
            error = "no output device was found.";
        sourcePlayer.setSource (&playback);
        devices.addAudioCallback (&sourcePlayer);
        if (error.isNotEmpty())
            setStatus ("Spoolbox can't play through your output: " + error, true);
        updateNowPlaying();
    }

    updatePlayer();
    // A message set earlier, such as an output failure, is not covered by the greeting.
    if (status.isEmpty())
        setStatus ("Choose a source in RECORD FROM, then press REC.", false);
    // About thirty ticks a second, started last so that the first one finds the session complete.
    startTimer (33);
}

Session::~Session()
{
    // From here on the weak references held by callbacks give null, so a late answer to a question
    // does nothing.
    masterReference.clear();
    stopTimer();
    nowPlaying.stop();
    if (awake)
    {
        keepAwake (false);
        awake = false;
    }
    // A save is told to give up and then waited for; openJob is only waited for. Both have to be
    // over before the members they may use are destroyed.
    job.cancel();
    job.wait();
    openJob.wait();
    capture.stop();
    loader.stop();
    if (withAudio)
    {
        // The device stops calling the player before its source is taken away.
        devices.removeAudioCallback (&sourcePlayer);
        sourcePlayer.setSource (nullptr);
    }
    storedSettings->saveIfNeeded();
}

void Session::readSettings()
{
    capture.restoreFullLevel = storedSettings->getBoolValue ("restoreFullLevel", true);
    setup.stopAfterSilence = secondsSetting (*storedSettings, "stopAfterSilence", 0.0, 86400.0);
    splittingAtSilence = storedSettings->getBoolValue ("splitAtSilence", false);
    alreadyRollingSetting = secondsSetting (*storedSettings, "alreadyRolling", 30.0, 60.0);
    globalHotkeys = storedSettings->getBoolValue ("globalHotkeys", true);
    namingSongs = storedSettings->getBoolValue ("nameSongs", true);
    // Anything other than "advanced", including a missing entry, opens the Simple deck.
    deck = storedSettings->getValue ("view") == "advanced" ? advancedDeck : simpleDeck;
    setup.waitForSound = false; // AUTO REC is never restored
}

// ---------------------------------------------------------------------------------------------
// Mode and selection

void Session::setMode (int newMode)
{
    newMode = newMode == advancedDeck ? advancedDeck : simpleDeck;
    if (newMode == deck)
        return;
    // startRecording and finishRecording both read the deck to choose track and position, so it
    // must not change between them.
    if (isRecording() || isBusyOrLoading())
    {
        setStatus ("Stop first, then change the mode.", false);
        return;
    }
    // The Simple deck works with the first clip of track 1 alone, so further clips there would
    // drop out of hearing.
    if (newMode == simpleDeck && ! published->tracks.empty() && published->tracks[0].clipCount() >= 2)
    {
        setStatus ("Track 1 has several clips. Keep using Advanced to hear and edit the whole track.", false);
        return;
    }

    selected.clip = 0;
    selected.clipPicked = false;
    scissors = false;
    playback.stop();
    clearSongNames();
    albumTitleText.clear();
    stopStandbyListener();
    inputPreRollSeconds = 0.0;
    deck = newMode;
    // AUTO is kept for each deck separately, so the choice made on the other deck does not carry
    // over.
    setup.waitForSound = deck == advancedDeck ? autoRecordAdvanced : autoRecordSimple;
    updateNowPlaying();
    storedSettings->setValue ("view", deck == advancedDeck ? "advanced" : "simple");

    // Tracks are added where the new deck needs more but never removed, so the other tracks of an
    // Advanced tape survive a visit to Simple.
    published = std::make_shared<const TapeState> (withMinimumTracks (*published));
    const int last = std::max (0, (int) published->tracks.size() - 1);
    selected.track = juce::jlimit (0, last, selected.track);
    selected.armedTrack = juce::jlimit (0, last, selected.armedTrack);
    clearHighlight();
    playheadAt = cursorAt = deck == advancedDeck ? std::max<juce::int64> (0, published->extent().first) : 0;
    // Judged by the new deck: a tape with audio on track 2 alone is stopped in Advanced but empty
    // in Simple.
    transport = hasAudio() ? TransportState::stopped : TransportState::empty;
    updatePlayer();

    if (deck == advancedDeck)
    {
        setStatus ("Advanced: " + juce::String ((int) published->tracks.size()) +
                       " tracks and a mixer. Arm a track (R) and press REC to record onto it.",
                   false);
        return;
    }
    const bool othersHoldAudio = std::any_of (published->tracks.begin() + (published->tracks.empty() ? 0 : 1),
                                              published->tracks.end(), [] (const Track& t) { return t.hasAudio(); });
    setStatus (othersHoldAudio ? "Simple mode shows track 1 on its own - your other tracks wait in Advanced."
                               : "Simple: one take, recorded, edited and saved.",
               false);
}

// Only first clips are examined, and a take without frames does not count. On the Simple deck,
// track 1 alone decides.
bool Session::hasAudio() const
{
    const auto holdsFrames = [] (const Track& t)
    { return t.firstClip.take != nullptr && t.firstClip.take->frames() >= 1; };
    if (deck == advancedDeck)
        return std::any_of (published->tracks.begin(), published->tracks.end(), holdsFrames);
    return ! published->tracks.empty() && holdsFrames (published->tracks[0]);
}

int Session::selectedClipIndex() const
{
    if (deck != advancedDeck || published->tracks.empty() || selected.clip < 0)
        return 0;
    const auto& track =
        published->tracks[(size_t) juce::jlimit (0, (int) published->tracks.size() - 1, selected.track)];
    if (track.firstClip.take == nullptr)
        return 0;
    // Index 0 is firstClip and the further clips follow from 1, so their count is also the highest
    // valid index. With two further clips, a selection of 5 gives 2.
    return std::min (selected.clip, (int) track.furtherClips.size());
}

// The state passed in need not be the published one, so the selection is fitted to its tracks and
// clips without being changed itself. The result is null only when there are no tracks, and it
// points into s, so it lasts no longer than s does.
const Clip* Session::selectedClipOf (const TapeState& s) const
{
    if (s.tracks.empty())
        return nullptr;
    if (deck != advancedDeck)
        return &s.tracks[0].firstClip;
    const auto& track = s.tracks[(size_t) juce::jlimit (0, (int) s.tracks.size() - 1, selected.track)];
    int index = 0;
    if (selected.clip > 0 && track.firstClip.take != nullptr)
        index = std::min (selected.clip, (int) track.furtherClips.size());
    return &track.clip (index);
}

Clip* Session::selectedClipOf (TapeState& s) const
{
    // The cast is sound because s itself is not const here; it lets both versions share one set of
    // rules.
    return const_cast<Clip*> (selectedClipOf (static_cast<const TapeState&> (s)));
}

Take::Ptr Session::selectedTake() const
{
    const auto* c = selectedClipOf (*published);
    return c != nullptr ? c->take : nullptr;
}

void Session::selectTrack (int index)
{
    index = juce::jlimit (0, std::max (0, (int) published->tracks.size() - 1), index);
    if (index == selected.track)
        return;
    // Called while the dividers and song names are still there, since clearSongNames empties both
    // a few lines on.
    keepAlbumForUndo();
    selected.track = index;
    selected.clip = 0;
    clearHighlight();
    clearSongNames();
    selected.clipPicked = false;
    updatePlayer();
    sendChangeMessage();
}

void Session::selectClip (int track, int clip, bool picked)
{
    if (track < 0 || track >= (int) published->tracks.size())
        return;
    // selectTrack sets the clip back to 0, so the comparison below is made against the new track's
    // first clip.
    if (track != selected.track)
        selectTrack (track);
    const auto& t = published->tracks[(size_t) track];
    const int furthest = t.firstClip.take != nullptr ? (int) t.furtherClips.size() : 0;
    clip = juce::jlimit (0, furthest, clip);
    // Picking the same clip again keeps its highlight, dividers and names; only the picked flag
    // may change.
    if (clip != selected.clip)
    {
        keepAlbumForUndo();
        clearHighlight();
        clearSongNames();
    }
    selected.clip = clip;
    selected.clipPicked = picked;
    updatePlayer();
    sendChangeMessage();
}

void Session::setScissors (bool on)
{
    if (on == scissors)
        return;
    scissors = on;
    sendChangeMessage();
}

void Session::setGlobalHotkeys (bool on)
{
    globalHotkeys = on;
    storedSettings->setValue ("globalHotkeys", on);
    sendChangeMessage();
}

void Session::clearHighlight() noexcept
{
    // Equal ends mean no highlight. The pending volume goes too, because it belongs to the stretch
    // that was highlighted.
    selected.highlightStart = selected.highlightEnd = 0;
    clearPendingVolume();
}

// Dividers and names describe the same songs and are emptied together. The album title stays;
// callers that want it gone clear it themselves.
void Session::clearSongNames()
{
    selected.albumDividers.clear();
    songNameList.clear();
}

juce::String Session::takeName() const
{
    if (deck == advancedDeck)
    {
        if (nameOfTape.isNotEmpty())
            return nameOfTape;
        if (isRecording() || std::any_of (published->tracks.begin(), published->tracks.end(),
                                          [] (const Track& t) { return t.hasAudio(); }))
            return "New tape";
        return {};
    }
    return published->tracks.empty() ? juce::String() : published->tracks[0].firstClip.takeName;
}

// ---------------------------------------------------------------------------------------------
// Status and publication

void Session::setStatus (const juce::String& text, bool warning)
{
    status = text;
    statusWarning = warning;
    sendChangeMessage();
}

void Session::publish (TapeState newState)
{
    // Whoever holds the earlier pointer, such as a running save, keeps the earlier tape. Neither
    // the player nor the listeners are told, so a caller that needs them has to follow up, as
    // growClip and commit do.
    published = std::make_shared<const TapeState> (std::move (newState));
}

void Session::commit (const TapeState& newState, bool markUnsaved)
{
    publish (newState);
    if (markUnsaved)
        unsavedTake = unsavedTape = true;
    updatePlayer();
    sendChangeMessage();
}

void Session::updatePlayer()
{
    const auto scope = deck == advancedDeck ? MixRenderer::mix : MixRenderer::take;
    // Recent snapshots are kept alive here, so a tape handed to playback is not freed the moment a
    // newer one is published. One call can add two entries, the tape and its altered copy.
    retiredStates.push_back (published);

    if (isRecording() && trackBeingRecorded >= 0 && trackBeingRecorded < (int) published->tracks.size())
    {
        // The player never plays the take being recorded, nor the clips it replaces.
        auto copy = std::make_shared<TapeState> (*published);
        copy->tracks[(size_t) trackBeingRecorded].clearClips();
        TapeState::Ptr shared = std::move (copy);
        retiredStates.push_back (shared);
        playback.setTape (shared, scope);
    }
    else
    {
        const auto volume = selectionVolume();
        if (volume.end <= volume.start)
        {
            playback.setTape (published, scope);
        }
        else
        {
            // The preview goes on a copy, so a volume that is still being tried out does not get
            // into the published tape, which is what saving and undo start from.
            auto copy = std::make_shared<TapeState> (*published);
            copy->preview = volume;
            TapeState::Ptr shared = std::move (copy);
            retiredStates.push_back (shared);
            playback.setTape (shared, scope);
        }
    }

    while (retiredStates.size() > keptSnapshots)
        retiredStates.pop_front();

    const auto range = loopRange();
    // A range of 384 frames or fewer does not loop; 385 is the shortest that does.
    playback.setLoop (looping && range.getLength() > 384, range);
    updateStopPosition();
}

void Session::setTransport (TransportState newState)
{
    if (newState == transport)
        return;
    transport = newState;
    // What the player receives depends on the transport: entering or leaving a recording decides
    // whether the recorded track is left out.
    updatePlayer();
    sendChangeMessage();
}

TapeState Session::withMinimumTracks (TapeState s) const
{
    const size_t wanted = deck == advancedDeck ? 3 : 1;
    // Tops up and never trims: five tracks stay five on either deck, and an empty tape gets three
    // in Advanced or one in Simple.
    while (s.tracks.size() < wanted)
        s.addTrack();
    return s;
}

void Session::replaceTape (const TapeState& newTape, const juce::String& name, int newMode)
{
    selected.armedTrack = selected.track = selected.clip = 0;
    cursorAt = playheadAt = 0;
    clearHighlight();
    selected.clipPicked = false;
    gestureStep.reset();
    // Set before the tape, because withMinimumTracks and hasAudio both go by the deck.
    deck = newMode == advancedDeck ? advancedDeck : simpleDeck;
    published = std::make_shared<const TapeState> (withMinimumTracks (newTape));
    nameOfTape = name;
    unsavedTake = unsavedTape = true;
    // The old steps belong to the tape being replaced, so this change cannot be undone. The new
    // tape counts as unsaved when this returns.
    undoSteps.clear();
    ++undoChanges;
    redoSteps.clear();
    transport = hasAudio() ? TransportState::stopped : TransportState::empty;
    updatePlayer();
    sendChangeMessage();
}

bool Session::isRecording() const noexcept
{
    // A pause still counts as recording, so mode changes stay blocked and the recorded track stays
    // out of playback until the recording has ended.
    return transport == TransportState::recording || transport == TransportState::recordingPaused;
}

bool Session::isBusyOrLoading() const noexcept
{
    return transport == TransportState::loading || transport == TransportState::busy;
}

// ---------------------------------------------------------------------------------------------
// Engines

void Session::updateNowPlaying()
{
    // An input such as a microphone has no playing program to take song names from, so the reader
    // is stopped for it.
    if (withAudio && namingSongs && shownSource().kind != RecordSource::kindInput)
        startGuarded ("reading what is playing", [this] { nowPlaying.start(); });
    else
        nowPlaying.stop();
}

bool Session::startGuarded (const juce::String& what, const std::function<void()>& action)
{
    try
    {
        action();
        return true;
    }
    catch (const std::system_error&)
    {
        setStatus ("Spoolbox could not start " + what + ": the system would not give it another thread.", true);
        return false;
    }
}

bool Session::listeningInStandby() const
{
    // The standby flag alone is not enough: record clears it when a paused recording resumes, so a
    // pause uses it as well. An opened archive marks a real recording, which stopStandbyListener
    // must leave running.
    return capture.standby && capture.preRollSeconds > 0.0 && ! capture.archiveOpened;
}

void Session::stopStandbyListener()
{
    if (listeningInStandby())
        capture.stop();
}

// ---------------------------------------------------------------------------------------------
int activeTrackIndex (const Session& session)
{
    return session.mode() == Session::advancedDeck ? session.selectedTrack() : 0;
}

const Clip& clipAt (const Session& session, int track, int clip)
{
    // Neither index is checked here, so the caller must pass a track that exists. The reference
    // points into the current snapshot and should not be kept across a change of the tape.
    return session.tape()->tracks[(size_t) track].clip (clip);
}

} // namespace spoolbox
