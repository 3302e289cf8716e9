// The deck tests open windows: the bare test display learns the window-manager atoms first.

#include "look/ControlTesting.h"

namespace spoolbox::testing
{
const bool lookTestDisplayReady = prepareTestDisplay();
} // namespace spoolbox::testing
