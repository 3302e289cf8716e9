/*
 * Counts the markup of a project's XML text before a tree is built from it, and converts a tape to
 * and from the value tree that the text represents. countXml works on raw characters and yields
 * only totals and flags, so a caller can judge a document's size and shape beforehand. writeXml
 * and readXml mirror each other: each attribute name, child type and default on one side has to
 * agree with its partner on the other, or a setting is lost between save and open. The reading
 * side replaces missing values with defaults and clamps numbers, then repairs track ids once all
 * tracks are known. Audio is represented here only by an attribute naming it.
 */
#include "formats/NameText.h"
#include "formats/ProjectFile.h"
#include "formats/ProjectXmlScan.h"

#include <cmath>
#include <cstring>
#include <set>

namespace spoolbox
{

// ---------------------------------------------------------------------------------------------
// Counting before parsing

namespace
{
bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The length is compared first, so memcmp stays within the text when fewer characters remain than
// s has. p must not lie beyond end, since the difference is cast to an unsigned size.
bool startsWith (const char* p, const char* end, const char* s)
{
    const size_t n = std::strlen (s);
    return (size_t) (end - p) >= n && std::memcmp (p, s, n) == 0;
}

// Both sides are converted to upper case, so "&AMP;" matches "amp;" just as "&amp;" does. Going
// through unsigned char keeps bytes above 127 from becoming negative character codes.
bool startsWithNoCase (const char* p, const char* end, const char* s)
{
    const size_t n = std::strlen (s);
    if ((size_t) (end - p) < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) (unsigned char) p[i]) !=
            juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) (unsigned char) s[i]))
            return false;
    return true;
}

// Without a terminator the result is end, which finishes the caller's scan instead of leaving it
// stuck on the same character.
const char* skipPast (const char* p, const char* end, const char* terminator)
{
    const size_t n = std::strlen (terminator);
    for (; p + n <= end; ++p)
        if (std::memcmp (p, terminator, n) == 0)
            return p + n;
    return end;
}

// The characters of element and attribute names that the parser reads as such (it reads more, but
// a name made of these ends where the parser's ends).
bool isNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

// Comparing the lengths first keeps "Tracks" or "Tra" from counting as "Track". The match is
// case-sensitive.
bool nameIs (const char* name, size_t length, const char* s)
{
    return length == std::strlen (s) && std::memcmp (name, s, length) == 0;
}
} // namespace

