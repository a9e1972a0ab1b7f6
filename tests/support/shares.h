#pragma once
// A test program run as several CTest entries at once: each entry runs one
// share of the program's test functions, so that a long program spreads over
// the machine's cores.
//
// KORVO_TEST_SHARE=i/n (set by the CTest entry, 1 <= i <= n) gives the
// share. The program's test functions, as Qt Test finds them on the test
// object (private slots without arguments, not initTestCase, cleanupTestCase,
// init, cleanup or a *_data slot), are dealt out in their order: the k-th
// (from 0) belongs to share k % n + 1. A function added later lands in a
// share by the same rule; nothing lists them by name. Each share runs as a
// Qt Test run of its functions named on the command line, so initTestCase,
// cleanupTestCase, init and cleanup run in every share as in a whole run.
//
// Without the variable, or with test functions named on the command line,
// the program runs as Qt Test runs it (everything, or what was named). With
// -functions under a share, the program lists that share's functions, one
// "name()" a line, as Qt Test lists all of them.

#include <QObject>
#include <QStringList>

namespace testsupport {

// The test functions of the object, in the order Qt Test runs them.
QStringList testFunctions(const QMetaObject& mo);

// Share i (from 1) of n of those functions.
QStringList shareOf(const QStringList& functions, int i, int n);

// Runs the test object as QTest::qExec(&test, argc, argv) does, restricted to
// the share KORVO_TEST_SHARE names (see above). Returns what qExec returns;
// a malformed share is told and ends with 1.
int runTests(QObject& test, int argc, char** argv);

} // namespace testsupport
