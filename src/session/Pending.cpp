#include "Session.h"

// Operations of Session areas that are not written yet: song marks and opening. Each body here behaves as if
// its feature were off and only brings the transport back to rest, so that the tick and the
// commands that call them work. The area that builds a feature moves its function out of this file.

namespace spoolbox
{

// Song marks.

void Session::noteSongChanges() {}

// Opening and jobs.

} // namespace spoolbox
