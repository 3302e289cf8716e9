/*
 * Drives the tape reader with archives built in memory, mostly broken ones, and checks the
 * sentence it returns. A table pairs a byte builder with an expected sentence; the first test
 * writes each row to one scratch file, opens it, and inspects the result, the file and the
 * temporary folder. The same table feeds a disabled test that writes the fuzzer's seeds into the
 * source tree, and another test replays them from there, so the seeds must be written again when
 * the table changes. Two further tests skip the whole-file path and call the XML counter and the
 * audio loader directly.
 */
#include "../../fuzz/ProjectReaderFuzzing.h"
#include "ProjectTestSupport.h"
#include "formats/ProjectXmlScan.h"

#include <cmath>
#include <functional>

using namespace spoolbox;
using namespace spoolbox::testing;

// Project files made by hand, damaged or hostile. Each must give its sentence, build nothing it
// should not, leave the file as it was and leave nothing behind in the temporary folder.

namespace
{
// One row of the table. The label doubles as the seed's file name, so it must be unique and fit
// for a file name.
struct Hostile
{
    const char* label;
    // A function and not a block, so a row's bytes exist only while that row runs; some rows take
    // tens of megabytes.
    std::function<juce::MemoryBlock()> bytes;
    juce::String expected;                           // the sentence, or empty when the file opens
    std::function<void (const TapeState&)> check {}; // what an opened tape holds
    bool seed = true;                                // part of the fuzzer's seed corpus
};

// The byte count leaves out the terminating zero, so the block holds the text and nothing after
// it.
juce::MemoryBlock text (const juce::String& s)
{
    return { s.toRawUTF8(), s.getNumBytesAsUTF8() };
}

// A list passed as extra replaces the default audio entry and does not add to it. A row that wants
// the sound WAV beside a bad entry must name both.
juce::MemoryBlock tapeWith (const juce::String& tracks,
                            std::vector<ZipItem> extra = { zipItem ("audio/1.wav", smallWav()) })
{
    extra.push_back (zipItem ("tape.xml", tapeXml (tracks)));
    return makeZip (extra);
}

// Takes the whole document, without the root and Master element that tapeXml would put round it,
// so a row can damage the root itself.
juce::MemoryBlock tapeWithXml (const juce::String& xml)
{
    return makeZip ({ zipItem ("audio/1.wav", smallWav()), zipItem ("tape.xml", xml) });
}

// Writes into a stream because some rows ask for hundreds of thousands of copies.
juce::String repeated (const juce::String& s, int n)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < n; ++i)
        out << s;
    return out.toUTF8();
}

// These clips come on top of the track's own audio, which counts as a reference too: clips (256)
// on a track with audio makes 257.
juce::String clips (int n, const juce::String& audio = "audio/1.wav")
{
    return repeated ("<Clip audio=\"" + audio + "\"><Edit/></Clip>", n);
}

// Claimed is the unpacked size written into the headers: -1 writes the true size, while 100 hides
// the real one, so the limit must hold on what is actually unpacked.
juce::MemoryBlock bomb (juce::int64 claimed)
{
    // A document that opens well and then runs on in spaces past the size limit.
    const auto start = tapeXml ({}).upToLastOccurrenceOf ("</SpoolboxTape>", false, false);
    // The document is 1024 bytes over the limit as a whole, opening text included.
    juce::MemoryBlock xml ((size_t) projectLimits::maxXmlBytes + 1024);
    xml.fillWith (' ');
    // Must follow the fill, which would otherwise wipe the opening text. The closing root tag was
    // cut off, so the spaces lie inside an element still open.
    xml.copyFrom (start.toRawUTF8(), 0, start.getNumBytesAsUTF8());
    ZipItem item { "tape.xml", xml, true, false, claimed };
    return makeZip ({ item });
}

// Only the rate in the header varies; the 480 samples are sound, so a refusal can come from
// nothing else.
juce::MemoryBlock wavEntryWithRate (juce::uint32 rate)
{
    const std::vector<float> samples (480, 0.1f);
    return tapeWith (trackXml (1, "audio/1.wav"), { zipItem ("audio/1.wav", floatWav (rate, 1, samples)) });
}

