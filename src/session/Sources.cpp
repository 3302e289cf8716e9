/*
 * Keeps the recording source of both decks in step with the settings file and answers what the
 * decks show about it. Reading and writing use the same keys and must be changed together.
 * setSource() changes only the source of the deck in view, after ending standby on the old one,
 * and saves it at once. The name and volume queries look at the running capture while recording
 * and at the chosen source otherwise.
 */
#include "Session.h"

// Each deck remembers its own recording source in the settings file. The keys of the kind a deck
// does not use keep their last values, so switching between an output and an input device
// brings back each one's last choice.

namespace spoolbox
{

namespace
{
void readInputChannels (juce::PropertiesFile& settings, RecordSource& source, const char* channelKey,
                        const char* channelsKey)
{
    // Values from the file are forced into range: a first channel of 300 becomes 255 and a count
    // of 5 becomes 2. Missing keys give one channel, starting at 0.
    source.firstChannel = juce::jlimit (0, 255, settings.getIntValue (channelKey, 0));
    source.numChannels = juce::jlimit (1, 2, settings.getIntValue (channelsKey, 1));
}
} // namespace

void Session::readSourceSettings()
{
    auto& s = *storedSettings;

    // Starting from a fresh source leaves the fields that this kind does not read at their
    // defaults instead of at old values.
    simpleDeckSource = {};
    simpleDeckSource.kind = s.getValue ("sourceKind") == "input" ? RecordSource::kindInput : RecordSource::kindOutput;
    if (simpleDeckSource.kind == RecordSource::kindInput)
    {
        simpleDeckSource.device = s.getValue ("sourceInputDevice");
        readInputChannels (s, simpleDeckSource, "sourceInputChannel", "sourceInputChannels");
    }
    else
    {
        simpleDeckSource.device = s.getValue ("source");
    }

    // Without audio devices the sound server is never asked, so program capture counts as absent.
    const bool programCapture = withAudio && supportsProgramCapture();
    // The default counts only while the key is missing; a stored kind is used as it is. Unknown
    // text ends up as an output below.
    const auto kind = s.getValue ("advancedSourceKind", programCapture ? "all" : "output");
    advancedDeckSource = {};
    advancedDeckSource.kind = kind == "input" ? RecordSource::kindInput
                              : kind == "app" ? RecordSource::kindProgram
                              : kind == "all" ? RecordSource::kindEverything
                                              : RecordSource::kindOutput;
    if (advancedDeckSource.kind == RecordSource::kindInput)
    {
        advancedDeckSource.device = s.getValue ("advancedInputDevice");
        readInputChannels (s, advancedDeckSource, "advancedInputChannel", "advancedInputChannels");
    }
    else
    {
        advancedDeckSource.device = s.getValue ("advancedSourceDevice");
    }
    // Program and name are read whatever the kind, so they survive a spell on another source.
    // Without a stored name the program value is shown instead.
    advancedDeckSource.program = s.getValue ("advancedSourceApp");
    advancedDeckSource.programName = s.getValue ("advancedSourceAppName", advancedDeckSource.program);
}

// Saves both decks, whichever one changed. The device goes under a key that depends on the kind,
// so writing an input leaves the stored output device alone.
void Session::writeSourceSettings()
{
    auto& s = *storedSettings;

    s.setValue ("sourceKind", simpleDeckSource.kind == RecordSource::kindInput ? "input" : "output");
    if (simpleDeckSource.kind == RecordSource::kindInput)
    {
        s.setValue ("sourceInputDevice", simpleDeckSource.device);
        s.setValue ("sourceInputChannel", simpleDeckSource.firstChannel);
        s.setValue ("sourceInputChannels", simpleDeckSource.numChannels);
    }
    else
    {
        s.setValue ("source", simpleDeckSource.device);
    }

    const auto kind = advancedDeckSource.kind;
    s.setValue ("advancedSourceKind", kind == RecordSource::kindProgram      ? "app"
                                      : kind == RecordSource::kindEverything ? "all"
                                      : kind == RecordSource::kindInput      ? "input"
                                                                             : "output");
    if (kind == RecordSource::kindInput)
    {
        s.setValue ("advancedInputDevice", advancedDeckSource.device);
        s.setValue ("advancedInputChannel", advancedDeckSource.firstChannel);
        s.setValue ("advancedInputChannels", advancedDeckSource.numChannels);
    }
    else
    {
        s.setValue ("advancedSourceDevice", advancedDeckSource.device);
    }
    s.setValue ("advancedSourceApp", advancedDeckSource.program);
    s.setValue ("advancedSourceAppName", advancedDeckSource.programName);
}

void Session::setSource (const RecordSource& source)
{
    // A running capture keeps its source until it ends.
    if (isRecording())
        return;
    stopStandbyListener();
    // The input pre-roll is not carried over to another source: at 0, updateStandby() does not
    // open the input until a length is chosen again.
    inputPreRollSeconds = 0.0;
    (deck == advancedDeck ? advancedDeckSource : simpleDeckSource) = source;
    writeSourceSettings();
    updateNowPlaying();
    if (source.kind == RecordSource::kindInput)
        setStatus ("Microphone/interface selected. Press REC to start; input standby is off until you choose a "
                   "length in REC SETUP.",
                   false);
    else
        sendChangeMessage();
}

juce::String Session::sourceName() const
{
    // The capture's own name is used here, so the label stays with what is being recorded.
    if (isRecording())
        return capture.sourceName;

    const auto& source = shownSource();
    switch (source.kind)
    {
    case RecordSource::kindInput:
    {
        // Inputs are matched by name but outputs further down by id, so the device field holds a
        // different sort of value for each kind. With no device chosen, the default one is looked
        // for.
        for (const auto& input : availableInputs (*this))
            if (source.device.isNotEmpty() ? input.name == source.device : input.isDefault)
                return input.name;
        // A chosen input that is not in the list keeps its name with a note, whereas an output
        // that is not found gives an empty name.
        return source.device.isNotEmpty() ? source.device + " (unavailable)" : juce::String ("Default input");
    }
    case RecordSource::kindEverything:
        return "Everything the PC plays";
    case RecordSource::kindProgram:
        return source.programName;
    default:
        break;
    }

    if (! withAudio)
        return {};
    for (const auto& output : listOutputs())
        if (source.device.isNotEmpty() ? output.id == source.device : output.isDefault)
            return output.name;
    return {};
}

OutputVolume Session::sourceOutputVolume() const
{
    if (isRecording())
        return capture.outputVolume();
    const auto& source = shownSource();
    if (source.kind == RecordSource::kindInput || ! withAudio)
        return {};
    // Just the output kind names a device here; capturing a program or everything passes an empty
    // string.
    return readOutputVolume (source.kind == RecordSource::kindOutput ? source.device : juce::String());
}

void Session::setRestoreFullLevel (bool on)
{
    capture.restoreFullLevel = on;
    storedSettings->setValue ("restoreFullLevel", on);
}

void Session::setNameSongs (bool on)
{
    // noteSongChanges() reads this flag on each tick, so switching it during a recording takes
    // effect at the next one.
    namingSongs = on;
    storedSettings->setValue ("nameSongs", on);
    updateNowPlaying();
    sendChangeMessage();
}

// ---------------------------------------------------------------------------------------------
double alreadyRollingSeconds (const Session& session)
{
    // Inputs have a pre-roll of their own, which is not stored in the settings and which STOP
    // resets; the other kinds share the saved length.
    return session.shownSource().kind == RecordSource::kindInput ? session.inputPreRoll() : session.alreadyRolling();
}

std::vector<InputDevice> availableInputs (const Session& session)
{
    return session.withAudioDevices() ? listInputs() : std::vector<InputDevice>();
}

} // namespace spoolbox
