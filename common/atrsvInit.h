#pragma once
// The state row of the outside telephone reservation system. ATRSV_INIT may hold
// several rows (the outside system writes its own, a database tool may add
// more); every reader looks at one and the same row: the first by rsvtel, a
// Null telephone first, ties broken by the remaining columns, so that no
// reader depends on storage order and all windows agree on the state.

#include <QString>

// "SELECT <columns> FROM ATRSV_INIT ORDER BY <the rule> LIMIT 1": at most the
// one active row. columns is program text (a column list or "*"), never input.
QString GfncAtrsvInitSql(const QString& columns);
