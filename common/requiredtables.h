#pragma once
// The tables a database must hold to be taken for Korvo's: the program's start
// refuses a database without one of them. Prepdesk refuses to restore a backup
// that lacks any table every backup of the program holds (below), so that it
// never puts in place a database that the desks would refuse or that would
// lack tables they use.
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

// The tables every database of the program has held since its first version,
// and so every backup of it: the required tables and the rest that the first
// set-up script created. A backup without one of them is not a whole backup of
// the program's database (a restore would put in place a database missing
// tables that no upgrade brings back); the tables added by later versions
// (the patient-number lock, the mail claims, the marks of cut bookings) may
// be missing from an earlier backup and are added by the upgrade after the
// restore.
inline const QStringList& korvoBackupTables()
{
    static const QStringList tables = [] {
        QStringList t = korvoRequiredTables();
        t << QStringLiteral("JOB") << QStringLiteral("CARE_TYPE") << QStringLiteral("MAIL_MSG")
          << QStringLiteral("MAIL_LOG") << QStringLiteral("RC_LOG") << QStringLiteral("RC_ID")
          << QStringLiteral("OT_ID") << QStringLiteral("ATRSV_INIT") << QStringLiteral("OT_SET")
          << QStringLiteral("OT_LIST");
        return t;
    }();
    return tables;
}

// The tables of wanted that names (as a database lists them, in any case) lacks.
inline QStringList korvoMissingTables(const QStringList& names, const QStringList& wanted = korvoRequiredTables())
{
    QStringList missing;
    for (const QString& table : wanted)
        if (!names.contains(table, Qt::CaseInsensitive))
            missing << table;
    return missing;
}