// Makes one forward pass in which each branch moves p ahead or ends the scan. The two limits are
// only there to stop early: with a limit of 200000 the scan ends after element 200001, and the
// other totals then cover just the part scanned. Tracks, clips, segments, gains and depth are
// counted but not compared with anything here.
XmlCounts countXml (const char* text, size_t size, int maxElements, int maxAttributes)
{
    XmlCounts counts;
    const char* p = text;
    const char* const end = text + size;
    // The number of elements open at p; the largest value it reaches is what counts.depth reports.
    int depth = 0;

    // Tested between pieces of markup, not inside a tag, so the attributes of one tag are all
    // counted before the limit takes effect.
    const auto over = [&counts, maxElements, maxAttributes]
    {
        return counts.elements > maxElements || counts.attributes > maxAttributes || counts.declarations ||
               counts.malformed;
    };
    // Steps over an entity at p (an ampersand) when it is one the parser reads as one character.
    const auto entity = [&p, end, &counts]
    {
        // On success p ends up behind the semicolon. Otherwise p stays on the ampersand and
        // malformed is set, so a loop that calls this must also test malformed or it would never
        // end.
        const char* q = p + 1;
        for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            if (startsWithNoCase (q, end, name))
            {
                p = q + std::strlen (name);
                return;
            }
        if (q < end && *q == '#')
        {
            ++q;
            const bool hex = q < end && (*q == 'x' || *q == 'X');
            q += hex ? 1 : 0;
            int digits = 0;
            while (q < end && (hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *q) >= 0
                                   : (*q >= '0' && *q <= '9')))
                ++q, ++digits;
            // Needs at least one digit, at most 8 in hexadecimal or 12 in decimal, and the
            // semicolon. "&#x41;" passes with two digits, while "&#;" and "&#65" without its
            // semicolon mark the text as malformed.
            if (digits > 0 && digits <= (hex ? 8 : 12) && q < end && *q == ';')
            {
                p = q + 1;
                return;
            }
        }
        counts.malformed = true;
    };

    while (p < end && ! over())
    {
        if (*p != '<')
        {
            // A run of text counts as one element only if it holds something other than white
            // space. The line break and indentation between two tags add nothing, while "a &amp;
            // b" adds one.
            bool content = false;
            while (p < end && *p != '<' && ! counts.malformed)
            {
                content = content || ! isSpace (*p);
                if (*p == '&')
                    entity();
                else
                    ++p;
            }
            if (content)
                ++counts.elements;
            continue;
        }

        // Comments and CDATA sections also begin with "<!", so both have to be recognised before
        // the test for declarations below. A comment adds to no total.
        if (startsWith (p, end, "<!--"))
        {
            p = skipPast (p + 4, end, "-->");
            continue;
        }
        if (startsWith (p, end, "<![CDATA["))
        {
            // The whole section counts as one element, and its content is skipped unread, so a
            // "<Track>" inside it is not counted as a track.
            ++counts.elements;
            p = skipPast (p + 9, end, "]]>");
            continue;
        }
        if (startsWith (p, end, "<!") || startsWithNoCase (p, end, "<!DOCTYPE"))
        {
            // The first declaration ends the scan, so nothing behind it is counted.
            counts.declarations = true;
            break;
        }
        if (startsWith (p, end, "</"))
        {
            // Closing tags are not matched against names. The floor of 0 matters: without it,
            // surplus closing tags would push the depth below zero and hide the nesting that
            // follows. "</a></a><b><c>" still reaches depth 2.
            depth = std::max (0, depth - 1);
            p = skipPast (p + 2, end, ">");
            continue;
        }
        if (startsWith (p, end, "<?"))
        {
            // A processing instruction: skipped up to its end, and it never nests.
            ++counts.elements;
            p = skipPast (p + 2, end, "?>");
            continue;
        }

        // A start tag: a name, then attributes of the form name="value" or name='value'.
        ++p;
        ++counts.elements;
        const char* name = p;
        while (p < end && isNameChar (*p))
            ++p;
        const auto nameLength = (size_t) (p - name);
        // A "<" must be followed directly by a name, so "< Track>" is malformed.
        if (nameLength == 0)
        {
            counts.malformed = true;
            break;
        }
        // These names are counted wherever they occur, whatever their parent is. Every other name
        // adds to the element total alone.
        if (nameIs (name, nameLength, "Track"))
            ++counts.tracks;
        else if (nameIs (name, nameLength, "Clip"))
            ++counts.clips;
        else if (nameIs (name, nameLength, "Segment"))
            ++counts.segments;
        else if (nameIs (name, nameLength, "Gain"))
            ++counts.gains;

        // Stays false for a tag that closes itself, so "<a><b/></a>" counts two elements but only
        // a depth of 1.
        bool opens = false;
        for (;;)
        {
            while (p < end && isSpace (*p))
                ++p;
            if (p >= end)
                break;
            // A slash without ">" right behind it falls through to the attribute name below, which
            // is then empty, and the text is marked malformed.
            if (*p == '/' && p + 1 < end && p[1] == '>')
            {
                p += 2;
                break;
            }
            if (*p == '>')
            {
                ++p;
                opens = true;
                break;
            }
            const char* attribute = p;
            while (p < end && isNameChar (*p))
                ++p;
            // No name character here means p has not moved; leaving the loop is what keeps it from
            // repeating at the same place.
            if (p == attribute)
            {
                counts.malformed = true;
                break;
            }
            ++counts.attributes;
            while (p < end && isSpace (*p))
                ++p;
            if (p >= end || *p != '=')
            {
                counts.malformed = true;
                break;
            }
            ++p;
            while (p < end && isSpace (*p))
                ++p;
            if (p >= end || (*p != '"' && *p != '\''))
            {
                counts.malformed = true;
                break;
            }
            // The value ends only at the same kind of quote that opened it, so the apostrophe in
            // "it's" is part of the value, and so is a ">" within the quotes.
            const char quote = *p++;
            while (p < end && *p != quote && ! counts.malformed)
            {
                if (*p == '&')
                    entity();
                else
                    ++p;
            }
            // Reaching the end of the text means that the closing quote is absent, which is
            // malformed as well.
            if (p >= end || counts.malformed)
            {
                counts.malformed = true;
                break;
            }
            ++p; // the closing quote
        }
        if (opens)
        {
            ++depth;
            counts.depth = std::max (counts.depth, depth);
        }
    }
    return counts;
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace
{
// Indexed by version - 1, so there must be one tag for each version that versionFor can return.
const char* const rootTags[] = { "SpoolboxTape", "SpoolboxTape2", "SpoolboxTape3", "SpoolboxTape4" };

// Widening is exact: every float has an equal double.
juce::var number (float f)
{
    return juce::var ((double) f);
}

// Used for the tracks and the master alike; readEq is its counterpart. The null argument of
// setProperty means that no undo manager records the change.
juce::ValueTree eqTree (const EqSettings& eq)
{
    juce::ValueTree t ("Eq");
    t.setProperty ("low", number (eq.low), nullptr);
    t.setProperty ("mid", number (eq.mid), nullptr);
    t.setProperty ("midHz", number (eq.midHz), nullptr);
    t.setProperty ("high", number (eq.high), nullptr);
    t.setProperty ("lowCut", eq.lowCut, nullptr);
    return t;
}

juce::ValueTree compTree (const CompSettings& comp)
{
    juce::ValueTree t ("Comp");
    t.setProperty ("threshold", number (comp.threshold), nullptr);
    t.setProperty ("ratio", number (comp.ratio), nullptr);
    t.setProperty ("attack", number (comp.attack), nullptr);
    t.setProperty ("release", number (comp.release), nullptr);
    t.setProperty ("makeup", number (comp.makeup), nullptr);
    return t;
}

// The reverb has a child of its own, which keeps its "lowCut", a number, apart from the "lowCut"
// of "Eq", an on/off switch. readMix expects this same nesting.
juce::ValueTree mixTree (const TrackMix& mix)
{
    juce::ValueTree t ("Mix");
    t.setProperty ("volume", number (mix.volume), nullptr);
    t.setProperty ("pan", number (mix.pan), nullptr);
    t.setProperty ("mute", mix.mute, nullptr);
    t.setProperty ("solo", mix.solo, nullptr);
    t.setProperty ("speed", number (mix.speed), nullptr);
    t.setProperty ("pitch", number (mix.pitch), nullptr);
    t.setProperty ("pitchKeepTempo", mix.pitchKeepTempo, nullptr);

    juce::ValueTree reverb ("Reverb");
    reverb.setProperty ("mix", number (mix.mix), nullptr);
    reverb.setProperty ("size", number (mix.size), nullptr);
    reverb.setProperty ("decay", number (mix.decay), nullptr);
    reverb.setProperty ("preDelay", number (mix.preDelay), nullptr);
    reverb.setProperty ("damping", number (mix.damping), nullptr);
    reverb.setProperty ("lowCut", number (mix.lowCut), nullptr);
    reverb.setProperty ("highCut", number (mix.highCut), nullptr);
    reverb.setProperty ("width", number (mix.width), nullptr);
    t.appendChild (reverb, nullptr);
    t.appendChild (eqTree (mix.eq), nullptr);
    t.appendChild (compTree (mix.comp), nullptr);
    return t;
}

// Segments and gains become children of one element. The reader tells them apart by type and
// appends them in document order, so the order within each list survives.
juce::ValueTree editTree (const EditState& edit)
{
    juce::ValueTree t ("Edit");
    t.setProperty ("trimIn", edit.trimIn, nullptr);
    t.setProperty ("trimOut", edit.trimOut, nullptr);
    t.setProperty ("fadeIn", edit.fadeIn, nullptr);
    t.setProperty ("fadeOut", edit.fadeOut, nullptr);
    t.setProperty ("fadeInOrigin", edit.fadeInOrigin, nullptr);
    t.setProperty ("fadeOutOrigin", edit.fadeOutOrigin, nullptr);
    t.setProperty ("fadeInShape", edit.fadeInShape, nullptr);
    t.setProperty ("fadeOutShape", edit.fadeOutShape, nullptr);
    t.setProperty ("gain", number (edit.gain), nullptr);
    for (const auto& s : edit.segments)
    {
        juce::ValueTree seg ("Segment");
        seg.setProperty ("start", s.start, nullptr);
        seg.setProperty ("end", s.end, nullptr);
        seg.setProperty ("reversed", s.reversed, nullptr);
        t.appendChild (seg, nullptr);
    }
    for (const auto& r : edit.volumeRegions)
    {
        juce::ValueTree gain ("Gain");
        gain.setProperty ("from", r.from, nullptr);
        gain.setProperty ("to", r.to, nullptr);
        gain.setProperty ("db", number (r.db), nullptr);
        t.appendChild (gain, nullptr);
    }
    return t;
}

// The clip's own attributes, which "Track" (for its first clip) and "Clip" share.
void setClipProperties (juce::ValueTree& t, const Clip& clip, const TapeFile::AudioNames& audioName)
{
    t.setProperty ("takeName", xmlSafeText (clip.takeName), nullptr);
    t.setProperty ("clipPitch", number (clip.clipPitch), nullptr);
    t.setProperty ("clipKeepTempo", clip.clipKeepTempo, nullptr);
    t.setProperty ("clipSpeed", number (clip.clipSpeed), nullptr);
    t.setProperty ("offset", clip.offset, nullptr);
    // A clip without a take, or a call without a naming function, produces no "audio" attribute;
    // the other properties are written regardless.
    if (clip.take != nullptr && audioName)
        t.setProperty ("audio", audioName (clip), nullptr);
}

// Compares with the values readClip assumes for absent attributes: pitch 0, tempo kept, speed 1. A
// NaN compares as different and so counts as an effect.
bool hasClipEffects (const Clip& c)
{
    return c.clipPitch != 0.0f || ! c.clipKeepTempo || c.clipSpeed != 1.0f;
}
} // namespace

