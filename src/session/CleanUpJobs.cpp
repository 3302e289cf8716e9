// CLEAN UP of the selected clip's take, and measuring or normalising its loudness, as jobs.
#include "session/Session.h"

namespace spoolbox
{

CleanUpSettings Session::cleanUpSettingsFor (int humRow, int clicksRow, int hissRow)
{
    CleanUpSettings s;
    s.humMode = humRow >= 1 && humRow <= 3 ? humRow : 0;
    s.humHarmonics = 8;
    s.clickStrength = clicksRow;
    s.hissReduction = (float) hissRow * 6.0f;
    s.hissFrom = s.hissTo = 0;
    return s;
}

void Session::cleanUp (CleanUpSettings settings)
{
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
    const auto* clip = selectedClipOf (*tape);
    if (settings.hissReduction > 0.0f && highlightStart != highlightEnd && clip != nullptr)
    {
        const auto [s, e] = highlightInClip();
        const auto a = clip->edit.sourcePosition (s);
        const auto b = clip->edit.sourcePosition (std::max (s, e - 1));
        if (a >= 0 && b >= 0)
        {
            settings.hissFrom = std::min (a, b);
            settings.hissTo = std::max (settings.hissFrom, std::max (a, b) + 1);
        }
    }

    cleanSourceTake = selectedTake();
    const int trackIndex = mode == advancedDeck ? selectedTrack : 0;
    cleanTrackId = trackIndex >= 0 && trackIndex < (int) tape->tracks.size() ? tape->tracks[(size_t) trackIndex].id : 0;
    cleanClipIndex = selectedClipIndex();
    cleanedTake = nullptr;
    cleanReport = CleanUpReport {};

    auto source = cleanSourceTake;
    startSaving (
        [this, source, settings] (const JobProgress& progress) {
            CleanUpReport report;
            auto result = cleanUpTake (*source, settings, report, progress);
            cleanReport = report;
            cleanedTake = result;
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
        parts.add ("the hiss turned down (learned from " + juce::String (cleanReport.hissFromSelection ? "the selection" : "the quiet parts")
                   + ", at " + juce::String (cleanReport.hissLevel) + " dBFS)");

    const int t = tape->trackIndexById (cleanTrackId);
    if (t < 0 || cleanClipIndex >= tape->tracks[(size_t) t].clipCount()
        || tape->tracks[(size_t) t].clip (cleanClipIndex).take != cleanSourceTake)
    {
        cleanedTake = nullptr;
        cleanSourceTake = nullptr;
        setStatus ("The track was changed while it was cleaned, so nothing was put in place.", true);
        return;
    }

    const bool didSomething = cleanReport.humHz > 0 || cleanReport.clicksFixed > 0 || cleanReport.hissReduced;
    const bool putInPlace = cleanedTake != nullptr && didSomething;
    if (putInPlace)
    {
        pushUndo();
        TapeState copy = *tape;
        copy.tracks[(size_t) t].clip (cleanClipIndex).take = cleanedTake;
        commit (copy, true);
    }
    cleanedTake = nullptr;
    cleanSourceTake = nullptr;

    juce::String text = parts.isEmpty() ? "Nothing was found to clean up" : "Cleaned up: " + parts.joinIntoString ("; ");
    text << ".";
    if (putInPlace)
        text << " UNDO puts it back as it was.";
    if (cleanReport.note.isNotEmpty())
        text << " " << cleanReport.note;
    setStatus (text, ! putInPlace && cleanReport.note.isNotEmpty());
}

} // namespace spoolbox
