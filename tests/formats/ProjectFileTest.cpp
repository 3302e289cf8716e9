/*
 * Saves tapes to ZIP project archives, opens them again and compares the two down to the samples.
 * richTape() supplies the demanding tape, TapeFile::save writes its takes as WAV entries next to
 * tape.xml, TapeFile::open turns these back into a tape, and withOriginalTakes() makes the result
 * comparable with ==. Other tests hand small pieces of XML, WAV bytes or home-made archives
 * straight to the readers to pin down defaults, limits and refusals, or make a save fail and look
 * at what is left on disk. Save, open and writeTakeWav answer with an error text, so an empty
 * string means success. Tests that touch files each build their own ScratchFolder.
 */
#include "ProjectTestSupport.h"
#include "formats/ProjectArchive.h"

#include <atomic>
#include <cmath>
#include <juce_audio_formats/juce_audio_formats.h>
#include <limits>
#include <map>
#include <thread>

using namespace spoolbox;
using namespace spoolbox::testing;

namespace
{
EditState editOf (juce::int64 length)
{
    EditState e (length);
    return e;
}

// A tape that sets every field to something other than its default: three takes (stereo across
// block boundaries, mono, a short one at another rate), one of them on two clips, a take shared
// across tracks, an empty track, every mixer and master field.
TapeState richTape()
{
    TapeState tape;
    tape.rate = 44100.0;
    // Stays above the highest id below (7), because opening raises a next id that is too low and
    // the round trip would then not compare equal.
    tape.nextTrackId = 9;
    tape.master.volume = -3.5f;
    tape.master.tape = 0.35f;
    tape.master.eq = { 1.5f, -2.0f, 2400.0f, 3.0f, true };
    tape.master.comp = { -10.0f, 2.0f, 5.0f, 300.0f, 1.25f };

    // The order in which the clips first use these takes decides their entry names: a becomes
    // audio/1.wav, b audio/2.wav and c audio/3.wav. Other tests rely on this, for instance by
    // expecting 70000 mono frames at 48000 Hz in audio/2.wav, so reordering the clips means
    // changing them too.
    const auto a = noiseTake (44100.0, 2, 150000, 1);
    const auto b = noiseTake (48000.0, 1, 70000, 2);
    const auto c = noiseTake (22050.0, 2, 1000, 3);

    Track bed;
    bed.id = 2;
    bed.name = "Music bed";
    {
        Clip& first = bed.firstClip;
        first.take = a;
        first.takeName = "Late show intro";
        first.edit = editOf (a->frames());
        first.edit.cut (20000, 24000);
        first.edit.reverse (1000, 9000);
        // Paired fields get different values, such as fade lengths 2500 and 7000 and shapes 2 and
        // 3, so that a writer or reader that mixes up in and out breaks the comparison.
        first.edit.trimIn = 100;
        first.edit.fadeIn = 2500;
        first.edit.fadeOut = 7000;
        first.edit.fadeOutShape = 3;
        first.edit.fadeInShape = 2;
        first.edit.gain = -1.5f;
        first.edit.addVolumeChange (44000, 52000, -4.5f);
        first.edit.addVolumeChange (60000, 61000, 2.25f);
        first.edit.normalise();
        first.clipPitch = 1.5f;
        // A missing clipKeepTempo is read as true, so only false shows that the value was really
        // stored. The same goes for pitchKeepTempo in the mix.
        first.clipKeepTempo = false;
        first.clipSpeed = 0.75f;
        // A negative offset checks that the sign survives being written as text and read back.
        first.offset = -2000;

        Clip second;
        second.take = a; // the same take on a second clip
        second.takeName = "Late show reprise";
        second.edit = editOf (a->frames());
        second.edit.keep (10, 40000);
        second.edit.fadeInOrigin = 500;
        second.edit.fadeIn = 300;
        second.edit.fadeOutOrigin = 39000;
        second.edit.fadeOut = 200;
        second.edit.fadeInShape = 0;
        second.edit.fadeOutShape = 2;
        second.edit.normalise();
        second.offset = 200000;

        Clip third;
        third.take = b;
        third.takeName = "Take 2026-10-16 14.02.11";
        third.edit = editOf (b->frames());
        third.offset = 400000;
        // The list takes copies, so the clips must be complete by this point. The copies still
        // point to the same takes, which is what makes the first two clips share one.
        bed.furtherClips = { second, third };
    }
    bed.mix.volume = -4.0f;
    bed.mix.pan = -0.35f;
    bed.mix.mute = true;
    bed.mix.solo = true;
    bed.mix.eq = { -3.0f, 2.5f, 650.0f, 4.0f, true };
    bed.mix.comp = { -18.0f, 4.0f, 2.5f, 90.0f, -1.0f };
    bed.mix.pitch = -3.25f;
    bed.mix.pitchKeepTempo = false;
    bed.mix.speed = 1.25f;
    bed.mix.mix = 0.3f;
    bed.mix.size = 0.9f;
    bed.mix.decay = 6.5f;
    bed.mix.preDelay = 45.0f;
    bed.mix.damping = 0.2f;
    bed.mix.lowCut = 300.0f;
    bed.mix.highCut = 7000.0f;
    bed.mix.width = 0.6f;

    Track voice;
    voice.id = 5;
    // Angle brackets, an ampersand and quotes have to be escaped in an XML attribute, and the take
    // name below adds characters outside ASCII. Both must come back unchanged.
    voice.name = "Voice <over> & \"more\"";
    voice.firstClip.take = c;
    voice.firstClip.takeName = "Ünïcode take ✓";
    voice.firstClip.edit = editOf (c->frames());
    // Too large for 32 bits, so an offset that passes through an int anywhere on the way is
    // caught.
    voice.firstClip.offset = 123456789012LL;
    Clip shared;
    shared.take = b; // shared with the first track
    shared.edit = editOf (b->frames());
    shared.edit.keep (100, 200);
    shared.edit.normalise();
    shared.offset = 999;
    voice.furtherClips = { shared };

    // No clip here has a take. The track must still come back with its id, name and mixer values,
    // though it adds no audio entry.
    Track empty;
    empty.id = 7;
    empty.name = "Empty";
    empty.mix.volume = -6.0f;

    tape.tracks = { bed, voice, empty };
    return tape;
}

// The opened tape with its takes swapped for the saved ones, so that == compares everything;
// fails the test when the opened takes do not pair one to one with the saved ones.
TapeState withOriginalTakes (const TapeState& opened, const TapeState& saved)
{
    TapeState result = opened;
    // Maps each opened take to the saved take found at the same clip position. The raw pointers
    // used as keys stay valid because the opened tape holds its takes for the whole call.
    std::map<const Take*, Take::Ptr> pairing;
    EXPECT_EQ (opened.tracks.size(), saved.tracks.size());
    // Stops at the shorter list, here and for the clips below, so that a size mismatch is reported
    // as a failed check and does not lead to reading past the end.
    for (size_t t = 0; t < std::min (opened.tracks.size(), saved.tracks.size()); ++t)
    {
        const auto& o = opened.tracks[t];
        const auto& s = saved.tracks[t];
        EXPECT_EQ (o.clipCount(), s.clipCount());
        for (int i = 0; i < std::min (o.clipCount(), s.clipCount()); ++i)
        {
            const auto& oc = o.clip (i).take;
            const auto& sc = s.clip (i).take;
            if (oc == nullptr || sc == nullptr)
            {
                EXPECT_EQ (oc == nullptr, sc == nullptr);
                continue;
            }
            // emplace leaves an existing pair alone and returns it. If an opened take turns up
            // again, it->second is the saved take it was first matched with, and it must be the
            // same one now. The samples are compared just once for each opened take, when the pair
            // is new.
            auto [it, fresh] = pairing.emplace (oc.get(), sc);
            EXPECT_EQ (it->second, sc) << "one opened take stands for two saved ones";
            if (fresh)
            {
                EXPECT_TRUE (sameAudio (*oc, *sc));
            }
            // Puts the saved pointer into the copy, so that after the loop the two tapes can
            // differ only in their other fields or where a check above has already failed.
            result.tracks[t].clip (i).take = sc;
        }
    }
    // The check in the loop catches one opened take standing for two saved ones. This catches the
    // reverse: if one saved take was loaded twice, the map has more pairs than there are distinct
    // saved takes, say 4 against 3.
    std::set<Take::Ptr> distinct;
    for (const auto& [o, s] : pairing)
        distinct.insert (s);
    EXPECT_EQ (distinct.size(), pairing.size()) << "two opened takes stand for one saved take";
    return result;
}

juce::String toolOutput (const juce::StringArray& arguments, int& status)
{
    juce::String out;
    status = runTool (arguments, &out);
    return out;
}

// A progress callback that writes down every fraction it is given and never asks to stop.
TapeFile::Progress recordInto (std::vector<double>& reports)
{
    return [&reports] (double f)
    {
        reports.push_back (f);
        return true;
    };
}
} // namespace

