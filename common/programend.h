#pragma once
// Ending the program at once, without unloading the windows that are still
// open: a second copy, a failed connection, a refused start, a start that
// cannot go on, and an unfinished first set-up that the user chose to leave.
// The normal end is the main window's confirmed close, after which no window
// is left.

#include <functional>

namespace ProgramEnd {

// Ends the program with the exit code: the event loop stops and main() returns
// the code. Before the event loop runs, main() reads requested() instead.
void request(int code = 0);

// Whether an end was requested, and its code.
bool requested();
int code();

// Steps every end of the program runs while the database is still open, once
// each, in the order they were added (what a window holds that the database
// has let go of, put back where it belongs). Every end path calls
// runBeforeClose() before it closes the connection; a step added by a window
// that has gone is removed with removeBeforeClose(id).
int addBeforeClose(std::function<void()> step);
void removeBeforeClose(int id);
void runBeforeClose();

// Tests: records ends instead of stopping anything. Installing a handler
// clears the recorded state; an empty handler restores the real end.
void setHandler(std::function<void(int)> handler);
void reset();

} // namespace ProgramEnd
