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
    settings = std::make_unique<juce::PropertiesFile> (file, settingsOptions());

    tape = std::make_shared<const TapeState>();
    readSourceSettings();
    readSettings();
    tape = std::make_shared<const TapeState> (withMinimumTracks (TapeState()));

    if (withAudio)
    {
        auto error = deviceManager.initialiseWithDefaultDevices (0, 2);
        if (error.isEmpty() && deviceManager.getCurrentAudioDevice() == nullptr)
            error = "no output device was found.";
        sourcePlayer.setSource (&player);
        deviceManager.addAudioCallback (&sourcePlayer);
        if (error.isNotEmpty())
            setStatus ("Spoolbox can't play through your output: " + error, true);
        updateNowPlaying();
    }

    updatePlayer();
    if (statusText.isEmpty())
        setStatus ("Choose a source in RECORD FROM, then press REC.", false);
    startTimer (33);
}

Session::~Session()
{
    masterReference.clear();
    stopTimer();
    nowPlaying.stop();
    if (awake)
    {
        keepAwake (false);
        awake = false;
    }
    jobCancel = true;
    if (jobThread.joinable())
        jobThread.join();
    if (openThread.joinable())
        openThread.join();
    recorder.stop();
    loader.stop();
    if (withAudio)
    {
        deviceManager.removeAudioCallback (&sourcePlayer);
        sourcePlayer.setSource (nullptr);
    }
    settings->saveIfNeeded();
}

void Session::readSettings()
{
    recorder.restoreFullLevel = settings->getBoolValue ("restoreFullLevel", true);
    recSetup.stopAfterSilence = secondsSetting (*settings, "stopAfterSilence", 0.0, 86400.0);
    splitAtSilence = settings->getBoolValue ("splitAtSilence", false);
    alreadyRolling = secondsSetting (*settings, "alreadyRolling", 30.0, 60.0);
    nameSongs = settings->getBoolValue ("nameSongs", true);
    mode = settings->getValue ("view") == "advanced" ? advancedDeck : simpleDeck;
    recSetup.waitForSound = false; // AUTO REC is never restored
}

// ---------------------------------------------------------------------------------------------
// Mode and selection

void Session::setMode (int newMode)
{
    newMode = newMode == advancedDeck ? advancedDeck : simpleDeck;
    if (newMode == mode)
        return;
    if (isRecording() || isBusyOrLoading())
    {
        setStatus ("Stop first, then change the mode.", false);
        return;
    }
    if (newMode == simpleDeck && ! tape->tracks.empty() && tape->tracks[0].clipCount() >= 2)
    {
        setStatus ("Track 1 has several clips. Keep using Advanced to hear and edit the whole track.", false);
        return;
    }

    selectedClip = 0;
    clipPicked = false;
    scissorsOn = false;
    player.stop();
    clearSongNames();
    albumTitleText.clear();
    stopStandbyListener();
    inputPreRoll = 0.0;
    mode = newMode;
    recSetup.waitForSound = mode == advancedDeck ? autoRecordAdvanced : autoRecordSimple;
    updateNowPlaying();
    settings->setValue ("view", mode == advancedDeck ? "advanced" : "simple");

    tape = std::make_shared<const TapeState> (withMinimumTracks (*tape));
    const int last = std::max (0, (int) tape->tracks.size() - 1);
    selectedTrack = juce::jlimit (0, last, selectedTrack);
    armedTrack = juce::jlimit (0, last, armedTrack);
    highlightStart = highlightEnd = 0;
    pendingVolume = {};
    playhead = cursor = mode == advancedDeck ? std::max<juce::int64> (0, tape->extent().first) : 0;
    state = hasAudio() ? TransportState::stopped : TransportState::empty;
    updatePlayer();

    if (mode == advancedDeck)
    {
        setStatus ("Advanced: " + juce::String ((int) tape->tracks.size()) +
                       " tracks and a mixer. Arm a track (R) and press REC to record onto it.",
                   false);
        return;
    }
    const bool othersHoldAudio = std::any_of (tape->tracks.begin() + (tape->tracks.empty() ? 0 : 1),
                                              tape->tracks.end(), [] (const Track& t) { return t.hasAudio(); });
    setStatus (othersHoldAudio ? "Simple mode shows track 1 on its own - your other tracks wait in Advanced."
                               : "Simple: one take, recorded, edited and saved.",
               false);
}

bool Session::hasAudio() const
{
    const auto holdsFrames = [] (const Track& t)
    { return t.firstClip.take != nullptr && t.firstClip.take->frames() >= 1; };
    if (mode == advancedDeck)
        return std::any_of (tape->tracks.begin(), tape->tracks.end(), holdsFrames);
    return ! tape->tracks.empty() && holdsFrames (tape->tracks[0]);
}

int Session::selectedClipIndex() const
{
    if (mode != advancedDeck || tape->tracks.empty() || selectedClip < 0)
        return 0;
    const auto& track = tape->tracks[(size_t) juce::jlimit (0, (int) tape->tracks.size() - 1, selectedTrack)];
    if (track.firstClip.take == nullptr)
        return 0;
    return std::min (selectedClip, (int) track.furtherClips.size());
}

const Clip* Session::selectedClipOf (const TapeState& s) const
{
    if (s.tracks.empty())
        return nullptr;
    if (mode != advancedDeck)
        return &s.tracks[0].firstClip;
    const auto& track = s.tracks[(size_t) juce::jlimit (0, (int) s.tracks.size() - 1, selectedTrack)];
    int index = 0;
    if (selectedClip > 0 && track.firstClip.take != nullptr)
        index = std::min (selectedClip, (int) track.furtherClips.size());
    return &track.clip (index);
}

