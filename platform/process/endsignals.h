#pragma once
// Signals that end a program from outside (SIGTERM when the session ends or
// the machine shuts down, SIGHUP when the terminal closes, SIGINT for Ctrl+C)
// by default end it at once, in the middle of whatever it was doing. A program
// that must end in order catches them here and ends on its own event loop:
//
//   process::onEndSignals({SIGTERM, SIGINT}, [](int) { QCoreApplication::quit(); });
//
// The signal handler only writes the signal's number to a socket pair; the
// action runs on the thread of the event loop, once, for the first of the
// signals (later ones are caught and ignored while the program ends).

#include <QList>

#include <functional>

namespace process {

// Installs the handler. Needs a QCoreApplication. Returns false when the
// socket pair could not be made (the signals then keep their default).
bool onEndSignals(const QList<int>& which, std::function<void(int)> action);

// Whether one of those signals has come. Long work that runs without the event
// loop (a restore waiting for its client programs) asks it now and then, so
// that it can stop and let the program end instead of running on.
bool endRequested();

} // namespace process
