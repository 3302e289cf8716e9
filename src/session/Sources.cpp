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
    source.firstChannel = juce::jlimit (0, 255, settings.getIntValue (channelKey, 0));
    source.numChannels = juce::jlimit (1, 2, settings.getIntValue (channelsKey, 1));
}
} // namespace

void Session::readSourceSettings()
{
    auto& s = *settings;

    simpleSource = {};
    simpleSource.kind = s.getValue ("sourceKind") == "input" ? RecordSource::kindInput : RecordSource::kindOutput;
    if (simpleSource.kind == RecordSource::kindInput)
    {
        simpleSource.device = s.getValue ("sourceInputDevice");
        readInputChannels (s, simpleSource, "sourceInputChannel", "sourceInputChannels");
    }
    else
    {
        simpleSource.device = s.getValue ("source");
    }

    // Without audio devices the sound server is never asked, so program capture counts as absent.
    const bool programCapture = withAudio && supportsProgramCapture();
    const auto kind = s.getValue ("advancedSourceKind", programCapture ? "all" : "output");
    advancedSource = {};
    advancedSource.kind = kind == "input" ? RecordSource::kindInput
                          : kind == "app" ? RecordSource::kindProgram
                          : kind == "all" ? RecordSource::kindEverything
                                          : RecordSource::kindOutput;
    if (advancedSource.kind == RecordSource::kindInput)
    {
        advancedSource.device = s.getValue ("advancedInputDevice");
        readInputChannels (s, advancedSource, "advancedInputChannel", "advancedInputChannels");
    }
    else
    {
        advancedSource.device = s.getValue ("advancedSourceDevice");
    }
    advancedSource.program = s.getValue ("advancedSourceApp");
    advancedSource.programName = s.getValue ("advancedSourceAppName", advancedSource.program);
}

void Session::writeSourceSettings()
{
    auto& s = *settings;

    s.setValue ("sourceKind", simpleSource.kind == RecordSource::kindInput ? "input" : "output");
    if (simpleSource.kind == RecordSource::kindInput)
    {
        s.setValue ("sourceInputDevice", simpleSource.device);
        s.setValue ("sourceInputChannel", simpleSource.firstChannel);
        s.setValue ("sourceInputChannels", simpleSource.numChannels);
    }
    else
    {
        s.setValue ("source", simpleSource.device);
    }

    const auto kind = advancedSource.kind;
    s.setValue ("advancedSourceKind", kind == RecordSource::kindProgram      ? "app"
                                      : kind == RecordSource::kindEverything ? "all"
                                      : kind == RecordSource::kindInput      ? "input"
                                                                             : "output");
    if (kind == RecordSource::kindInput)
    {
        s.setValue ("advancedInputDevice", advancedSource.device);
        s.setValue ("advancedInputChannel", advancedSource.firstChannel);
        s.setValue ("advancedInputChannels", advancedSource.numChannels);
    }
    else
    {
        s.setValue ("advancedSourceDevice", advancedSource.device);
    }
    s.setValue ("advancedSourceApp", advancedSource.program);
    s.setValue ("advancedSourceAppName", advancedSource.programName);
}

void Session::setSource (const RecordSource& source)
{
    if (isRecording())
        return;
    stopStandbyListener();
    inputPreRoll = 0.0;
    (mode == advancedDeck ? advancedSource : simpleSource) = source;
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
    if (isRecording())
        return recorder.sourceName;

    const auto& source = shownSource();
    switch (source.kind)
    {
    case RecordSource::kindInput:
    {
        for (const auto& input : availableInputs (*this))
            if (source.device.isNotEmpty() ? input.name == source.device : input.isDefault)
                return input.name;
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
        return recorder.outputVolume();
    const auto& source = shownSource();
    if (source.kind == RecordSource::kindInput || ! withAudio)
        return {};
    return readOutputVolume (source.kind == RecordSource::kindOutput ? source.device : juce::String());
}

void Session::setRestoreFullLevel (bool on)
{
    recorder.restoreFullLevel = on;
    settings->setValue ("restoreFullLevel", on);
}

void Session::setNameSongs (bool on)
{
    nameSongs = on;
    settings->setValue ("nameSongs", on);
    updateNowPlaying();
    sendChangeMessage();
}

// ---------------------------------------------------------------------------------------------
double alreadyRollingSeconds (const Session& session)
{
    return session.shownSource().kind == RecordSource::kindInput ? session.inputPreRoll : session.alreadyRolling;
}

std::vector<InputDevice> availableInputs (const Session& session)
{
    return session.withAudio ? listInputs() : std::vector<InputDevice>();
}

} // namespace spoolbox