Clip* Session::selectedClipOf (TapeState& s) const
{
    return const_cast<Clip*> (selectedClipOf (static_cast<const TapeState&> (s)));
}

Take::Ptr Session::selectedTake() const
{
    const auto* c = selectedClipOf (*tape);
    return c != nullptr ? c->take : nullptr;
}

void Session::selectTrack (int index)
{
    index = juce::jlimit (0, std::max (0, (int) tape->tracks.size() - 1), index);
    if (index == selectedTrack)
        return;
    selectedTrack = index;
    selectedClip = 0;
    highlightStart = highlightEnd = 0;
    pendingVolume = {};
    clearSongNames();
    clipPicked = false;
    updatePlayer();
    sendChangeMessage();
}

void Session::selectClip (int track, int clip, bool picked)
{
    if (track < 0 || track >= (int) tape->tracks.size())
        return;
    if (track != selectedTrack)
        selectTrack (track);
    const auto& t = tape->tracks[(size_t) track];
    const int furthest = t.firstClip.take != nullptr ? (int) t.furtherClips.size() : 0;
    clip = juce::jlimit (0, furthest, clip);
    if (clip != selectedClip)
    {
        highlightStart = highlightEnd = 0;
        pendingVolume = {};
        clearSongNames();
    }
    selectedClip = clip;
    clipPicked = picked;
    updatePlayer();
    sendChangeMessage();
}

void Session::clearSongNames()
{
    albumDividers.clear();
    songNameList.clear();
}

juce::String Session::takeName() const
{
    if (mode == advancedDeck)
    {
        if (tapeName.isNotEmpty())
            return tapeName;
        if (isRecording() ||
            std::any_of (tape->tracks.begin(), tape->tracks.end(), [] (const Track& t) { return t.hasAudio(); }))
            return "New tape";
        return {};
    }
    return tape->tracks.empty() ? juce::String() : tape->tracks[0].firstClip.takeName;
}

// ---------------------------------------------------------------------------------------------
// Status and publication

void Session::setStatus (const juce::String& text, bool warning)
{
    statusText = text;
    statusIsWarning = warning;
    sendChangeMessage();
}

void Session::publish (TapeState newState)
{
    tape = std::make_shared<const TapeState> (std::move (newState));
}

void Session::commit (const TapeState& newState, bool markUnsaved)
{
    publish (newState);
    if (markUnsaved)
        takeUnsaved = tapeUnsaved = true;
    updatePlayer();
    sendChangeMessage();
}

void Session::updatePlayer()
{
    const auto scope = mode == advancedDeck ? MixRenderer::mix : MixRenderer::take;
    retiredStates.push_back (tape);

    if (isRecording() && recordingTrack >= 0 && recordingTrack < (int) tape->tracks.size())
    {
        // The player never plays the take being recorded, nor the clips it replaces.
        auto copy = std::make_shared<TapeState> (*tape);
        copy->tracks[(size_t) recordingTrack].clearClips();
        TapeState::Ptr shared = std::move (copy);
        retiredStates.push_back (shared);
        player.setTape (shared, scope);
    }
    else
    {
        const auto volume = selectionVolume();
        if (volume.end <= volume.start)
        {
            player.setTape (tape, scope);
        }
        else
        {
            auto copy = std::make_shared<TapeState> (*tape);
            copy->preview = volume;
            TapeState::Ptr shared = std::move (copy);
            retiredStates.push_back (shared);
            player.setTape (shared, scope);
        }
    }

    while (retiredStates.size() > keptSnapshots)
        retiredStates.pop_front();

    const auto range = loopRange();
    player.setLoop (loop && range.getLength() > 384, range);
    updateStopPosition();
}

void Session::setTransport (TransportState newState)
{
    if (newState == state)
        return;
    state = newState;
    updatePlayer();
    sendChangeMessage();
}

TapeState Session::withMinimumTracks (TapeState s) const
{
    const size_t wanted = mode == advancedDeck ? 3 : 1;
    while (s.tracks.size() < wanted)
        s.addTrack();
    return s;
}

void Session::replaceTape (const TapeState& newTape, const juce::String& name, int newMode)
{
    armedTrack = selectedTrack = selectedClip = 0;
    cursor = playhead = 0;
    highlightStart = highlightEnd = 0;
    pendingVolume = {};
    clipPicked = false;
    gestureStep.reset();
    mode = newMode == advancedDeck ? advancedDeck : simpleDeck;
    tape = std::make_shared<const TapeState> (withMinimumTracks (newTape));
    tapeName = name;
    takeUnsaved = tapeUnsaved = true;
    undoStack.clear();
    redoStack.clear();
    state = hasAudio() ? TransportState::stopped : TransportState::empty;
    updatePlayer();
    sendChangeMessage();
}

bool Session::isRecording() const noexcept
{
    return state == TransportState::recording || state == TransportState::recordingPaused;
}

bool Session::isBusyOrLoading() const noexcept
{
    return state == TransportState::loading || state == TransportState::busy;
}

// ---------------------------------------------------------------------------------------------
// Engines

void Session::updateNowPlaying()
{
    if (withAudio && nameSongs && shownSource().kind != RecordSource::kindInput)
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
    return recorder.standby && recorder.preRollSeconds > 0.0 && ! recorder.archiveOpened;
}

void Session::stopStandbyListener()
{
    if (listeningInStandby())
        recorder.stop();
}

// ---------------------------------------------------------------------------------------------
int activeTrackIndex (const Session& session)
{
    return session.mode == Session::advancedDeck ? session.selectedTrack : 0;
}

const Clip& clipAt (const Session& session, int track, int clip)
{
    return session.tape->tracks[(size_t) track].clip (clip);
}

} // namespace spoolbox