// ---------------------------------------------------------------------------------------------
TEST (ProjectFile, SaveThenOpenGivesAnEqualTape)
{
    ScratchFolder scratch;
    const auto tape = richTape();
    const auto file = scratch.file ("Late show.spoolbox");

    std::vector<double> reports;
    ASSERT_EQ (TapeFile::save (tape, file, recordInto (reports)), "");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_FALSE (scratch.file ("Late show.spoolbox-part").exists());
    EXPECT_TRUE (scratch.leftovers().isEmpty()) << scratch.leftovers().joinIntoString (", ");
    ASSERT_FALSE (reports.empty());
    EXPECT_EQ (reports.back(), 1.0);
    // Looks at all reports but the last, which is the 1.0 checked above. Progress may not run
    // backwards and stays within the first half until the final jump. Writing the bound as i + 1
    // keeps the unsigned size from wrapping if the list were empty.
    for (size_t i = 0; i + 1 < reports.size(); ++i)
    {
        EXPECT_LE (reports[i], 0.5);
        if (i > 0)
        {
            EXPECT_GE (reports[i], reports[i - 1]);
        }
    }

    TapeState opened;
    std::vector<double> openReports;
    ASSERT_EQ (TapeFile::open (file, opened, recordInto (openReports)), "");
    // Opening reports once for each distinct take, not for each clip: the five clips share three
    // takes, which gives exactly thirds.
    EXPECT_EQ (openReports, (std::vector<double> { 1.0 / 3.0, 2.0 / 3.0, 1.0 }));
    EXPECT_TRUE (scratch.leftovers().isEmpty()) << scratch.leftovers().joinIntoString (", ");

    EXPECT_TRUE (withOriginalTakes (opened, tape) == tape);
    // Clips that shared a take share one again; every opened take holds 24 hours.
    EXPECT_EQ (opened.tracks[0].firstClip.take, opened.tracks[0].furtherClips[0].take);
    // This take is shared across two tracks, so the reader has to remember loaded entries for the
    // whole tape and not just for one track.
    EXPECT_EQ (opened.tracks[0].furtherClips[1].take, opened.tracks[1].furtherClips[0].take);
    EXPECT_NE (opened.tracks[0].firstClip.take, opened.tracks[0].furtherClips[1].take);
    // 86400 seconds at 22050 Hz are 1905120000 frames. The capacity follows from the take's own
    // rate, not from the tape's 44100 Hz.
    EXPECT_EQ (opened.tracks[1].firstClip.take->capacity, (juce::int64) std::ceil (22050.0 * 86400.0));
}

