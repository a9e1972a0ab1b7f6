#pragma once
// The tables a database must hold to be taken for Korvo's: the program's start
// refuses a database without one of them, and Prepdesk refuses to restore a
// backup without one of them, so that it never puts in place a database that
// the desks would then refuse.
//
// Header only, with nothing of Korvo's code: Prepdesk includes it and links
// korvo_platform alone.

#include <QStringList>

inline const QStringList& korvoRequiredTables()
{
    static const QStringList tables{
        QStringLiteral("SYS_OPE"),    QStringLiteral("RESERV"),  QStringLiteral("DR_SCH"),  QStringLiteral("RSV_ID"),
        QStringLiteral("PT_RSV_HST"), QStringLiteral("MEMO"),    QStringLiteral("PATIENT"), QStringLiteral("DOCTOR"),
        QStringLiteral("WEEK"),       QStringLiteral("HOLIDAY"), QStringLiteral("OPENDAY"), QStringLiteral("ERR_MSG"),
        QStringLiteral("ERR_LOG_GUI")};
    return tables;
}

// The required tables that names (as a database lists them, in any case) lacks.
inline QStringList korvoMissingTables(const QStringList& names)
{
    QStringList missing;
    for (const QString& table : korvoRequiredTables())
        if (!names.contains(table, Qt::CaseInsensitive))
            missing << table;
    return missing;
}
