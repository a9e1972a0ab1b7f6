#pragma once
// A program on a display loses it from outside: the X server ends or crashes,
// a remote desktop is cut, a log-out takes the display before the programs.
// Qt's platform plugin then writes "The X11 connection broke ..." and ends the
// process at once with exit(1) from inside whatever event loop runs: no code
// after that loop runs, and the static objects are destroyed while the
// application object and its windows still stand. A program that must end in
// order hands its end here:
//
//   process::onDisplayLoss([] { ...the program's end...; return 0; });
//
// The end runs once, on the application's thread, at the moment Qt tells the
// loss and before it ends the process: the windows, their contents and the
// database are still there. It must run no event loop (the display is gone,
// and a loop would meet the loss again). The process then ends with the code
// the end returns, through exit().

#include <functional>

namespace process {

// Installs the watch. Needs a QCoreApplication; returns false without one, or
// when a watch is installed already.
bool onDisplayLoss(std::function<int()> end);

} // namespace process