TEST (ProjectFile, WrittenArchiveAndDocumentPassTheStandardTools)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("Band.spoolbox");
    ASSERT_EQ (TapeFile::save (richTape(), file, {}), "");

    const auto path = file.getFullPathName();
    int status = 0;
    // Lets a separate program check the archive, since a writer and a reader with the same mistake
    // would still agree with each other.
    const auto test = toolOutput ({ "unzip", "-t", path }, status);
    EXPECT_EQ (status, 0) << test;
    EXPECT_TRUE (test.contains ("No errors detected")) << test;

    const auto listing = toolOutput ({ "unzip", "-v", path }, status);
    EXPECT_EQ (status, 0) << listing;
    juce::StringArray names, methods;
    for (const auto& line : juce::StringArray::fromLines (listing))
    {
        auto tokens = juce::StringArray::fromTokens (line, false);
        tokens.removeEmptyStrings();
        // An entry row of unzip -v has eight columns, with the method in the second and the name
        // in the last. The heading row has eight words too, so the name is checked as well. Entry
        // names with spaces would not fit this count.
        if (tokens.size() == 8 && (tokens[7].startsWith ("audio/") || tokens[7] == "tape.xml"))
        {
            names.add (tokens[7]);
            methods.add (tokens[1]);
        }
    }
    // Pins the order as well as the names: the audio in order of first use, the document last.
    EXPECT_EQ (names.joinIntoString (" "), "audio/1.wav audio/2.wav audio/3.wav tape.xml") << listing;
    // Defl:X is how unzip shows deflate at its strongest setting. The audio must be stored
    // uncompressed, because opening reads it where it lies in the archive.
    EXPECT_EQ (methods.joinIntoString (" "), "Stored Stored Stored Defl:X") << listing;

    const auto unpacked = scratch.root.getChildFile ("unpacked");
    toolOutput ({ "unzip", "-o", "-d", unpacked.getFullPathName(), path, "tape.xml", "audio/2.wav" }, status);
    ASSERT_EQ (status, 0);
    const auto xml = unpacked.getChildFile ("tape.xml");
    const auto lint = toolOutput ({ "xmllint", "--noout", xml.getFullPathName() }, status);
    EXPECT_EQ (status, 0) << lint;

    const auto text = xml.loadFileAsString();
    // The declaration and its CRLF line end are compared byte for byte, so a change in how the XML
    // is printed shows up here.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text.substring (0, 80);
    EXPECT_TRUE (text.contains ("<SpoolboxTape4 version=\"4\"")) << text.substring (0, 200);
    EXPECT_TRUE (text.contains ("audio=\"audio/1.wav\"")) << text;

    // The WAV entries are 32-bit float at the take's rate.
    const auto wav = unpacked.getChildFile ("audio/2.wav");
    juce::WavAudioFormat format;
    // The reader takes over the released stream, and the last argument has the stream deleted when
    // no reader can be made, so nothing leaks either way.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->lengthInSamples, 70000);
}

TEST (ProjectFile, RootTagIsTheLowestVersionThatHoldsTheTape)
{
    struct Case
    {
        const char* what;
        // Applied to a fresh two-track tape: track 0 has a clip with audio, track 1 has none.
        std::function<void (TapeState&)> change;
        int version;
    };
    const auto take = noiseTake (48000.0, 1, 1000, 4);
    // Further clips or a fade origin need version 2, a track pitch needs 3, and clip pitch, tempo
    // or speed on a clip with audio needs 4. Where several apply the highest wins, as with clip
    // pitch and track pitch together, which gives 4. Clip effects on a track without audio raise
    // nothing, whereas a fade origin there still gives 2.
    const std::vector<Case> cases = {
        { "plain", [] (TapeState&) {}, 1 },
        { "no tracks", [] (TapeState& t) { t.tracks.clear(); }, 1 },
        { "track pitch", [] (TapeState& t) { t.tracks[1].mix.pitch = 1.0f; }, 3 },
        { "NaN track pitch", [] (TapeState& t) { t.tracks[1].mix.pitch = std::numeric_limits<float>::quiet_NaN(); },
          3 },
        { "clip speed", [] (TapeState& t) { t.tracks[0].firstClip.clipSpeed = 1.5f; }, 4 },
        { "clip pitch and track pitch",
          [] (TapeState& t)
          {
              t.tracks[0].firstClip.clipPitch = -2.0f;
              t.tracks[1].mix.pitch = 1.0f;
          },
          4 },
        { "clip tempo", [] (TapeState& t) { t.tracks[0].firstClip.clipKeepTempo = false; }, 4 },
        { "clip effects without audio", [] (TapeState& t) { t.tracks[1].firstClip.clipSpeed = 1.5f; }, 1 },
        { "two clips",
          [&take] (TapeState& t)
          {
              Clip c;
              c.take = take;
              c.edit = EditState (1000);
              c.offset = 5000;
              t.tracks[0].addClip (c);
          },
          2 },
        { "fade-in origin", [] (TapeState& t) { t.tracks[0].firstClip.edit.fadeInOrigin = 0; }, 2 },
        { "fade-out origin on an empty track", [] (TapeState& t) { t.tracks[1].firstClip.edit.fadeOutOrigin = 10; },
          2 },
    };
    const char* tags[] = { "SpoolboxTape", "SpoolboxTape2", "SpoolboxTape3", "SpoolboxTape4" };

    for (const auto& c : cases)
    {
        TapeState tape;
        tape.addTrack().firstClip = Clip { take, "A", EditState (1000) };
        tape.addTrack();
        c.change (tape);
        // Builds only the document tree. The callback stands in for the step that names the audio
        // entries, so no WAV or archive is needed.
        const auto tree = TapeFile::writeXml (tape, [] (const Clip&) { return juce::String ("audio/1.wav"); });
        // Versions count from 1 and the array from 0, so version 3 is compared with tags[2],
        // SpoolboxTape3.
        EXPECT_EQ (tree.getType().toString(), tags[c.version - 1]) << c.what;
        EXPECT_EQ ((int) tree.getProperty ("version"), c.version) << c.what;
        // Clip effects are written whatever the version.
        for (const auto& t : tree)
            if (t.hasType ("Track"))
            {
                EXPECT_TRUE (t.hasProperty ("clipPitch") && t.hasProperty ("clipKeepTempo") &&
                             t.hasProperty ("clipSpeed"))
                    << c.what;
            }
    }
}

TEST (ProjectFile, EmptyTapeSavesOnlyTheDocument)
{
    ScratchFolder scratch;
    TapeState tape;
    tape.addTrack();
    const auto file = scratch.file ("Nothing.spoolbox");
    std::vector<double> reports;
    ASSERT_EQ (TapeFile::save (tape, file, recordInto (reports)), "");
    // With no takes to write, the single report is the closing 1.0.
    EXPECT_EQ (reports, std::vector<double> { 1.0 });

    juce::ZipFile zip (file);
    ASSERT_EQ (zip.getNumEntries(), 1);
    EXPECT_EQ (zip.getEntry (0)->filename, "tape.xml");

    TapeState opened;
    ASSERT_EQ (TapeFile::open (file, opened, {}), "");
    // Can be compared directly, without withOriginalTakes(), since there are no takes whose
    // pointers would differ.
    EXPECT_TRUE (opened == tape);
}

