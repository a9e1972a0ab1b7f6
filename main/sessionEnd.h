#pragma once
// The session ends the program from outside (SIGTERM at a shutdown or
// log-out, SIGHUP when its terminal or session closes, SIGINT for Ctrl+C),
// whatever window is up: it ends as 終了 does, without a question nobody is
// there to answer. The end comes in two steps, because the signal is served
// by whichever event loop runs at that moment (a box's, the reservation
// book's, the backup's), deep inside the code that opened it:
//
//   begin()   in that loop: from here on every box is logged and answered
//             with the button that stops (msgbox::setNobodyThere), the box
//             open at this moment too, so that no question is taken as
//             confirmed and its caller carries nothing out; no window's timer
//             fires again; the steps every end runs while the database is
//             open (ProgramEnd::runBeforeClose) run now, with every window
//             still there; then every loop is asked to return
//             (ProgramEnd::request(0)). The database stays open: the code
//             that waited on a loop goes on against it (a box's log row is
//             written, a finished backup is told), and the main window's
//             follow-ups after a window it opened see the end and do nothing.
//   finish()  once no loop runs (main() after the event loop, or after a
//             start that ended): the main window's end (the exit recorded,
//             the memo saved, the connection closed), or before it has taken
//             over, the exit recorded when the start had marked the program
//             as running, and the connection closed. Nothing runs after it.
//
// finish() is also where every other end of the program closes what is still
// open (the last window closed without closing the connection).
//
// The display going away (the X server ended, a remote desktop cut, a log-out
// that takes the display first) ends the program with no signal: Qt ends the
// process from inside the loop that runs. displayGone() is the same end, run
// at that moment (process::onDisplayLoss) instead of from the loops: no loop
// returns any more, so what the code waiting on one held open is abandoned
// where it stood (an open transaction rolled back: it never finished), then
// begin() and finish() run in turn, the windows still there.

namespace SessionEnd {

void begin();
void finish();
void displayGone();

} // namespace SessionEnd
