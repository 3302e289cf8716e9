#pragma once

namespace spoolbox
{

// The program's version, shown by the About panel and sent by the update check.
inline constexpr const char* programVersion = "1.4.13";

// False while the window runs an automation start: the shown deck then swallows every key.
extern bool keyboardShortcutsEnabled;

} // namespace spoolbox
