/*
 * Forwards the editor's questions to the Session through small inline functions that take it as
 * const, and shapes some answers for direct use, such as a TimeRange or a yes or no.
 */
#pragma once

// The editor's reads of the Session's state, in one place.

#include "session/Session.h"

namespace spoolbox::ui::reads
{

inline TransportState transport (const Session& s)
{
    return s.state();
}
// Dereferences without a null test, so the Session must hold a tape. The reference owns nothing;
// tapePtr hands out the Ptr itself.
inline const TapeState& tape (const Session& s)
{
    return *s.tape();
}
inline TapeState::Ptr tapePtr (const Session& s)
{
    return s.tape();
}
inline bool advanced (const Session& s)
{
    return s.mode() == Session::advancedDeck;
}
inline TimeRange highlight (const Session& s)
{
    return { s.highlightStart(), s.highlightEnd() };
}
// Equal ends count as no highlight, so a range from 100 to 100 gives false.
inline bool hasHighlight (const Session& s)
{
    return s.highlightEnd() > s.highlightStart();
}
inline const std::vector<juce::int64>& dividers (const Session& s)
{
    return s.albumDividers();
}
inline bool scissors (const Session& s)
{
    return s.scissorsOn();
}
inline int selectedTrack (const Session& s)
{
    return s.selectedTrack();
}
inline int recordingTrack (const Session& s)
{
    return s.recordingTrack();
}
inline bool clipPicked (const Session& s)
{
    return s.clipPicked();
}
inline bool canUndo (const Session& s)
{
    return ! s.undoStack().empty();
}
inline bool canRedo (const Session& s)
{
    return ! s.redoStack().empty();
}

// A paused recording still counts as one.
inline bool recordingOrPaused (TransportState t)
{
    return t == TransportState::recording || t == TransportState::recordingPaused;
}
inline bool recordingOrPaused (const Session& s)
{
    return recordingOrPaused (transport (s));
}

} // namespace spoolbox::ui::reads