// The reader puts the file's name in these sentences, so they hold only while the test opens a
// file called Hostile.spoolbox.
const juce::String notATape = "Hostile.spoolbox is not a Spoolbox tape.";
const juce::String unreadable = "Hostile.spoolbox could not be read.";
const juce::String invalidPath = "The tape contains an invalid audio path.";
const juce::String unsafeName = "The tape holds a file with an unsafe name.";

// Builds the table anew on each call. The builders capture nothing and may be run in any order.
std::vector<Hostile> hostileFiles()
{
    std::vector<Hostile> cases = {
        { "not-a-zip", [] { return text ("hello, this is not an archive"); }, notATape },
        { "empty-file", [] { return juce::MemoryBlock(); }, notATape },
        { "no-tape-xml", [] { return makeZip ({ zipItem ("audio/1.wav", smallWav()) }); }, notATape },
        { "tape-xml-in-other-case", [] { return makeZip ({ zipItem ("Tape.xml", tapeXml ({})) }); }, notATape },
        { "truncated-archive",
          []
          {
              // The audio comes first and is stored unpacked at 1964 bytes, more than half the
              // archive. The cut therefore lands inside it and takes away tape.xml, the directory
              // and the end record.
              auto zip = tapeWith (trackXml (1, "audio/1.wav"));
              zip.setSize (zip.getSize() / 2);
              return zip;
          },
          notATape },
        { "not-xml", [] { return tapeWithXml ("this is { not xml"); }, unreadable },
        { "wrong-root", [] { return tapeWithXml ("<?xml version=\"1.0\"?><SpoolboxTape5 rate=\"48000\"/>"); },
          unreadable },
        { "entity-expansion",
          []
          {
              juce::String dtd = "<!ENTITY a0 \"lollollollollollollollollollol\">";
              // Each of the nine levels names the one below it ten times, so expanding a9 would
              // give ten to the ninth copies of a0.
              for (int i = 1; i < 10; ++i)
                  dtd << "<!ENTITY a" << i << " \"" << repeated ("&a" + juce::String (i - 1) + ";", 10) << "\">";
              return tapeWithXml ("<?xml version=\"1.0\"?><!DOCTYPE SpoolboxTape [" + dtd +
                                  "]><SpoolboxTape><Track name=\"&a9;\"/></SpoolboxTape>");
          },
          unreadable },
        { "self-referring-entity",
          [] {
              // The entity names itself, so an expansion that follows references without a bound
              // would never end.
              return tapeWithXml (
                  "<!DOCTYPE x [<!ENTITY e \"&e;\">]><SpoolboxTape><Track name=\"&e;\"/></SpoolboxTape>");
          },
          unreadable },
        { "deep-nesting", [] { return tapeWithXml ("<SpoolboxTape>" + repeated ("<a>", 100000) + "</SpoolboxTape>"); },
          unreadable },
        // Stray quotes in tags once hid this nesting from the count while the parser recursed
        // through it until the stack ran out.
        { "nesting-behind-stray-quotes",
          [] { return tapeWithXml ("<SpoolboxTape>" + repeated ("<Gn\" x\" /><Ga><Gb>", 100000) + "</SpoolboxTape>"); },
          unreadable },
        { "nesting-behind-a-quote-that-is-no-value",
          []
          { return tapeWithXml ("<SpoolboxTape>" + repeated ("<a b c=\"x><d><d>\"/>", 100000) + "</SpoolboxTape>"); },
          unreadable },
        { "element-flood", [] { return tapeWithXml (tapeXml (repeated ("<x/>", 250000))); }, unreadable },
        { "text-run-flood", [] { return tapeWithXml (tapeXml (repeated ("t<x/>", 150000))); }, unreadable },
        { "attribute-flood", [] { return tapeWithXml ("<SpoolboxTape" + repeated (" a=\"\"", 700000) + "/>"); },
          unreadable },
        { "deflate-bomb", [] { return bomb (-1); },
          "Hostile.spoolbox could not be read: its tape description is larger than 64 MB." },
        { "deflate-bomb-claiming-100-bytes", [] { return bomb (100); },
          "Hostile.spoolbox could not be read: its tape description is larger than 64 MB." },
        { "audio-climbs-out", [] { return tapeWith (trackXml (1, "audio/../x.wav")); }, invalidPath },
        { "audio-names-a-drive", [] { return tapeWith (trackXml (1, "C:/x.wav")); }, invalidPath },
        { "audio-with-backslash", [] { return tapeWith (trackXml (1, "audio\\1.wav")); }, invalidPath },
        { "audio-absolute", [] { return tapeWith (trackXml (1, "/etc/passwd")); }, invalidPath },
        { "entry-climbs-out",
          []
          {
              // The track uses only the sound entry. The refusal must come from the second one,
              // which tape.xml never mentions.
              return tapeWith (trackXml (1, "audio/1.wav"),
                               { zipItem ("audio/1.wav", smallWav()), zipItem ("../x.wav", smallWav()) });
          },
          unsafeName },
        { "entry-absolute",
          []
          {
              return tapeWith (trackXml (1, "audio/1.wav"),
                               { zipItem ("audio/1.wav", smallWav()), zipItem ("/tmp/x.wav", smallWav()) });
          },
          unsafeName },
        { "entry-with-backslash",
          [] { return tapeWith (trackXml (1, "audio/1.wav"), { zipItem ("audio\\1.wav", smallWav()) }); }, unsafeName },
        { "entry-names-a-drive",
          [] { return tapeWith (trackXml (1, "audio/1.wav"), { zipItem ("C:/x.wav", smallWav()) }); }, unsafeName },
        { "entry-is-a-link",
          []
          {
              // The data of a link entry is its target path; the flag set below makes makeZip mark
              // the entry as a link.
              ZipItem link = zipItem ("audio/1.wav", text ("/etc/passwd"));
              link.symlink = true;
              return tapeWith (trackXml (1, "audio/1.wav"), { link });
          },
          "The tape contains a link instead of a file." },
        { "audio-entry-missing", [] { return tapeWith (trackXml (1, "audio/9.wav")); },
          "Audio is missing from Track 1." },
        { "17-tracks",
          []
          {
              juce::String tracks;
              // The tracks carry no audio, so the track count is the only thing to refuse. The row
              // further down with 16 tracks gets past this check.
              for (int i = 1; i <= 17; ++i)
                  tracks << trackXml (i, {});
              return tapeWith (tracks);
          },
          "This tape has too many tracks." },
        { "257-clip-references", [] { return tapeWith (trackXml (1, "audio/1.wav", clips (256))); },
          "This tape has too many clips." },
        { "257-clip-references-over-16-tracks",
          []
          {
              juce::String tracks;
              // Each track's own audio counts once, giving 16; fifteen tracks add 15 clips and the
              // last adds 16, so 16 + 225 + 16 = 257. No single track comes near the limit, so the
              // count must run over the whole tape.
              for (int i = 1; i <= 16; ++i)
                  tracks << trackXml (i, "audio/1.wav", clips (i == 16 ? 16 : 15));
              return tapeWith (tracks);
          },
          "This tape has too many clips." },
        { "wav-rate-0", [] { return wavEntryWithRate (0); }, "The audio of Track 1 could not be read." },
        { "wav-rate-10-to-the-9", [] { return wavEntryWithRate (1000000000); },
          "The audio of Track 1 could not be read." },
        { "audio-not-a-wav",
          [] { return tapeWith (trackXml (1, "audio/1.wav"), { zipItem ("audio/1.wav", text ("not a wav")) }); },
          "The audio of Track 1 could not be read." },
        { "too-many-segments",
          []
          {
              // 65537 is one more than 65536. The segments sit in the track's own Edit and not in
              // a Clip, so the clip limit plays no part.
              return tapeWith (trackXml (1, "audio/1.wav",
                                         "<Edit>" + repeated ("<Segment start=\"0\" end=\"1\"/>", 65537) + "</Edit>"));
          },
          "This tape has too many edits." },
        { "too-many-gains",
          []
          {
              // The same count as for segments, reached with Gain elements alone.
              return tapeWith (trackXml (
                  1, "audio/1.wav", "<Edit>" + repeated ("<Gain from=\"0\" to=\"1\" db=\"1\"/>", 65537) + "</Edit>"));
          },
          "This tape has too many edits." },
        { "clip-without-primary-audio", [] { return tapeWith (trackXml (1, {}, clips (1))); },
          "The tape has a clip without its primary audio." },
        { "clip-missing-its-audio", [] { return tapeWith (trackXml (1, "audio/1.wav", "<Clip><Edit/></Clip>")); },
          "A clip is missing its audio." },
        { "edit-longer-than-any-take",
          []
          {
              // Each segment is 2 to the 42nd frames long and the two together make 2 to the 43rd,
              // so the sum of the lengths has to be checked as well as each segment.
              const juce::String segment = "<Segment start=\"0\" end=\"4398046511104\"/>";
              return tapeWith (trackXml (1, "audio/1.wav", "<Edit trimOut=\"1\">" + segment + segment + "</Edit>"));
          },
          "The edits of Track 1 could not be read." },
        { "nan-and-huge-numbers",
          []
          {
              // Bad numbers do not refuse a tape. This one must open with each value checked below
              // replaced or brought into range.
              return tapeWithXml (tapeXml (
                  trackXml (
                      1, "audio/1.wav",
                      "<Mix volume=\"nan\" pan=\"1e300\" speed=\"inf\" pitch=\"-1e39\"><Reverb decay=\"1e30\" "
                      "mix=\"NaN\"/>"
                      "<Eq midHz=\"-inf\" low=\"99\"/><Comp ratio=\"nan\" release=\"1e20\"/></Mix>"
                      "<Edit trimIn=\"-99999999999999\" trimOut=\"99999999999999999\" fadeIn=\"1e20\" gain=\"nan\" "
                      "fadeInShape=\"99\">"
                      "<Segment start=\"-5\" end=\"999999999999\"/><Gain from=\"0\" to=\"100\" db=\"inf\"/></Edit>",
                      "clipSpeed=\"nan\" clipPitch=\"1e999\" offset=\"-99999999999999999999\""),
                  "SpoolboxTape", "rate=\"inf\" nextTrackId=\"-7\""));
          },
          {},
          [] (const TapeState& t)
          {
              // Stops the check before the index below could run past an empty list. It leaves
              // only this function; the caller goes on with its remaining checks.
              ASSERT_EQ (t.tracks.size(), 1u);
              const auto& track = t.tracks[0];
              // Values that are not finite fall back to a default, as the infinite rate does here
              // to 48000. Finite ones stop at the nearest limit: pan 1e300 becomes 1 and pitch
              // -1e39 becomes -12.
              EXPECT_EQ (t.rate, 48000.0);
              // The file said -7, but the tape holds track 1, so the next free id is 2.
              EXPECT_EQ (t.nextTrackId, 2);
              EXPECT_EQ (track.mix.volume, 0.0f);
              EXPECT_EQ (track.mix.pan, 1.0f);
              EXPECT_EQ (track.mix.speed, 1.0f);
              EXPECT_EQ (track.mix.pitch, -12.0f);
              EXPECT_EQ (track.mix.decay, 30.0f);
              EXPECT_EQ (track.mix.mix, 0.0f);
              EXPECT_EQ (track.mix.eq.midHz, 1000.0f);
              EXPECT_EQ (track.mix.eq.low, 12.0f);
              EXPECT_EQ (track.mix.comp.ratio, 3.0f);
              EXPECT_EQ (track.mix.comp.release, 1500.0f);
              EXPECT_EQ (track.firstClip.clipSpeed, 1.0f);
              // 1e999 is too large for a double, so it is treated as not finite and gives 0, where
              // the mix pitch above stopped at a limit.
              EXPECT_EQ (track.firstClip.clipPitch, 0.0f);
              EXPECT_GE (track.firstClip.offset, -projectLimits::maxFramePosition);
              const auto& e = track.firstClip.edit; // normalised against the audio
              EXPECT_EQ (e.gain, 0.0f);
              EXPECT_EQ (e.fadeInShape, 3);
              EXPECT_LE (e.trimOut, e.length());
              // A gain region whose level is infinite is dropped, not kept at some limit.
              EXPECT_TRUE (e.volumeRegions.empty());
          } },
        { "256-clip-references",
          [] { return tapeWith (trackXml (1, "audio/1.wav", clips (255))); },
          {},
          [] (const TapeState& t)
          {
              ASSERT_EQ (t.tracks.size(), 1u);
              // 255 Clip elements and the track's own audio make 256, the largest count that
              // opens. Its refused neighbour has one more.
              ASSERT_EQ (t.tracks[0].clipCount(), 256);
              // Compares pointers: clips that name the same entry must share one take, or a small
              // file could fill memory with copies.
              for (int i = 1; i < 256; ++i)
                  EXPECT_EQ (t.tracks[0].clip (i).take, t.tracks[0].firstClip.take);
          } },
        { "audio-claiming-4-gb-of-8-bit-samples",
          []
          {
              // The header claims 4 GB of 8-bit samples (16 GB as floats); the file holds 64 bytes.
              juce::MemoryOutputStream wav;
              wav.write ("RIFF", 4);
              wav.writeInt (-1);
              wav.write ("WAVEfmt ", 8);
              wav.writeInt (16);
              wav.writeShort (1);
              wav.writeShort (1);
              wav.writeInt (8000);
              wav.writeInt (8000);
              wav.writeShort (1);
              wav.writeShort (8);
              wav.write ("data", 4);
              // Read as unsigned this is 4294967280 bytes, and at one byte a frame as many frames.
              wav.writeInt (-16);
              wav.writeRepeatedByte ((juce::uint8) 140, 64);
              return tapeWith (trackXml (1, "audio/1.wav"), { zipItem ("audio/1.wav", wav.getMemoryBlock(), true) });
          },
          {},
          [] (const TapeState& t)
          {
              ASSERT_EQ (t.tracks.size(), 1u);
              ASSERT_NE (t.tracks[0].firstClip.take, nullptr);
              EXPECT_LE (t.tracks[0].firstClip.take->frames(), 44 + 64); // never more than the file's bytes
          } },
        { "large-file-that-is-not-an-archive",
          []
          {
              // Zeros hold no end record anywhere, so a search for one finds nothing however far
              // back it goes.
              juce::MemoryBlock zeros (20 * 1024 * 1024, true);
              return zeros;
          },
          notATape,
          {},
          false },
        { "directory-record-pointing-far-back",
          []
          {
              auto zip = tapeWith (trackXml (1, "audio/1.wav"));
              // The padding goes in front and leaves the archive's own bytes whole. Only the
              // offsets are wrong, since makeZip counted them from its own first byte.
              juce::MemoryBlock padded (17 * 1024 * 1024, true);
              padded.append (zip.getData(), zip.getSize());
              // The end record now claims a directory 17 MB before where it is.
              return padded;
          },
          notATape,
          {},
          false },
    };
    return cases;
}