// Tests the newest features first, because the highest version needed must win: a tape with two
// clips on one track and a track pitch of 2 is version 3, not 2. For version 2 only the first
// clip's fade origins are checked, since a further clip already demands that version by itself.
int TapeFile::versionFor (const TapeState& tape)
{
    for (const auto& t : tape.tracks)
        for (int i = 0; i < t.clipCount(); ++i)
            if (hasClipEffects (t.clip (i)))
                return 4;
    for (const auto& t : tape.tracks)
        if (t.mix.pitch != 0.0f) // a NaN counts as not 0
            return 3;
    for (const auto& t : tape.tracks)
        if (t.clipCount() > 1 || t.firstClip.edit.fadeInOrigin >= 0 || t.firstClip.edit.fadeOutOrigin >= 0)
            return 2;
    return 1;
}

juce::ValueTree TapeFile::writeXml (const TapeState& tape, const AudioNames& audioName)
{
    // Worked out once for both the root tag and the "version" attribute, so the two cannot
    // disagree.
    const int version = versionFor (tape);
    juce::ValueTree root (rootTags[version - 1]);
    root.setProperty ("version", version, nullptr);
    root.setProperty ("rate", tape.rate, nullptr);
    root.setProperty ("nextTrackId", tape.nextTrackId, nullptr);

    juce::ValueTree master ("Master");
    master.setProperty ("volume", number (tape.master.volume), nullptr);
    master.setProperty ("tape", number (tape.master.tape), nullptr);
    master.appendChild (eqTree (tape.master.eq), nullptr);
    master.appendChild (compTree (tape.master.comp), nullptr);
    root.appendChild (master, nullptr);

    for (const auto& track : tape.tracks)
    {
        juce::ValueTree t ("Track");
        t.setProperty ("id", track.id, nullptr);
        t.setProperty ("name", xmlSafeText (track.name), nullptr);
        // The first clip has no element of its own: its attributes go on "Track" and its edit is a
        // direct child. Clips from index 1 on become "Clip" children.
        setClipProperties (t, track.firstClip, audioName);
        t.appendChild (mixTree (track.mix), nullptr);
        t.appendChild (editTree (track.firstClip.edit), nullptr);
        // Only the clips that count (Track::clipCount): further clips behind an empty first clip
        // would make a file that cannot be opened.
        for (int i = 1; i < track.clipCount(); ++i)
        {
            const Clip& clip = track.clip (i);
            juce::ValueTree c ("Clip");
            setClipProperties (c, clip, audioName);
            c.appendChild (editTree (clip.edit), nullptr);
            t.appendChild (c, nullptr);
        }
        root.appendChild (t, nullptr);
    }
    return root;
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace
{
namespace lim = projectLimits;

// An absent attribute gives the fallback, but text that is no number converts to 0 and is then
// clamped: a ratio of "abc" becomes 1.5, not 3.
float readFloat (const juce::ValueTree& t, const char* name, float fallback, float lo, float hi)
{
    const double v = (double) t.getProperty (name, (double) fallback);
    // Must come before the clamp, because a NaN fails every comparison and would pass through
    // jlimit unchanged. An infinity also takes the fallback instead of the nearer bound.
    if (! std::isfinite (v))
        return fallback;
    return (float) juce::jlimit ((double) lo, (double) hi, v);
}

// Whole numbers need no test for NaN. With the bounds used here, at most 2 to the power of 42
// either way, adding a few positions stays far from overflowing 64 bits.
juce::int64 readFrames (const juce::ValueTree& t, const char* name, juce::int64 fallback, juce::int64 lo,
                        juce::int64 hi)
{
    return juce::jlimit (lo, hi, (juce::int64) t.getProperty (name, fallback));
}

bool readBool (const juce::ValueTree& t, const char* name, bool fallback)
{
    return (bool) t.getProperty (name, fallback);
}

// Also accepts an invalid tree, as getChildWithName returns for a missing child: each property
// then reads as its default, which gives a flat equaliser.
void readEq (const juce::ValueTree& t, EqSettings& eq)
{
    eq.low = readFloat (t, "low", 0.0f, -12.0f, 12.0f);
    eq.mid = readFloat (t, "mid", 0.0f, -12.0f, 12.0f);
    eq.midHz = readFloat (t, "midHz", 1000.0f, 200.0f, 8000.0f);
    eq.high = readFloat (t, "high", 0.0f, -12.0f, 12.0f);
    eq.lowCut = readBool (t, "lowCut", false);
}

void readComp (const juce::ValueTree& t, CompSettings& comp)
{
    comp.threshold = readFloat (t, "threshold", 0.0f, -40.0f, 0.0f);
    comp.ratio = readFloat (t, "ratio", 3.0f, 1.5f, 10.0f);
    comp.attack = readFloat (t, "attack", 10.0f, 0.5f, 100.0f);
    comp.release = readFloat (t, "release", 150.0f, 20.0f, 1500.0f);
    comp.makeup = readFloat (t, "makeup", 0.0f, -24.0f, 24.0f);
}

// A track without "Mix" works too, since looking up children of an invalid tree gives invalid
// trees again and everything below takes its default.
void readMix (const juce::ValueTree& t, TrackMix& mix)
{
    mix.volume = readFloat (t, "volume", 0.0f, -100.0f, 12.0f);
    mix.pan = readFloat (t, "pan", 0.0f, -1.0f, 1.0f);
    mix.mute = readBool (t, "mute", false);
    mix.solo = readBool (t, "solo", false);
    mix.speed = readFloat (t, "speed", 1.0f, 0.5f, 2.0f);
    mix.pitch = readFloat (t, "pitch", 0.0f, -12.0f, 12.0f);
    mix.pitchKeepTempo = readBool (t, "pitchKeepTempo", true);

    // A missing element reads every field at its default.
    const auto reverb = t.getChildWithName ("Reverb");
    mix.mix = readFloat (reverb, "mix", 0.0f, 0.0f, 1.0f);
    mix.size = readFloat (reverb, "size", 0.7f, 0.0f, 1.0f);
    mix.decay = readFloat (reverb, "decay", 3.5f, 0.1f, 30.0f);
    mix.preDelay = readFloat (reverb, "preDelay", 30.0f, 0.0f, 500.0f);
    mix.damping = readFloat (reverb, "damping", 0.5f, 0.0f, 1.0f);
    mix.lowCut = readFloat (reverb, "lowCut", 150.0f, 20.0f, 1000.0f);
    mix.highCut = readFloat (reverb, "highCut", 9000.0f, 1000.0f, 20000.0f);
    mix.width = readFloat (reverb, "width", 1.0f, 0.0f, 1.0f);

    readEq (t.getChildWithName ("Eq"), mix.eq);
    readComp (t.getChildWithName ("Comp"), mix.comp);
}

void readEdit (const juce::ValueTree& t, EditState& edit)
{
    constexpr auto most = lim::maxFramePosition;
    // Starts from empty lists, because segments and gains are appended below.
    edit = EditState {};
    edit.trimIn = readFrames (t, "trimIn", 0, 0, most);
    edit.trimOut = readFrames (t, "trimOut", 0, 0, most);
    edit.fadeIn = readFrames (t, "fadeIn", 0, 0, most);
    edit.fadeOut = readFrames (t, "fadeOut", 0, 0, most);
    // The lower bound of -1 keeps the "no origin" mark, which is also the default. Clamping at 0
    // would turn it into a real position, and versionFor would then ask for version 2.
    edit.fadeInOrigin = readFrames (t, "fadeInOrigin", -1, -1, most);
    edit.fadeOutOrigin = readFrames (t, "fadeOutOrigin", -1, -1, most);
    edit.fadeInShape = juce::jlimit (0, 3, (int) t.getProperty ("fadeInShape", 1));
    edit.fadeOutShape = juce::jlimit (0, 3, (int) t.getProperty ("fadeOutShape", 1));
    edit.gain = readFloat (t, "gain", 0.0f, -60.0f, 24.0f);

    // Each position is clamped by itself. Start and end are not compared, so a segment can come
    // out of here empty or with its end before its start.
    for (const auto& child : t)
    {
        if (child.hasType ("Segment"))
        {
            EditState::Segment s;
            s.start = readFrames (child, "start", 0, 0, most);
            s.end = readFrames (child, "end", 0, 0, most);
            s.reversed = readBool (child, "reversed", false);
            edit.segments.push_back (s);
        }
        else if (child.hasType ("Gain"))
        {
            EditState::VolumeRegion r;
            r.from = readFrames (child, "from", 0, 0, most);
            r.to = readFrames (child, "to", 0, 0, most);
            r.db = readFloat (child, "db", 0.0f, -60.0f, 24.0f);
            edit.volumeRegions.push_back (r);
        }
    }
}

// Serves "Track" for its first clip and "Clip" for the others, matching setClipProperties. It
// neither reads the "audio" attribute nor touches clip.take. The offset is the one position here
// that may be well below zero.
void readClip (const juce::ValueTree& t, Clip& clip)
{
    clip.takeName = cleanName (t.getProperty ("takeName").toString());
    clip.clipPitch = readFloat (t, "clipPitch", 0.0f, -12.0f, 12.0f);
    clip.clipKeepTempo = readBool (t, "clipKeepTempo", true);
    clip.clipSpeed = readFloat (t, "clipSpeed", 1.0f, 0.5f, 2.0f);
    clip.offset = readFrames (t, "offset", 0, -lim::maxFramePosition, lim::maxFramePosition);
    readEdit (t.getChildWithName ("Edit"), clip.edit);
}

// Ids name tracks wherever one track is meant, so they must be unique and positive; a track
// whose id is missing, out of range or already taken gets the next free one.
void makeTrackIdsUnique (TapeState& tape, int readNextId)
{
    std::set<int> taken;
    // Pointers into tape.tracks, valid because the vector is not resized before they are used.
    std::vector<Track*> renumber;
    int largest = 0;
    for (auto& t : tape.tracks)
    {
        // insert reports false for an id already present, so the first track with an id keeps it
        // and later ones are renumbered. The range is tested first, so an id out of range never
        // enters the set.
        if (t.id >= 1 && t.id <= lim::maxTrackId && taken.insert (t.id).second)
            largest = std::max (largest, t.id);
        else
            renumber.push_back (&t);
    }
    // Starts above both the stored counter and the largest id kept. Ids 3, 3 and 0 with a stored
    // counter of 2 give max (2, 4) = 4: the tracks become 3, 4 and 5, and nextTrackId is 6.
    // Clamping the stored value keeps the increments well below the limit of int.
    int next = std::max (juce::jlimit (1, lim::maxTrackId + 1, readNextId), largest + 1);
    for (auto* t : renumber)
        t->id = next++;
    tape.nextTrackId = next;
}
} // namespace

// Looks at neither the root's tag nor its "version", so documents of all four versions take the
// same path, and whatever an earlier one lacks gets its default.
void TapeFile::readXml (const juce::ValueTree& root, TapeState& tape)
{
    tape = TapeState {};

    const double rate = (double) root.getProperty ("rate", 48000.0);
    tape.rate = std::isfinite (rate) ? juce::jlimit (lim::minRate, lim::maxRate, rate) : 48000.0;
    const int nextId = (int) root.getProperty ("nextTrackId", 1);

    const auto master = root.getChildWithName ("Master");
    tape.master.volume = readFloat (master, "volume", 0.0f, -100.0f, 12.0f);
    tape.master.tape = readFloat (master, "tape", 0.0f, 0.0f, 1.0f);
    readEq (master.getChildWithName ("Eq"), tape.master.eq);
    readComp (master.getChildWithName ("Comp"), tape.master.comp);

    for (const auto& element : root)
    {
        // Other children, "Master" among them, are passed over. The tracks keep their document
        // order.
        if (! element.hasType ("Track"))
            continue;
        Track track;
        track.id = (int) element.getProperty ("id", 0);
        track.name = cleanName (element.getProperty ("name").toString());
        readClip (element, track.firstClip);
        readMix (element.getChildWithName ("Mix"), track.mix);
        // Document order decides the clips' order behind the first one, as writeXml wrote them.
        for (const auto& child : element)
        {
            if (! child.hasType ("Clip"))
                continue;
            Clip clip;
            readClip (child, clip);
            track.furtherClips.push_back (std::move (clip));
        }
        tape.tracks.push_back (std::move (track));
    }
    // Has to come last: duplicates and the largest id are known only when every track has been
    // read.
    makeTrackIdsUnique (tape, nextId);
}

} // namespace spoolbox
