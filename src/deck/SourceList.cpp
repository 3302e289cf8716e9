/*
 * Turns the devices and programs found, together with the current source, into the rows of the
 * RECORD FROM list, and words the help texts for a source. buildSourceList drives a Builder, whose
 * add enters a selectable row in both items and byId and marks it as chosen if it equals the
 * current source. Ids count up from the bases in sourceIds, so an id belongs to the list it was
 * built with: one more device shifts those after it. A current source that has vanished gets a row
 * of its own where the deck lists its kind.
 */
#include "SourceList.h"

namespace spoolbox::ui
{

namespace
{
// An empty id stands for the system default output.
RecordSource outputOf (const juce::String& id)
{
    RecordSource s;
    s.kind = RecordSource::kindOutput;
    s.device = id;
    return s;
}

// first counts from 0 and count is 1 for mono or 2 for a stereo pair. An empty device stands for
// the default input.
RecordSource inputOf (const juce::String& device, int first, int count)
{
    RecordSource s;
    s.kind = RecordSource::kindInput;
    s.device = device;
    s.firstChannel = first;
    s.numChannels = count;
    return s;
}

struct Builder
{
    // Held by reference, so the choices must outlive the Builder; it is only used as a local in
    // buildSourceList.
    const SourceChoices& choices;
    SourceList list;

    // Headings and hints carry no source and stay out of byId, so they cannot become the chosen
    // row. Headings share id 0, the value chosenId has while nothing is chosen.
    void heading (const juce::String& text) { list.items.push_back ({ 0, text, true, false, std::nullopt }); }
    void hint (int id, const juce::String& text) { list.items.push_back ({ id, text, false, false, std::nullopt }); }
    void add (int id, const juce::String& text, const RecordSource& source)
    {
        list.items.push_back ({ id, text, false, true, source });
        // Ids must be unique among the sources: a repeated one would replace the earlier source
        // here while both rows stayed in items.
        list.byId[id] = source;
        if (source == choices.current)
            list.chosenId = id;
    }

    // The outputs from base id b; returns the next free id.
    int addOutputs (int b)
    {
        // The name is only for the label. The row's source keeps an empty device id, not the id of
        // the output named in brackets.
        juce::String defaultName;
        for (const auto& o : choices.outputs)
            if (o.isDefault)
                defaultName = o.name;
        add (b, "System default" + (defaultName.isNotEmpty() ? " (" + defaultName + ")" : juce::String()),
             outputOf ({}));
        int id = b + 1;
        for (const auto& o : choices.outputs)
            add (id++, o.name, outputOf (o.id));

        // A stored output that is gone stays the source until the user chooses another one.
        const auto& c = choices.current;
        // This has to follow the rows above, since chosenId is still 0 only if none of them
        // equalled the current source. The label shows the stored device id, and an empty one
        // needs no extra row because the system default is always listed.
        if (c.kind == RecordSource::kindOutput && list.chosenId == 0 && c.device.isNotEmpty())
            add (id++, c.device + " (unavailable)", c);
        return id;
    }

