// The test display learns the window-manager atoms before this binary first opens it.

#include "look/ControlTesting.h"

namespace spoolbox::testing
{
const bool lookTestDisplayReady = prepareTestDisplay();
} // namespace spoolbox::testing
