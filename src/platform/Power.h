#pragma once

// The desktop's power and idle services. Free functions, called on the message thread.

namespace spoolbox
{

// Asks the desktop to keep the computer from sleeping (true) or releases that request (false).
void keepAwake (bool awake);

// Seconds since the user's last keyboard or mouse input; 0 when unknown.
double idleSeconds();

} // namespace spoolbox
