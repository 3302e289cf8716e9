// CLEAN UP of the selected clip's take, and measuring or normalising its loudness, as jobs.
#include "session/Session.h"

#include <cmath>

namespace spoolbox
{

CleanUpSettings Session::cleanUpSettingsFor (int humRow, int clicksRow, int hissRow)
{
    CleanUpSettings s;
    // Rows outside 1 to 3 mean no hum removal.
    s.humMode = humRow >= 1 && humRow <= 3 ? humRow : 0;
    s.humHarmonics = 8;
    s.clickStrength = clicksRow;
    // Each row adds 6, so row 2 gives 12 and row 0 leaves the hiss alone.
    s.hissReduction = (float) hissRow * 6.0f;
    // An empty stretch to begin with; cleanUp() fills it in when there is a highlight to learn the
    // hiss from.
    s.hissFrom = s.hissTo = 0;
    return s;
}

void Session::cleanUp (CleanUpSettings settings)
{
    if (isRecording())
    {
        setStatus ("Spoolbox is recording: STOP first, then CLEAN UP.", true);
        return;
    }
    if (! canEdit())
    {
        setStatus ("Record or load a take first, then CLEAN UP.", false);
        return;
    }
    if (settings.humMode == 0 && settings.clickStrength <= 0 && settings.hissReduction <= 0.0f)
    {
        setStatus ("Choose what to take out first: hum, clicks or hiss.", false);
        return;
    }
    const auto* clip = selectedClipOf (*published);
    if (settings.hissReduction > 0.0f && selected.highlightStart != selected.highlightEnd && clip != nullptr)
    {
        const auto [s, e] = highlightInClip();
        const auto a = clip->edit.sourcePosition (s);
        // The highlight counts frames of the edited clip, the hiss stretch frames of the take. The
        // end is exclusive, so the last frame inside is e - 1.
        const auto b = clip->edit.sourcePosition (std::max (s, e - 1));
        if (a >= 0 && b >= 0)
        {
            // The two ends may map in either order: 900 and 500 give the stretch 500 to 901, with
            // its end exclusive again.
            settings.hissFrom = std::min (a, b);
            settings.hissTo = std::max (settings.hissFrom, std::max (a, b) + 1);
        }
    }

    // Take, track id and clip index are noted so that cleanUpFinished() can tell whether the clip
    // still holds the same take. The id finds the track even if its index has changed.
    cleanSourceTake = selectedTake();
    const int trackIndex = deck == advancedDeck ? selected.track : 0;
    cleanTrackId =
        trackIndex >= 0 && trackIndex < (int) published->tracks.size() ? published->tracks[(size_t) trackIndex].id : 0;
    cleanClipIndex = selectedClipIndex();
    // Cleared so that the result of an earlier run cannot be put in place after this one.
    cleanedTake = nullptr;
    cleanReport = CleanUpReport {};

    // The job holds its own copy of the pointer and does not depend on the member.
    auto source = cleanSourceTake;
    startSaving (
        [this, source, settings] (const JobProgress& progress)
        {
            CleanUpReport report;
            auto result = cleanUpTake (*source, settings, report, progress);
            cleanReport = report;
            cleanedTake = result;
            // No result means the work was stopped, and the text returned becomes the message.
            return result != nullptr ? juce::String() : juce::String ("CLEAN UP was stopped; the take is as it was.");
        },
        juce::File(), "cleanup", "Cleaning up the take...");
}

void Session::cleanUpFinished()
{
    juce::StringArray parts;
    if (cleanReport.humHz > 0)
        parts.add ("the " + juce::String (cleanReport.humHz) + " Hz hum taken out");
    else if (cleanReport.humRequested)
        parts.add ("no hum found");
    if (const int n = cleanReport.clicksFixed; n > 0)
        parts.add (juce::String (n) + (n == 1 ? " click" : " clicks") + " fixed");
    if (cleanReport.hissReduced)
        parts.add ("the hiss turned down (learned from " +
                   juce::String (cleanReport.hissFromSelection ? "the selection" : "the quiet parts") + ", at " +
                   juce::String (cleanReport.hissLevel) + " dBFS)");

    const int t = published->trackIndexById (cleanTrackId);
    // The order matters: the track must exist before its clips are counted, and the index must be
    // valid before the clip is read. A different take in the clip means the result no longer
    // belongs there.
    if (t < 0 || cleanClipIndex >= published->tracks[(size_t) t].clipCount() ||
        published->tracks[(size_t) t].clip (cleanClipIndex).take != cleanSourceTake)
    {
        cleanedTake = nullptr;
        cleanSourceTake = nullptr;
        setStatus ("The track was changed while it was cleaned, so nothing was put in place.", true);
        return;
    }

    // When nothing was found, the take is not replaced and no undo step is made.
    const bool didSomething = cleanReport.humHz > 0 || cleanReport.clicksFixed > 0 || cleanReport.hissReduced;
    const bool putInPlace = cleanedTake != nullptr && didSomething;
    if (putInPlace)
    {
        pushUndo();
        TapeState copy = *published;
        // Only the take is exchanged; the clip's edits stay as they are.
        copy.tracks[(size_t) t].clip (cleanClipIndex).take = cleanedTake;
        commit (copy, true);
    }
    cleanedTake = nullptr;
    cleanSourceTake = nullptr;

    juce::String text =
        parts.isEmpty() ? "Nothing was found to clean up" : "Cleaned up: " + parts.joinIntoString ("; ");
    text << ".";
    if (putInPlace)
        text << " UNDO puts it back as it was.";
    if (cleanReport.note.isNotEmpty())
        text << " " << cleanReport.note;
    setStatus (text, ! putInPlace && cleanReport.note.isNotEmpty());
}

void Session::startLoudness (float target, bool normalise)
{
    if (! canEdit())
    {
        setStatus ("Record or load a take first.", false);
        return;
    }
    const int t = deck == advancedDeck ? selected.track : 0;
    int c = 0;
    if (deck == advancedDeck && t >= 0 && t < (int) published->tracks.size())
        c = juce::jlimit (0, std::max (0, published->tracks[(size_t) t].clipCount() - 1), selectedClipIndex());
    // Also catches a track without clips, for which the limit above leaves c at 0.
    if (t < 0 || t >= (int) published->tracks.size() || c >= published->tracks[(size_t) t].clipCount())
    {
        setStatus ("Record or load a take first.", false);
        return;
    }
    loudnessClipIndex = c;

    TapeState copy = *published;
    Clip gainFree = copy.tracks[(size_t) t].clip (c);
    // Measured without the clip's own volume, so that loudnessFinished() can add any gain to the
    // result in dB.
    gainFree.edit.gain = 0.0f;
    // The track keeps only this clip, so its neighbours do not count in the measurement.
    copy.tracks[(size_t) t].clearClips();
    copy.tracks[(size_t) t].addClip (gainFree);
    auto shared = std::make_shared<const TapeState> (std::move (copy));

    const auto& track = shared->tracks[(size_t) t];
    TimeRange range;
    MixRenderer::Scope scope;
    if (deck == advancedDeck)
    {
        range = track.extent (shared->rate);
        scope = MixRenderer::Scope::track;
    }
    else
    {
        // The take scope counts the take's own frames from the clip's start, so the stretch is the
        // one a save of the take covers (the clip's gain, the only difference of the copy, does
        // not move it).
        const auto takeStretch = takeRange();
        range = { takeStretch.getStart(), takeStretch.getEnd() };
        scope = MixRenderer::Scope::take;
    }

    loudnessTarget = target;
    loudnessNormalise = normalise;
    loudnessTrackId = track.id;
    loudnessResult = LoudnessResult {};
    const int trackId = track.id;
    startSaving (
        [this, shared, scope, trackId, range] (const JobProgress& progress)
        {
            loudnessResult = spoolbox::measureLoudness (*shared, scope, trackId, range.first, range.second, progress);
            return loudnessResult.cancelled ? juce::String ("Measuring was stopped; nothing was changed.")
                                            : juce::String();
        },
        juce::File(), "loudness", "Measuring the loudness...");
}

void Session::loudnessFinished()
{
    const int t = published->trackIndexById (loudnessTrackId);
    if (t < 0)
    {
        setStatus ("The track was removed while it was measured: nothing was changed.", false);
        return;
    }
    // A peak of 1e-6 is -120 dBFS. Stopping here also keeps silence from being raised by a huge
    // gain.
    if (loudnessResult.lufs <= -1e9 || loudnessResult.peak <= 1e-6f)
    {
        setStatus ("There is nothing to measure: the take is silent (or shorter than half a second).", false);
        return;
    }
    const auto& track = published->tracks[(size_t) t];
    if (loudnessClipIndex >= track.clipCount())
    {
        setStatus ("The clip was removed while it was measured: nothing was changed.", false);
        return;
    }
    const auto oneDecimal = [] (double v) { return juce::String (v, 1); };
    // Read now, not when the measurement began, so a volume changed in the meantime is counted.
    const double g0 = track.clip (loudnessClipIndex).edit.gain;
    // The peak in dBFS, never below -100: a peak of 0.5 gives about -6.
    const double P =
        loudnessResult.peak > 0.0f ? std::max (-100.0, 20.0 * std::log10 ((double) loudnessResult.peak)) : -100.0;
    const double L = loudnessResult.lufs;
    if (! loudnessNormalise)
    {
        setStatus ("Loudness " + oneDecimal (L + g0) + " LUFS, loudest moment " + oneDecimal (P + g0) +
                       " dBFS, as SAVE writes it (Spotify and YouTube play at -14 LUFS).",
                   false);
        return;
    }

    // d is the gain that reaches the target, h the gain that brings the peak to -1 dBFS; the
    // smaller one wins. At -20 LUFS with a peak of -4 and a target of -14, d is 6 and h is 3, so
    // the clip gets 3 dB and ends at -17 LUFS.
    const double d = loudnessTarget - L;
    const double h = -1.0 - P;
    const double wanted = d <= h ? d : h;
    // The edit list keeps a clip's gain within -60 to +24 dB; a gain outside would change at the
    // next edit, so it stops at the limit and says so.
    const double g = juce::jlimit (-60.0, 24.0, wanted);
    // Before the commit, so that UNDO returns to the old volume.
    pushUndo();
    TapeState copy = *published;
    // Replaces the old gain instead of adding to it, since the measurement left that gain out.
    copy.tracks[(size_t) t].clip (loudnessClipIndex).edit.gain = (float) g;
    commit (copy, true);
    juce::String text = "Loudness " + oneDecimal (L + g0) + " LUFS before, " + oneDecimal (L + g) +
                        " LUFS now (volume " + oneDecimal (g) + " dB).";
    // The margin of 0.05 dB keeps the remark away when the shortfall is too small to matter in one
    // decimal.
    if (d > h + 0.05)
        text << " Any louder and the peaks would go over -1 dBFS, so it stops there - a limiter in the mix would get "
                "it louder.";
    // The exact comparison works because jlimit returns a value within the limits unchanged.
    if (g != wanted)
        text << " The clip's volume goes from -60 to +24 dB, so the target could not be reached.";
    setStatus (text, false);
}

} // namespace spoolbox