TEST (ProjectFile, OldestVersionOpensWithDefaultsForWhatItLacks)
{
    ScratchFolder scratch;
    // What the first version wrote: no clip effects, no "Reverb", no further clips.
    const auto xml =
        tapeXml ("<Track id=\"1\" name=\"Track 1\" takeName=\"Take one\" offset=\"48000\" audio=\"audio/1.wav\">"
                 "<Mix volume=\"-3\" pan=\"0.5\" mute=\"0\" solo=\"1\" speed=\"1\"><Eq low=\"2\" mid=\"0\" "
                 "midHz=\"1000\" high=\"0\" lowCut=\"1\"/>"
                 "<Comp threshold=\"-12\" ratio=\"4\" attack=\"10\" release=\"150\" makeup=\"0\"/></Mix>"
                 "<Edit trimIn=\"100\" trimOut=\"4000\" fadeIn=\"480\" fadeOut=\"0\" fadeInShape=\"0\" "
                 "fadeOutShape=\"1\" gain=\"-2\">"
                 "<Segment start=\"0\" end=\"4800\" reversed=\"0\"/></Edit></Track>\r\n",
                 "SpoolboxTape", "version=\"1\" rate=\"48000\" nextTrackId=\"2\"");
    const auto file = scratch.file ("Old.spoolbox");
    const auto zip = makeZip ({ zipItem ("audio/1.wav", smallWav (4800)), zipItem ("tape.xml", xml) });
    ASSERT_TRUE (file.replaceWithData (zip.getData(), zip.getSize()));

    TapeState tape;
    ASSERT_EQ (TapeFile::open (file, tape, {}), "");
    ASSERT_EQ (tape.tracks.size(), 1u);
    const auto& t = tape.tracks[0];
    EXPECT_EQ (t.id, 1);
    EXPECT_EQ (t.name, "Track 1");
    EXPECT_EQ (t.firstClip.takeName, "Take one");
    EXPECT_EQ (t.firstClip.offset, 48000);
    // The attributes for the clip effects are absent above, so these three values are the reader's
    // own defaults, and they leave the sound unchanged.
    EXPECT_EQ (t.firstClip.clipPitch, 0.0f);
    EXPECT_TRUE (t.firstClip.clipKeepTempo);
    EXPECT_EQ (t.firstClip.clipSpeed, 1.0f);
    EXPECT_EQ (t.mix.volume, -3.0f);
    EXPECT_EQ (t.mix.pan, 0.5f);
    EXPECT_TRUE (t.mix.solo);
    EXPECT_EQ (t.mix.eq.low, 2.0f);
    EXPECT_TRUE (t.mix.eq.lowCut);
    EXPECT_EQ (t.mix.comp.threshold, -12.0f);
    EXPECT_EQ (t.mix.pitch, 0.0f);
    EXPECT_TRUE (t.mix.pitchKeepTempo);
    // The expected values come from a default TrackMix and not from literals, so a new default for
    // a reverb setting needs no change here, but the reader must follow it.
    const TrackMix defaults;
    EXPECT_EQ (t.mix.mix, defaults.mix);
    EXPECT_EQ (t.mix.decay, defaults.decay);
    EXPECT_EQ (t.mix.highCut, defaults.highCut);
    EXPECT_EQ (t.firstClip.edit.trimIn, 100);
    EXPECT_EQ (t.firstClip.edit.trimOut, 4000);
    EXPECT_EQ (t.firstClip.edit.fadeIn, 480);
    // -1 stands for an origin that was not given. Zero would be a real position, and in the
    // version test above an origin of 0 is enough to raise the document to version 2.
    EXPECT_EQ (t.firstClip.edit.fadeInOrigin, -1);
    EXPECT_EQ (t.firstClip.edit.fadeInShape, 0);
    EXPECT_EQ (t.firstClip.edit.gain, -2.0f);
    EXPECT_EQ (t.firstClip.edit.segments, (std::vector<EditState::Segment> { { 0, 4800, false } }));
    ASSERT_NE (t.firstClip.take, nullptr);
    EXPECT_EQ (t.firstClip.take->frames(), 4800);
    EXPECT_EQ (t.firstClip.take->numChannels, 1);
    EXPECT_EQ (tape.nextTrackId, 2);

    // Any of the four root tags is read the same way, whatever "version" says.
    for (const char* tag : { "SpoolboxTape2", "SpoolboxTape3", "SpoolboxTape4" })
    {
        juce::ValueTree root (tag);
        // Copies attributes and children but keeps the new root's own tag, so only the tag differs
        // from the document opened above.
        root.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (xml), nullptr);
        root.setProperty ("version", 1, nullptr);
        TapeState again;
        TapeFile::readXml (root, again);
        EXPECT_EQ (again.tracks.size(), 1u) << tag;
        EXPECT_EQ (again.tracks[0].firstClip.edit.trimOut, 4000) << tag;
    }
}

