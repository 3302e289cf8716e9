/*
 * Stateless inline forwards to the Session: nothing is cached here, so each call gives what the
 * Session holds at that moment. Most pass one value straight through, while a few derive an answer
 * from two reads, such as whether there is a highlight or which unsaved flag counts. setScissors
 * and setConfirm write instead, and settings hands out a reference that can be written through.
 */
#pragma once

// Every piece of Session state the desk and the decks read, gathered in one place: the views
// call these and never name the Session's fields themselves.

#include "session/Session.h"

namespace spoolbox::ui::polled
{

inline TransportState transport (const Session& s)
{
    return s.state();
}
inline int transportCode (const Session& s)
{
    return (int) s.state();
}
inline bool advanced (const Session& s)
{
    return s.mode() == Session::advancedDeck;
}
// The pointer is dereferenced unchecked, so the Session must hold a tape when this is called.
inline const TapeState& tape (const Session& s)
{
    return *s.tape();
}
// The address serves only for comparing: it stays the same while the Session holds the same tape
// object, even if that tape's contents change.
inline const void* tapeIdentity (const Session& s)
{
    return s.tape().get();
}
inline bool scissors (const Session& s)
{
    return s.scissorsOn();
}
inline void setScissors (Session& s, bool on)
{
    s.setScissors (on);
}
inline juce::PropertiesFile& settings (Session& s)
{
    return s.settings();
}
inline juce::int64 highlightStart (const Session& s)
{
    return s.highlightStart();
}
inline juce::int64 highlightEnd (const Session& s)
{
    return s.highlightEnd();
}
// Equal ends mean no highlight: 500 and 500 give false, 500 and 900 give true.
inline bool hasHighlight (const Session& s)
{
    return s.highlightStart() != s.highlightEnd();
}
inline int playMode (const Session& s)
{
    return s.playMode();
}
inline bool loop (const Session& s)
{
    return s.loop();
}
inline bool autoRecord (const Session& s)
{
    return s.autoRecord();
}
// Also true while a timed recording runs, even if the timer itself is no longer on.
inline bool timerSet (const Session& s)
{
    return s.timer().on || s.timedRecordingRunning();
}
inline bool canUndo (const Session& s)
{
    return ! s.undoStack().empty();
}
inline bool canRedo (const Session& s)
{
    return ! s.redoStack().empty();
}
inline const juce::String& statusText (const Session& s)
{
    return s.statusText();
}
inline bool statusIsWarning (const Session& s)
{
    return s.statusIsWarning();
}
// Only the flag of the deck in use counts; the other one is not asked.
inline bool workUnsaved (const Session& s)
{
    return advanced (s) ? s.tapeUnsaved() : s.takeUnsaved();
}
inline bool tapeUnsaved (const Session& s)
{
    return s.tapeUnsaved();
}
inline double jobProgress (const Session& s)
{
    return s.jobProgress();
}
inline const juce::String& jobKind (const Session& s)
{
    return s.jobKind();
}
inline juce::File jobTarget (const Session& s)
{
    return s.jobTarget();
}
inline bool waitingForSound (const Session& s)
{
    return s.recorder().waitingForSound.load();
}
inline bool restoreFullLevel (const Session& s)
{
    return s.recorder().restoreFullLevel.load();
}
inline juce::uint64 undoVersion (const Session& s)
{
    return s.undoVersion();
}
inline bool withAudio (const Session& s)
{
    return s.withAudioDevices();
}
inline void setConfirm (Session& s, std::function<void (const juce::String&, std::function<void()>)> ask)
{
    s.setConfirm (std::move (ask));
}

} // namespace spoolbox::ui::polled
