#include "Session.h"

// Operations of Session areas that are not written yet: noting song changes while recording.
// Each body here behaves as if its feature were off. The area that builds a feature moves its
// function out of this file.

namespace spoolbox
{

// Song marks.

void Session::noteSongChanges() {}

} // namespace spoolbox
