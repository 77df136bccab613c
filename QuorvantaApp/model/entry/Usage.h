// The usage texts of the application's two programs, which "--help" prints on standard output:
// what the program does without a mode, then the command line it accepts, one line per option, in
// English (like the command-line tool's usage lines, they are for scripts and developers and are
// not translated).
//
// Pure: texts made from constants. Safe from any thread.
#pragma once

#include <string>

namespace quorvanta::app {

// Quorvanta, the desktop application.
std::string desktopUsage();
// quorvanta-headless, the application without a display.
std::string headlessUsage();

}  // namespace quorvanta::app