// Lies in the source tree and not in a build folder, so writing the corpus changes files under
// source control.
juce::File corpusFolder()
{
    return juce::File (SPOOLBOX_SOURCE_DIR).getChildFile ("fuzz/corpus/project");
}
} // namespace

// Rows share one path and one temporary folder. Something left behind by one row is therefore
// reported again by the rows after it; the first trace names the culprit.
TEST (ProjectHostile, EachGivesItsSentenceAndChangesNothing)
{
    // Must exist before the first open, because it points TMPDIR at a folder of its own that
    // leftovers() then lists.
    ScratchFolder scratch;
    const auto file = scratch.file ("Hostile.spoolbox");
    for (const auto& c : hostileFiles())
    {
        SCOPED_TRACE (c.label);
        const auto bytes = c.bytes();
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        // A fresh tape for each row, so nothing an earlier row loaded can pass for this row's
        // result.
        TapeState tape;
        const auto result = TapeFile::open (file, tape, {});
        EXPECT_EQ (result, c.expected);
        EXPECT_TRUE (fuzzing::projectReadIsSound (result, tape));
        // An empty result means the tape opened. After a refusal the sentence is the whole
        // expectation and there is nothing to look into.
        if (result.isEmpty() && c.check)
            c.check (tape);

        juce::MemoryBlock after;
        file.loadFileAsData (after);
        EXPECT_TRUE (after.getSize() == bytes.getSize() && (bytes.isEmpty() || after == bytes)) << "the file changed";
        EXPECT_TRUE (scratch.leftovers().isEmpty()) << scratch.leftovers().joinIntoString (", ");
    }
}