TEST (ProjectFile, NumbersAreCheckedAsTheyAreRead)
{
    struct Case
    {
        const char* attributes; // on the Track element
        const char* mix;        // Mix attributes
        const char* reverb;     // Reverb attributes
        const char* edit;       // Edit attributes
        std::function<void (const TapeState&)> check;
    };
    // Two rules apply. A finite number outside its range moves to the nearest limit: clipSpeed 5
    // becomes 2, clipPitch -20 becomes -12, fade shape 7 becomes 3. A value that is not finite has
    // no nearest limit and falls back to the default instead: a clipPitch of nan becomes 0 and a
    // clipSpeed of -inf becomes 1, not 0.5.
    const std::vector<Case> cases = {
        { "clipSpeed=\"5\" clipPitch=\"-20\"", "", "", "fadeInShape=\"7\" fadeOutShape=\"-3\"",
          [] (const TapeState& t)
          {
              EXPECT_EQ (t.tracks[0].firstClip.clipSpeed, 2.0f);
              EXPECT_EQ (t.tracks[0].firstClip.clipPitch, -12.0f);
              EXPECT_EQ (t.tracks[0].firstClip.edit.fadeInShape, 3);
              EXPECT_EQ (t.tracks[0].firstClip.edit.fadeOutShape, 0);
          } },
        { "clipSpeed=\"0.1\" clipPitch=\"nan\"", "speed=\"5\" pitch=\"inf\" volume=\"1e400\" pan=\"-7\"", "", "",
          [] (const TapeState& t)
          {
              EXPECT_EQ (t.tracks[0].firstClip.clipSpeed, 0.5f);
              EXPECT_EQ (t.tracks[0].firstClip.clipPitch, 0.0f);
              EXPECT_EQ (t.tracks[0].mix.speed, 2.0f);
              EXPECT_EQ (t.tracks[0].mix.pitch, 0.0f);
              // 1e400 is beyond the range of a double, so it is expected to act like infinity and
              // give the default of 0, not the highest volume.
              EXPECT_EQ (t.tracks[0].mix.volume, 0.0f);
              EXPECT_EQ (t.tracks[0].mix.pan, -1.0f);
          } },
        { "clipSpeed=\"-inf\" offset=\"99999999999999999999\"", "",
          "mix=\"nan\" size=\"3\" decay=\"1e30\" preDelay=\"-5\" damping=\"NaN\" lowCut=\"1\" highCut=\"1e9\" "
          "width=\"-1\"",
          "gain=\"1e38\" trimIn=\"-5\" fadeInOrigin=\"-9\" fadeOutOrigin=\"9223372036854775807\"",
          [] (const TapeState& t)
          {
              const auto& track = t.tracks[0];
              EXPECT_EQ (track.firstClip.clipSpeed, 1.0f);
              // The text holds more digits than a 64-bit integer can. What it turns into is left
              // open; the test asks only that the offset lies within the limit on either side.
              EXPECT_LE (std::abs (track.firstClip.offset), projectLimits::maxFramePosition);
              EXPECT_EQ (track.mix.mix, 0.0f);
              EXPECT_EQ (track.mix.size, 1.0f);
              EXPECT_EQ (track.mix.decay, 30.0f);
              EXPECT_EQ (track.mix.preDelay, 0.0f);
              EXPECT_EQ (track.mix.damping, 0.5f);
              EXPECT_EQ (track.mix.lowCut, 20.0f);
              EXPECT_EQ (track.mix.highCut, 20000.0f);
              EXPECT_EQ (track.mix.width, 0.0f);
              EXPECT_EQ (track.firstClip.edit.gain, 24.0f);
              EXPECT_EQ (track.firstClip.edit.trimIn, 0);
              // The lower limit for an origin is -1, the mark for none, so -9 ends there, while
              // trimIn stops at 0.
              EXPECT_EQ (track.firstClip.edit.fadeInOrigin, -1);
              EXPECT_EQ (track.firstClip.edit.fadeOutOrigin, projectLimits::maxFramePosition);
          } },
    };

    for (const auto& c : cases)
    {
        const auto text = tapeXml ("<Track id=\"1\" " + juce::String (c.attributes) + "><Mix " + c.mix + "><Reverb " +
                                   c.reverb + "/></Mix><Edit " + c.edit + "/></Track>");
        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr) << text;
        TapeState tape;
        TapeFile::readXml (juce::ValueTree::fromXml (*xml), tape);
        // Must be an ASSERT, because the checks index tracks[0] without looking.
        ASSERT_EQ (tape.tracks.size(), 1u);
        SCOPED_TRACE (c.attributes);
        c.check (tape);
    }

    // The tape's rate and the master.
    {
        const auto xml = juce::parseXML (tapeXml ({}, "SpoolboxTape", "rate=\"nan\""));
        // The same tape is read into three times, so each read has to set the rate anew: nan gives
        // 48000, 1e9 the upper limit of 768000, and 0 the lower limit of 8.
        TapeState tape;
        TapeFile::readXml (juce::ValueTree::fromXml (*xml), tape);
        EXPECT_EQ (tape.rate, 48000.0);
        const auto huge = juce::parseXML (tapeXml ({}, "SpoolboxTape", "rate=\"1e9\""));
        TapeFile::readXml (juce::ValueTree::fromXml (*huge), tape);
        EXPECT_EQ (tape.rate, 768000.0);
        const auto zero = juce::parseXML (tapeXml ({}, "SpoolboxTape", "rate=\"0\""));
        TapeFile::readXml (juce::ValueTree::fromXml (*zero), tape);
        EXPECT_EQ (tape.rate, 8.0);
    }
}

TEST (ProjectFile, TrackIdsComeOutUniqueAndNextIdAboveThemAll)
{
    struct Case
    {
        const char* ids;
        int nextTrackId;
        std::vector<int> expected;
        int expectedNext;
    };
    // Valid ids stay, and the others get new ones in track order, starting above all valid ids and
    // not below the stored next id. In "-4 2147483647 5" only 5 is kept, although it comes last;
    // the first two become 6 and 7 and the next id is 8. The largest int is refused because no
    // next id could lie above it. A stored next id that is already high enough, such as 40, is
    // left alone.
    const std::vector<Case> cases = {
        { "3 7", 2, { 3, 7 }, 8 },   { "3 3", 4, { 3, 4 }, 5 },
        { "0 2", 1, { 3, 2 }, 4 },   { "-4 2147483647 5", 1, { 6, 7, 5 }, 8 },
        { "1 2", 40, { 1, 2 }, 40 },
    };
    for (const auto& c : cases)
    {
        juce::String tracks;
        for (const auto& id : juce::StringArray::fromTokens (c.ids, false))
            tracks << "<Track id=\"" << id << "\"/>";
        const auto xml =
            juce::parseXML (tapeXml (tracks, "SpoolboxTape", "nextTrackId=\"" + juce::String (c.nextTrackId) + "\""));
        TapeState tape;
        TapeFile::readXml (juce::ValueTree::fromXml (*xml), tape);
        std::vector<int> ids;
        for (const auto& t : tape.tracks)
            ids.push_back (t.id);
        EXPECT_EQ (ids, c.expected) << c.ids;
        EXPECT_EQ (tape.nextTrackId, c.expectedNext) << c.ids;
    }
}