    void addInputs()
    {
        heading ("Microphone / audio interface");
        int id = sourceIds::inputBase;
        for (const auto& d : choices.inputs)
            if (d.isDefault && ! d.channelNames.isEmpty())
            {
                add (id++, "Default input: " + d.name + " (mono)", inputOf ({}, 0, 1));
                if (d.channelNames.size() >= 2)
                    add (id++, "Default input: " + d.name + " (stereo 1-2)", inputOf ({}, 0, 2));
            }
        for (const auto& d : choices.inputs)
            for (int i = 0; i < d.channelNames.size(); ++i)
            {
                add (id++, d.name + ": " + d.channelNames[i] + " (mono)", inputOf (d.id, i, 1));
                // Pairs start at even channels only: four channels give four mono rows and the
                // pairs 1/2 and 3/4, while the third of three channels stays mono only.
                if (i % 2 == 0 && i + 1 < d.channelNames.size())
                    add (id++, d.name + ": " + d.channelNames[i] + " / " + d.channelNames[i + 1] + " (stereo)",
                         inputOf (d.id, i, 2));
            }

        const auto& c = choices.current;
        // Unlike for outputs, an empty device counts here: if no usable default input was found,
        // no row above stands for it. A stored channel that the device no longer offers ends up
        // here too.
        if (c.kind == RecordSource::kindInput && list.chosenId == 0)
            add (id++, (c.device.isNotEmpty() ? c.device : juce::String ("Default input")) + " (unavailable)", c);
        if (choices.inputs.empty())
            hint (id++, "No microphone or interface inputs found");
    }
};
} // namespace

SourceList buildSourceList (const SourceChoices& choices)
{
    Builder b { choices, {} };
    const auto& c = choices.current;
    if (choices.advancedDeck)
    {
        if (choices.programCapture)
        {
            RecordSource everything;
            everything.kind = RecordSource::kindEverything;
            b.add (sourceIds::everything, "Everything the PC plays (not Spoolbox)", everything);
            b.heading ("One program");
            // Tells whether the stored program is among those playing, which decides if it needs
            // the extra row below.
            bool programChosen = false;
            for (size_t i = 0; i < choices.programs.size(); ++i)
            {
                RecordSource s;
                s.kind = RecordSource::kindProgram;
                s.program = choices.programs[i].program;
                s.programName = choices.programs[i].displayName;
                // Program ids run from 100 and this deck's outputs start at 1000, which leaves
                // room for 900 programs.
                b.add (sourceIds::programBase + (int) i, "Only " + s.programName, s);
                programChosen = programChosen || s == c;
            }
            if (c.kind == RecordSource::kindProgram && ! programChosen)
                b.add (sourceIds::programNotPlaying, "Only " + c.programName + " (not playing now)", c);
            // If a program is the current source, its "not playing now" row already fills the
            // section, so the hint is left out.
            if (choices.programs.empty() && c.kind != RecordSource::kindProgram)
                b.hint (sourceIds::noProgramHint, "(start a program playing, and it shows here)");
        }
        b.heading ("One output, all of it");
        b.addOutputs (sourceIds::advancedOutputBase);
    }
    else
    {
        // These ids start at 1, the same as sourceIds::everything; the two never meet, because
        // that row is added on the other branch only.
        b.addOutputs (sourceIds::simpleOutputBase);
    }
    b.addInputs();

    // Nothing equalled the current source, for example a program source on the simple deck, so the
    // first row with a source is shown as chosen: there, the system default. Only the list is
    // affected; the current source is not changed here.
    if (b.list.chosenId == 0)
        for (const auto& item : b.list.items)
            if (item.source.has_value())
            {
                b.list.chosenId = item.id;
                break;
            }
    return b.list;
}

// The cases are ruled out in turn: inputs, then everything that is not an output, then an unknown
// volume. The texts after that can count on an output whose scalar and level are known.
SourceHelp sourceHelp (const RecordSource& current, const OutputVolume& volume, bool fullLevelOn)
{
    if (current.kind == RecordSource::kindInput)
        return { "Records the selected mic/interface channel or stereo pair. Set input gain on your device. No live "
                 "monitoring; use headphones for backing tracks.",
                 "Input gain comes from the microphone or interface. FULL LEVEL only applies to system outputs." };

    const juce::String box = "Record system audio or choose a microphone/interface input.";
    if (current.kind != RecordSource::kindOutput)
        return { box, "Recording a program, or everything the PC plays, takes the sound before the system volume: it "
                      "always comes in at the level the programs played at." };

    if (! volume.known)
        return { box,
                 "FULL LEVEL: when the system volume turns the output down, Spoolbox turns the recording back up." };

    // The scalar is a fraction, so 0.35 reads "35%".
    const auto pct = juce::String (juce::roundToInt (volume.scalar * 100.0f)) + "%";
    const auto db = juce::String (volume.levelDb, 1);
    juce::String text;
    // Tested before fullLevelOn, so the switch makes no difference to the text for such an output.
    if (volume.hardwareVolume)
        text = "This output turns its own volume down (now " + pct + "), so Spoolbox always hears the full level.";
    else if (fullLevelOn)
        text = "The system volume has this output at " + pct + " (" + db +
               " dB). Spoolbox turns what it records back up by that much, to the level the programs played at. "
               "Switch off to record at the level you hear.";
    else
        text = "Off: Spoolbox records at the level you hear - the system volume has this output at " + pct + " (" + db +
               " dB). Switch on to record at the level the programs played at.";
    // Put in front of the volume text, not in its place, so both are told.
    if (volume.muted)
        text = "The system has this output MUTED, so Spoolbox hears nothing from it. " + text;
    return { box, text };
}

} // namespace spoolbox::ui
