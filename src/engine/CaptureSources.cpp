/*
 * Builds the lists of outputs, programs and inputs that can be recorded. For outputs and programs,
 * one function queries the sound server and hands the raw records to an arrange function, which
 * filters, names and sorts them without touching the server. Inputs come from the audio device
 * type instead, which has to be scanned before it is asked for names.
 */
#include "CaptureSources.h"

#include "platform/InputDevices.h"
#include "platform/SoundServer.h"

#include <algorithm>

namespace spoolbox
{

std::vector<OutputDevice> arrangeOutputs (const std::vector<ServerOutput>& outputs, const juce::String& defaultId)
{
    std::vector<OutputDevice> list;
    int number = 0;
    for (const auto& o : outputs)
    {
        // Counted before the skip, so fallback names follow the server's positions: if the first
        // output is unreadable and the second has no description, the second is still "Output 2".
        ++number;
        if (o.id.isEmpty())
            continue; // could not be read; still counted
        OutputDevice d;
        d.id = o.id;
        d.name = o.description.isNotEmpty() ? o.description : "Output " + juce::String (number);
        d.isDefault = o.id == defaultId;
        list.push_back (d);
    }
    // The sort is stable, so the outputs after the default keep the server's order; if no id
    // matches defaultId, nothing moves.
    std::stable_sort (list.begin(), list.end(),
                      [] (const OutputDevice& a, const OutputDevice& b) { return a.isDefault && ! b.isDefault; });
    return list;
}

std::vector<PlayingProgram> arrangePrograms (const std::vector<ServerPlayback>& streams, int ownProcessId)
{
    std::vector<PlayingProgram> list;
    for (const auto& s : streams)
    {
        // System sounds are not a program to record; neither are we.
        if (s.role == "event" || s.processId <= 0 || s.processId == ownProcessId || s.binary.isEmpty())
            continue;
        // One entry per binary, ignoring case. A program with several streams is named after the
        // first of them that passes the filter.
        const bool known = std::any_of (
            list.begin(), list.end(), [&s] (const PlayingProgram& p) { return p.program.equalsIgnoreCase (s.binary); });
        if (known)
            continue;
        PlayingProgram p;
        p.program = s.binary;
        p.displayName = s.applicationName.trim();
        // Without an application name the binary serves, less its last extension: "my.player.exe"
        // becomes "my.player".
        if (p.displayName.isEmpty())
            p.displayName = s.binary.containsChar ('.') ? s.binary.upToLastOccurrenceOf (".", false, false) : s.binary;
        list.push_back (p);
    }
    std::stable_sort (list.begin(), list.end(),
                      [] (const PlayingProgram& a, const PlayingProgram& b)
                      { return a.displayName.compareIgnoreCase (b.displayName) < 0; });
    return list;
}

std::vector<OutputDevice> listOutputs()
{
    std::vector<ServerOutput> outputs;
    juce::String defaultId;
    if (! soundServerOutputs (outputs, defaultId))
        return {};
    return arrangeOutputs (outputs, defaultId);
}

std::vector<PlayingProgram> listPlayingPrograms()
{
    return arrangePrograms (soundServerPlaybacks(), ownProcessId());
}

OutputVolume readOutputVolume (const juce::String& outputId)
{
    OutputVolume volume;
    // On failure a default record is returned, not the one the call may have partly filled.
    if (! soundServerVolume (outputId, volume))
        return {};
    return volume;
}

bool supportsProgramCapture()
{
    return soundServerSupportsProgramCapture();
}

std::vector<InputDevice> listInputs()
{
    std::vector<InputDevice> list;
    auto type = createInputDeviceType();
    if (type == nullptr)
        return list;
    type->scanForDevices();
    const auto names = type->getDeviceNames (true);
    const int defaultIndex = type->getDefaultDeviceIndex (true);
    for (int i = 0; i < names.size(); ++i)
    {
        // A device object is made just to ask for its channel names; it is not opened here and
        // goes at the end of the round.
        std::unique_ptr<juce::AudioIODevice> device (type->createDevice ({}, names[i]));
        if (device == nullptr)
            continue;
        InputDevice d;
        d.name = d.id = names[i];
        d.channelNames = device->getInputChannelNames();
        // ALSA makes a device for every plug-in name, also for those that cannot capture.
        if (d.channelNames.isEmpty())
            continue;
        // defaultIndex counts in names, not in list, where skipped devices shift the positions.
        d.isDefault = i == defaultIndex;
        list.push_back (d);
    }
    return list;
}

} // namespace spoolbox