// ---------------------------------------------------------------------------------------------
TEST (ProjectFile, SideFileNeverOutlivesTheSave)
{
    ScratchFolder scratch;
    const auto target = scratch.file ("Band.spoolbox");
    const auto side = scratch.file ("Band.spoolbox-part");
    ASSERT_TRUE (target.replaceWithText ("the old tape"));
    // A side file that is already there must neither stop the next save nor be left behind by it.
    ASSERT_TRUE (side.replaceWithText ("a side file left by a crash"));

    // Cancelled while writing the takes: the target stays as it was.
    const auto tape = richTape();
    // The callback returns false at the first report of 0.1 or more. Until the final 1.0 the
    // reports stay at or below 0.5, so the save stops well before the target would be replaced.
    EXPECT_EQ (TapeFile::save (tape, target, [] (double f) { return f < 0.1; }), "Saving was cancelled.");
    EXPECT_EQ (target.loadFileAsString(), "the old tape");
    EXPECT_TRUE (scratch.leftovers().isEmpty());

    // A save replaces the target in one step and leaves no side file.
    ASSERT_EQ (TapeFile::save (tape, target, {}), "");
    EXPECT_FALSE (side.exists());
    EXPECT_TRUE (scratch.leftovers().isEmpty());
    TapeState opened;
    EXPECT_EQ (TapeFile::open (target, opened, {}), "");

    // A name that is itself a side name still gets a side file of its own.
    const auto odd = scratch.file ("Odd.spoolbox-part");
    ASSERT_EQ (TapeFile::save (tape, odd, {}), "");
    EXPECT_TRUE (odd.existsAsFile());
    EXPECT_EQ (TapeFile::open (odd, opened, {}), "");
}

TEST (ProjectFile, FailedSavesSayWhyAndLeaveTheTargetAlone)
{
    ScratchFolder scratch;
    const auto tape = richTape();

    // The parent "folder" is a file.
    const auto blocker = scratch.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto inside = blocker.getChildFile ("Band.spoolbox");
    // The message names the folder that could not be made, not the tape file, so the user can see
    // where the trouble lies.
    EXPECT_EQ (TapeFile::save (tape, inside, {}), "The folder could not be made: " + blocker.getFullPathName());

    // The side name is taken by a folder that cannot be removed.
    const auto target = scratch.file ("Band.spoolbox");
    ASSERT_TRUE (target.replaceWithText ("the old tape"));
    const auto sideFolder = scratch.file ("Band.spoolbox-part");
    // The file inside makes the folder non-empty, so a plain delete cannot remove it and the side
    // name stays taken.
    ASSERT_TRUE (sideFolder.getChildFile ("something").create().wasOk());
    EXPECT_EQ (TapeFile::save (tape, target, {}),
               "The tape could not be saved there: " + scratch.files.getFullPathName());
    EXPECT_EQ (target.loadFileAsString(), "the old tape");
    sideFolder.deleteRecursively();

    // The target is a folder with something in it: the move fails and the side file goes.
    const auto folderTarget = scratch.file ("Folder.spoolbox");
    // A folder with something in it cannot be replaced by moving a file onto its name. The save
    // therefore gets through all its writing and fails at the last step, which is the point where
    // a complete side file has to be removed.
    ASSERT_TRUE (folderTarget.getChildFile ("keep").create().wasOk());
    EXPECT_EQ (TapeFile::save (tape, folderTarget, {}),
               "The tape could not be put in place - is it open in another program? " + folderTarget.getFullPathName());
    EXPECT_FALSE (scratch.file ("Folder.spoolbox-part").exists());
    EXPECT_TRUE (folderTarget.getChildFile ("keep").existsAsFile());
    EXPECT_TRUE (scratch.leftovers().isEmpty());
}

TEST (ProjectFile, TooBigATapeIsRefusedBeforeAnythingIsWritten)
{
    ScratchFolder scratch;
    TapeState tape;
    // Frames that were never appended: the size rule only counts them, nothing reads them.
    auto big = Take::create (48000.0, 2, 86400.0);
    big->numFrames = 499999872; // 499999872 x 2 x 4 + 1024 = 4000000000 exactly
    auto small = Take::create (48000.0, 1, 86400.0);
    small->numFrames = 1; // 1 x 1 x 4 + 1024 tips it over
    auto& track = tape.addTrack();
    track.firstClip.take = big;
    Clip second;
    second.take = small;
    track.furtherClips.push_back (second);
    Clip again;
    again.take = big; // counted once
    track.furtherClips.push_back (again);

    const auto target = scratch.file ("Huge.spoolbox");
    std::vector<double> reports;
    // Counted once each, the takes come to 4000000000 + 1028 bytes, which is 3.7 when divided by
    // 1024 three times. Counting the repeated take twice would give about 7.5, so the figure in
    // the message also proves the single count.
    EXPECT_EQ (TapeFile::save (tape, target, recordInto (reports)),
               "The tape is too big for one file (its takes come to 3.7 GB; a tape file holds 4 GB). Save the tracks "
               "as stems instead.");
    // No progress was reported, so the refusal comes before the first take is touched.
    EXPECT_TRUE (reports.empty());
    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (scratch.file ("Huge.spoolbox-part").exists());
    EXPECT_TRUE (scratch.leftovers().isEmpty());
}

// ---------------------------------------------------------------------------------------------
namespace
{
// An output that accepts a number of bytes and then fails every write.
class FailingOutput : public juce::OutputStream
{
public:
    explicit FailingOutput (juce::int64 capacity) : room (capacity) {}
    void flush() override {}
    // Accepts any position, so seeking never fails and a failure can come only from a write.
    bool setPosition (juce::int64 p) override
    {
        position = p;
        return true;
    }
    juce::int64 getPosition() override { return position; }
    bool write (const void*, size_t n) override
    {
        // A write that would cross the limit is refused whole and leaves the position where it
        // was. The limit is on the position and not on the total written, so going back and
        // overwriting earlier bytes uses up no extra room.
        if (position + (juce::int64) n > room)
            return false;
        position += (juce::int64) n;
        return true;
    }

private:
    juce::int64 room, position = 0;
};
} // namespace