// The helper sets both limits to a million, far above these texts, so the counts are exact and not
// cut short.
TEST (ProjectHostile, ReaderCountsBeforeItBuilds)
{
    // The counts that decide a refusal, on texts at and just past the limits.
    const auto counted = [] (const juce::String& s)
    { return countXml (s.toRawUTF8(), s.getNumBytesAsUTF8(), 1000000, 1000000); };
    EXPECT_EQ (counted (repeated ("<Track/>", 16)).tracks, 16);
    // Only the outer tag counts. Look-alikes inside quoted values, comments and CDATA are plain
    // text.
    EXPECT_EQ (counted ("<Track a=\"<Track/>\" b='<Clip>'/><!-- <Track/> --><![CDATA[<Track/>]]>").tracks, 1);
    // Depth is the number of elements open at once, and a self-closing tag adds none: a and b make
    // 2, c nothing.
    EXPECT_EQ (counted ("<a><b><c/></b></a>").depth, 2);
    // A closing tag gives its level back, so the second b reaches 2 again and not 3.
    EXPECT_EQ (counted ("<a><b></b><b></b></a>").depth, 2);
    EXPECT_EQ (counted ("<a x=\"1\" y='2'>text<b/> </a>").attributes, 2);
    // A run of text counts as an element, since it becomes a node too: a, b and the word make 3.
    // The lone space before the closing tag does not count.
    EXPECT_EQ (counted ("<a>text<b/> </a>").elements, 3);
    EXPECT_TRUE (counted ("<!DOCTYPE a><a/>").declarations);
    // A declaration is noticed inside the root as well, not just ahead of it.
    EXPECT_TRUE (counted ("<a><!ENTITY x \"y\"></a>").declarations);
    EXPECT_FALSE (counted ("<?xml version=\"1.0\"?><a/>").declarations);
    EXPECT_EQ (counted ("<?xml version=\"1.0\"?><a/>").depth, 0);
    // What the parser could read otherwise than the scan is malformed; what the writer writes is not.
    const std::pair<const char*, bool> forms[] = {
        { "<a b=\"1\" c = '2'd=\"3\"/>", false },
        { "<a b=\"&amp;&QUOT;&#38;&#x26;&lt;&gt;&apos;\">&amp;&#1234567;</a>", false },
        { "<a b=\"<c>\"/>", false },
        { "<a\r\n\tb=\"1\"\r\n/>", false },
        { "<a\" b=\"1\">", true },
        { "<a b>", true },
        { "<a b=1>", true },
        { "<a b=\"1\" / >", true },
        { "< a/>", true },
        { "<a <!-- x --> b=\"1\"/>", true },
        { "<a>&nope;</a>", true },
        { "<a b=\"&#x;\"/>", true },
        { "<a b=\"&#x123456789;\"/>", true },
        { "<a>&#1234567890123;</a>", true },
        { "<a b=\"1/>", true },
        { "<\xc3\xa9/>", true },
    };
    // fromUTF8 matters for the last form, whose name holds a two-byte character; the plain
    // constructor expects ASCII.
    for (const auto& [form, malformed] : forms)
        EXPECT_EQ (counted (juce::String::fromUTF8 (form)).malformed, malformed) << form;

    // A processing instruction ends at "?>" whatever it holds.
    EXPECT_EQ (counted ("<?pi \" > <a><b>?><c/>").depth, 0);
    // Tags in a comment or CDATA open no level, so only a is counted.
    EXPECT_EQ (counted ("<a><!-- <b> --><![CDATA[<b>]]></a>").depth, 1);

    // A scan stops once a count passes its limit.
    EXPECT_LE (countXml (repeated ("<x/>", 5000).toRawUTF8(), 20000, 100, 100).elements, 101);
    // Each copy is 14 bytes and brings two attributes, so the count may step from 100 to 102
    // before the scan stops. The element limit is far above the 5000 copies and cannot end it
    // first.
    EXPECT_LE (countXml (repeated ("<x a='' b=''/>", 5000).toRawUTF8(), 5000 * 14, 100000, 100).attributes, 102);
}

