// A bare test display lacks the window-manager atoms that the framework's windows ask for, and
// it must learn them before this process first opens it (a font or look-and-feel test may do
// that before any window test runs): so they are set up while the binary starts.

#include "look/ControlTesting.h"

namespace spoolbox::testing
{
const bool lookTestDisplayReady = prepareTestDisplay();
} // namespace spoolbox::testing