TEST (ProjectArchive, EveryFailedWriteIsReported)
{
    ScratchFolder scratch;
    const auto source = scratch.file ("data.bin");
    juce::MemoryBlock data (200000);
    for (size_t i = 0; i < data.getSize(); ++i)
        data[i] = (char) (i * 7);
    ASSERT_TRUE (source.replaceWithData (data.getData(), data.getSize()));
    const juce::MemoryBlock xml ("<a/>", 4);

    // Fails at every stage: the first header, the middle of the copy, the document, the directory.
    for (juce::int64 room : { 10, 100000, 200060, 200100, 200160 })
    {
        FailingOutput out (room);
        ProjectZipWriter writer (out);
        // The && chain stops at the first step that returns false, so finish() runs only if both
        // entries were reported as written.
        const bool ok = writer.addStoredFile ("audio/1.wav", source, juce::Time::getCurrentTime()) &&
                        writer.addDeflated ("tape.xml", xml, 9, juce::Time::getCurrentTime()) && writer.finish();
        EXPECT_FALSE (ok) << room;
    }
    // A missing source file fails too.
    FailingOutput out (1 << 30);
    ProjectZipWriter writer (out);
    EXPECT_FALSE (writer.addStoredFile ("audio/1.wav", scratch.file ("missing"), juce::Time::getCurrentTime()));
    // The writer must remember the failed entry: finish() returns false although the output itself
    // would accept more bytes.
    EXPECT_FALSE (writer.finish());
}

TEST (ProjectArchive, EntryNamesThatLeaveTheFolderAreUnsafe)
{
    // Covers the empty name, absolute paths, ".." as a part anywhere, backslashes, drive letters
    // and a control character. "audio/.." is refused too, although it would lead no higher than
    // the folder itself. A dot inside a longer part is fine, as "a.b/c" below shows.
    for (const char* bad : { "", "/etc/passwd", "../x.wav", "audio/../../x", "audio\\1.wav", "C:/x.wav", "C:x",
                             "a\x01.wav", "audio/..", "..\\x" })
        EXPECT_FALSE (isSafeEntryName (juce::String::fromUTF8 (bad))) << bad;
    for (const char* good : { "tape.xml", "audio/1.wav", "audio/", "audio/Ünï.wav", "a.b/c" })
        EXPECT_TRUE (isSafeEntryName (juce::String::fromUTF8 (good))) << good;
}

// ---------------------------------------------------------------------------------------------
TEST (ProjectWav, RatesOutsideWhatRecordingsUseAreRefused)
{
    ScratchFolder scratch;
    const std::vector<float> samples (960, 0.25f);
    struct Case
    {
        juce::uint32 rate;
        bool opens;
    };
    // Both limits, 8 and 768000, are included. They match the range for the tape's rate in the
    // XML, but there a value outside is moved to the limit, while here the file is refused.
    // 0x80000000 would turn negative if the rate were held in a signed 32-bit int.
    for (const auto& c : std::vector<Case> { { 0, false },
                                             { 7, false },
                                             { 8, true },
                                             { 44100, true },
                                             { 768000, true },
                                             { 768001, false },
                                             { 1000000000, false },
                                             { 0x80000000u, false } })
    {
        const auto file = scratch.file ("rate.wav");
        const auto wav = floatWav (c.rate, 1, samples);
        ASSERT_TRUE (file.replaceWithData (wav.getData(), wav.getSize()));
        const auto take = TapeFile::readTakeWav (file);
        EXPECT_EQ (take != nullptr, c.opens) << c.rate;
        if (take != nullptr)
        {
            EXPECT_EQ (take->sampleRate, (double) c.rate);
            EXPECT_EQ (take->frames(), 960);
        }
    }
}

TEST (ProjectWav, WhatTheHeaderClaimsIsCheckedAgainstTheFile)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("claims.wav");

    // A data chunk that claims 4 GB with 100 frames behind it gives a take of 100 frames.
    {
        const std::vector<float> samples (200, 0.5f);
        // The last argument is the size the data chunk claims to have, whereas the samples really
        // take up 200 x 4 = 800 bytes.
        const auto wav = floatWav (48000, 2, samples, 0xfffffff0LL);
        ASSERT_TRUE (file.replaceWithData (wav.getData(), wav.getSize()));
        const auto take = TapeFile::readTakeWav (file);
        ASSERT_NE (take, nullptr);
        EXPECT_EQ (take->numChannels, 2);
        // A stereo float frame is 8 bytes, so the allowance of 11 frames comes to 88 bytes. A
        // length taken from the claim would be hundreds of millions of frames.
        EXPECT_LE (take->frames(), 100 + 11); // the header's bytes may count as frames, nothing more
    }
    // Three channels keep the first two; samples that are not numbers become silence.
    {
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        // Interleaved, three values to a frame: (0.1, 0.2, 0.3), (nan, inf, 0.6), (-0.5, 0.25,
        // -inf). The third of each is dropped, so frame 1 is left with nan and inf, which both
        // have to read as 0. The other frames keep their exact values.
        const std::vector<float> samples { 0.1f, 0.2f, 0.3f, nan, inf, 0.6f, -0.5f, 0.25f, -inf };
        const auto wav = floatWav (8000, 3, samples);
        ASSERT_TRUE (file.replaceWithData (wav.getData(), wav.getSize()));
        const auto take = TapeFile::readTakeWav (file);
        ASSERT_NE (take, nullptr);
        ASSERT_EQ (take->frames(), 3);
        EXPECT_EQ (take->sample (0, 0), 0.1f);
        EXPECT_EQ (take->sample (1, 0), 0.2f);
        EXPECT_EQ (take->sample (0, 1), 0.0f);
        EXPECT_EQ (take->sample (1, 1), 0.0f);
        EXPECT_EQ (take->sample (0, 2), -0.5f);
        EXPECT_EQ (take->sample (1, 2), 0.25f);
    }
    // Not a WAV file at all.
    ASSERT_TRUE (file.replaceWithText ("RIFF but not really"));
    EXPECT_EQ (TapeFile::readTakeWav (file), nullptr);
}