TEST (ProjectHostile, SeedCorpusReplaysCleanly)
{
    // The fuzzer's seeds (and whatever it found worth keeping there), through what it runs.
    ScratchFolder scratch;
    const auto seeds = corpusFolder().findChildFiles (juce::File::findFiles, false, "*.spoolbox");
    // Without a lower bound a missing or empty folder would pass with nothing replayed.
    EXPECT_GE (seeds.size(), 30) << corpusFolder().getFullPathName();
    int opened = 0;
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE (seed.getFileName());
        juce::MemoryBlock data;
        ASSERT_TRUE (seed.loadFileAsData (data));
        TapeState tape;
        // Each seed goes in under the same scratch path, so the files in the corpus are only read.
        const auto result = fuzzing::openProjectFromBytes (
            scratch.file ("Seed.spoolbox"), static_cast<const juce::uint8*> (data.getData()), data.getSize(), tape);
        EXPECT_TRUE (fuzzing::projectReadIsSound (result, tape)) << result;
        opened += result.isEmpty() ? 1 : 0;
        EXPECT_TRUE (scratch.leftovers().isEmpty()) << scratch.leftovers().joinIntoString (", ");
    }
    // A freshly written corpus has seven that open: three rows of the table and the four sound
    // tapes.
    EXPECT_GE (opened, 5); // the seeds reach past the refusals
}