TEST (ProjectWav, TakesWrittenAndReadBackAreIdentical)
{
    ScratchFolder scratch;
    for (int channels : { 1, 2 })
    {
        // The length is 131089 frames, two runs of 65536 and a rest of 17, which matches the three
        // progress reports expected below. The short last run shows that the tail is written too.
        const auto take = noiseTake (96000.0, channels, 65536 * 2 + 17, channels);
        const auto file = scratch.file ("take.wav");
        std::vector<double> reports;
        ASSERT_EQ (TapeFile::writeTakeWav (*take, file, recordInto (reports)), "");
        EXPECT_EQ (reports.size(), 3u);
        EXPECT_EQ (reports.back(), 1.0);
        const auto back = TapeFile::readTakeWav (file);
        ASSERT_NE (back, nullptr);
        EXPECT_TRUE (sameAudio (*take, *back));
        // 96000 x 86400 is 8294400000, more than 32 bits hold. A take that was read back gets room
        // for 24 hours whatever its file's length.
        EXPECT_EQ (back->capacity, (juce::int64) (96000.0 * 86400.0));
    }
    // A take with no frames gives a WAV with no samples.
    const auto none = Take::create (48000.0, 2, 10.0);
    const auto file = scratch.file ("none.wav");
    ASSERT_EQ (TapeFile::writeTakeWav (*none, file, {}), "");
    const auto back = TapeFile::readTakeWav (file);
    ASSERT_NE (back, nullptr);
    // Zero frames is a valid take, not a failure: the reader returns an object and keeps nullptr
    // for files it cannot use.
    EXPECT_EQ (back->frames(), 0);
}

TEST (ProjectFile, TempFolderNamesAreFreshAndPrivate)
{
    ScratchFolder scratch;
    // Both names are asked for before either folder exists, so they must differ by themselves and
    // not because one was found on disk.
    const auto a = makeTempFolder ("save"), b = makeTempFolder ("save");
    EXPECT_NE (a, b);
    EXPECT_EQ (a.getParentDirectory(), scratch.temp);
    EXPECT_TRUE (a.getFileName().startsWith ("Spoolbox save "));
    const auto hex = a.getFileName().fromLastOccurrenceOf (" ", false, false);
    EXPECT_TRUE (hex.containsOnly ("0123456789abcdef")) << hex;
    EXPECT_FALSE (hex.startsWith ("0")) << hex;
    // The function only picks a name. Making the folder is up to the caller.
    EXPECT_FALSE (a.exists());
}

TEST (ProjectFile, SavesAndOpensOnSeveralThreadsShareNothing)
{
    // Saves read one published tape and its takes while opens run beside them, as a save job and
    // an opening (or two program instances) may.
    ScratchFolder scratch;
    // Built before the threads start and const from then on, so all of them can read it and its
    // takes without a lock.
    const auto tape = richTape();
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back (
            [&, i]
            {
                const auto file = scratch.file ("Tape " + juce::String (i) + ".spoolbox");
                // From the second round on the thread's own file already exists, so replacing a
                // target is tested beside other saves as well.
                for (int k = 0; k < 3; ++k)
                {
                    if (TapeFile::save (tape, file, {}).isNotEmpty())
                        ++failures;
                    TapeState opened;
                    if (TapeFile::open (file, opened, {}).isNotEmpty() || opened.tracks.size() != 3)
                        ++failures;
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (failures.load(), 0);
    // Checked after the join, since a save or open still running could have its working files
    // there.
    EXPECT_TRUE (scratch.leftovers().isEmpty());
}

// The audio entries are read where they lie in the archive; an archive whose audio another tool
// compressed is extracted and read as before. Both give the takes that were saved, and each entry,
// extracted by unzip, reads as the same take through the file reader that earlier versions used.
TEST (ProjectFile, StoredAndCompressedAudioOpenToTheSavedTakes)
{
    ScratchFolder scratch;
    const auto tape = richTape();
    const auto stored = scratch.file ("Stored.spoolbox");
    ASSERT_EQ (TapeFile::save (tape, stored, {}), "");

    int status = 0;
    const auto unpacked = scratch.root.getChildFile ("unpacked");
    toolOutput ({ "unzip", "-q", "-o", "-d", unpacked.getFullPathName(), stored.getFullPathName() }, status);
    ASSERT_EQ (status, 0);
    const auto deflated = scratch.file ("Deflated.spoolbox");
    juce::ChildProcess zip;
    // The shell gets the two paths as $0 and $1, not pasted into the command, so spaces in them do
    // no harm. Changing into the folder first gives entry names like audio/1.wav, which the
    // document refers to. zip -r also adds an entry for the folder audio/ itself, and opening has
    // to cope with it.
    ASSERT_TRUE (zip.start (juce::StringArray { "sh", "-c", "cd \"$0\" && zip -q -9 -r \"$1\" tape.xml audio",
                                                unpacked.getFullPathName(), deflated.getFullPathName() }));
    ASSERT_TRUE (zip.waitForProcessToFinish (60000));
    ASSERT_EQ (zip.getExitCode(), 0u);

    // Collects the distinct takes in the order the clips first use them, which is also the order
    // of the entries: saved[0] belongs to audio/1.wav. A linear search is used because the order
    // matters, and a set of pointers would lose it.
    std::vector<const Take*> saved;
    for (const auto& track : tape.tracks)
        for (int i = 0; i < track.clipCount(); ++i)
            if (const Take* t = track.clip (i).take.get();
                t != nullptr && std::find (saved.begin(), saved.end(), t) == saved.end())
                saved.push_back (t);
    ASSERT_EQ (saved.size(), 3u);
    for (size_t i = 0; i < saved.size(); ++i)
    {
        const auto entry = unpacked.getChildFile ("audio/" + juce::String ((int) i + 1) + ".wav");
        const auto back = TapeFile::readTakeWav (entry);
        ASSERT_NE (back, nullptr) << i;
        EXPECT_TRUE (sameAudio (*back, *saved[i])) << i;
    }

    for (const auto& file : { stored, deflated })
    {
        SCOPED_TRACE (file.getFileName());
        TapeState opened;
        ASSERT_EQ (TapeFile::open (file, opened, {}), "");
        EXPECT_TRUE (withOriginalTakes (opened, tape) == tape); // sample for sample
        EXPECT_TRUE (scratch.leftovers().isEmpty()) << scratch.leftovers().joinIntoString (", ");
    }
}