// Writes the seed corpus of the reader's fuzzer: every hostile file above and a few sound ones.
// Run by hand after changing the table:
//   spoolbox_tests_formats --gtest_also_run_disabled_tests --gtest_filter='*WriteSeedCorpus*'
TEST (ProjectHostile, DISABLED_WriteSeedCorpus)
{
    // Needed only for its TMPDIR redirect while tapes are saved; the seeds themselves go to the
    // corpus folder.
    ScratchFolder scratch;
    const auto folder = corpusFolder();
    folder.createDirectory();
    for (const auto& c : hostileFiles())
    {
        if (! c.seed)
            continue;
        const auto bytes = c.bytes();
        // Nothing here deletes old seeds, so after a label is renamed the file under its former
        // name stays until removed by hand.
        const auto seed = folder.getChildFile (juce::String (c.label) + ".spoolbox");
        // Writing no bytes over a file removes it; an empty seed is made afresh.
        if (bytes.isEmpty())
            ASSERT_TRUE (seed.deleteFile() && seed.create().wasOk()) << c.label;
        else
            ASSERT_TRUE (seed.replaceWithData (bytes.getData(), bytes.getSize())) << c.label;
    }

    // Sound tapes of each version, with small takes.
    const auto take = noiseTake (48000.0, 2, 300, 5);
    // Differs from the first take in rate, channels and length, so the later tapes mix formats.
    // The fixed noise seeds give the same audio on each run.
    const auto mono = noiseTake (22050.0, 1, 200, 6);
    TapeState tape;
    // This reference is used only until the next addTrack. Later steps go through tape.tracks[0],
    // which holds even if adding a track moves the others.
    auto& first = tape.addTrack();
    first.firstClip = Clip { take, "Take one", EditState (300) };
    ASSERT_EQ (TapeFile::save (tape, folder.getChildFile ("sound-version-1.spoolbox"), {}), "");
    // The edit's length equals the frames of its take, 200 here and 300 above. The ranges given to
    // reverse and addVolumeChange below stay inside it.
    Clip second { mono, "Take two", EditState (200) };
    second.offset = 1000;
    second.edit.reverse (20, 120);
    second.edit.addVolumeChange (10, 90, -3.0f);
    tape.tracks[0].addClip (second);
    ASSERT_EQ (TapeFile::save (tape, folder.getChildFile ("sound-version-2.spoolbox"), {}), "");
    // One tape grows from save to save, so the order counts: a feature added before an earlier
    // save would end up in that older tape as well.
    tape.addTrack().mix.pitch = 2.0f;
    ASSERT_EQ (TapeFile::save (tape, folder.getChildFile ("sound-version-3.spoolbox"), {}), "");
    tape.tracks[0].firstClip.clipSpeed = 1.5f;
    ASSERT_EQ (TapeFile::save (tape, folder.getChildFile ("sound-version-4.spoolbox"), {}), "");
}

// Calls loadAudio with a state filled in by hand, so the running total can start just below the
// limit without a huge tape on disk.
TEST (ProjectHostile, TakesCountByTheMemoryTheyWillHold)
{
    // 8-bit samples widen to 4-byte floats in the take: 1000 bytes of audio hold 4000 + 1024.
    juce::MemoryOutputStream wav;
    wav.write ("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 36 for the rest of the 44-byte header, then
    // the samples.
    wav.writeInt (36 + 1000);
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    wav.writeShort (1);
    wav.writeShort (1);
    wav.writeInt (8000);
    wav.writeInt (8000);
    wav.writeShort (1);
    wav.writeShort (8);
    wav.write ("data", 4);
    wav.writeInt (1000);
    for (int i = 0; i < 1000; ++i)
        wav.writeByte ((char) (128 + i % 50));

    ScratchFolder scratch;
    const auto file = scratch.file ("Eight.spoolbox");
    const auto zip = makeZip (
        { zipItem ("audio/1.wav", wav.getMemoryBlock()), zipItem ("tape.xml", tapeXml (trackXml (1, "audio/1.wav"))) });
    ASSERT_TRUE (file.replaceWithData (zip.getData(), zip.getSize()));

    const auto temp = scratch.file ("open");
    ASSERT_TRUE (temp.createDirectory().wasOk());
    juce::ZipFile archive (file);
    // Stands in for the parsed Track element; the audio path is the one property set on it.
    const auto element = juce::ValueTree ("Track").setProperty ("audio", "audio/1.wav", nullptr);
    Track track;
    // The refusal names the track, so this must match the expected sentence.
    track.name = "Track 1";
    // The first number is the room left under the limit, as it is taken off maxTapeBytes below.
    // The take needs 5024: with 5000 left it is refused, though its 1000 bytes in the file or its
    // 4000 of samples would fit; with 6000 left it loads.
    for (const auto& [already, expected] :
         { std::pair<juce::int64, const char*> { 5000, "The audio of Track 1 is too big for a tape file." },
           std::pair<juce::int64, const char*> { 6000, "" } })
    {
        // A new state for each case, so the refused load cannot alter the total that the second
        // starts from. It points at the archive and track declared outside the loop, which outlive
        // it.
        TapeFile::OpenState state;
        state.archive = &archive;
        state.tempFolder = temp;
        state.track = &track;
        state.takeBytes = projectLimits::maxTapeBytes - already;
        Clip clip;
        EXPECT_EQ (TapeFile::loadAudio (state, element, clip), expected);
        // A refused load must leave the clip without a take.
        EXPECT_EQ (clip.take != nullptr, juce::String (expected).isEmpty());
        if (clip.take != nullptr)
        {
            EXPECT_EQ (state.takeBytes, projectLimits::maxTapeBytes - already + 4000 + 1024);
        }
    }
}
