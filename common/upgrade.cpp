#include "common/upgrade.h"

#include "common/historyKeys.h"
#include "common/identity.h"
#include "common/keyTriggers.h"
#include "platform/db/upgrade.h"

#include <QFile>
#include <QtDebug>

QString GfncSetupScript()
{
    QFile file(QStringLiteral(":/korvo/korvo.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

namespace {

// What the desk is told of a database the start could not bring up to date:
// who must start the program once so that it is (the owner of its tables,
// or a user who may write its file).
QString notUpToDate(db::Connection& cn, bool busy, bool unconfirmed)
{
    if (unconfirmed)
        return QStringLiteral("データベース DSN=KORVO; との接続が途中で切れたため、このバージョンの Korvo に合わせる更新が"
                              "記録されたかどうかを確かめられませんでした。\rデータベースにつながるようになってから、"
                              "もう一度起動してください（足りないものだけを加えるため、二度は加わりません）。");
    if (busy)
        return QStringLiteral("データベース DSN=KORVO; が他の端末で使用中のため、このバージョンの Korvo に合わせる更新が"
                              "できませんでした。\rしばらくしてから、もう一度起動してください。");
    const QString head = QStringLiteral("データベース DSN=KORVO; は以前のバージョンの形のままで、このバージョンの Korvo "
                                        "では使えません。\r");
    if (cn.engine() == db::Engine::PostgreSQL) {
        QString user, owner;
        try {
            user = cn.scalar(QStringLiteral("SELECT current_user")).toString();
            owner = cn.scalar(QStringLiteral("SELECT tableowner FROM pg_catalog.pg_tables "
                                             "WHERE schemaname = current_schema() AND tablename = 'patient'"))
                        .toString();
        } catch (const db::Error&) {
        }
        return head
               + QStringLiteral("この端末の接続ユーザー「%1」では表を変更できない（権限がないか、書き込めない状態の）ため、更新できませんでした。\r"
                                "データベースの所有者「%2」のユーザーで Korvo を一度起動すると更新されます。"
                                "その後、もう一度起動してください。")
                     .arg(user, owner.isEmpty() ? QStringLiteral("管理者") : owner);
    }
    return head
           + QStringLiteral("データベースのファイル「%1」に書き込めないため、更新できませんでした。\r"
                            "このファイルに書き込めるユーザーで Korvo を一度起動すると更新されます。"
                            "その後、もう一度起動してください。")
                 .arg(cn.source().database);
}

// The tables of the bookings desks hold cut (reservation/rsvCutKeep.h):
// the held records, the columns of a record table built when it held only
// an id and a time, the desks' marks on a server, and where a record that
// left went.
QList<db::UpgradeStep> heldCutSteps()
{
    const auto table = [](const char* name) {
        return [table = QString::fromLatin1(name)](db::Connection& c, const QStringList& statements, bool dryRun) {
            return db::addMissingTable(c, statements, table, dryRun);
        };
    };
    const db::UpgradeStep recordColumns = [](db::Connection& c, const QStringList&, bool dryRun) {
        static const QList<std::pair<const char*, const char*>> columns{
            {"owner", "VARCHAR(60)"}, {"ptid", "VARCHAR(8)"},  {"ptname", "VARCHAR(100)"},
            {"ptkey", "VARCHAR(40)"}, {"drid", "INTEGER"},     {"drname", "VARCHAR(100)"},
            {"drkey", "VARCHAR(40)"}, {"tymd", "VARCHAR(10)"}, {"stime", "VARCHAR(5)"},
            {"etime", "VARCHAR(5)"},  {"ttno", "INTEGER"},     {"rec", "VARCHAR(1000000)"}};
        int added = 0;
        for (const auto& [column, type] : columns)
            added += db::addMissingColumn(c, QStringLiteral("RSV_CUT"), QLatin1String(column), QLatin1String(type),
                                          dryRun);
        return added;
    };
    return {table("RSV_CUT"), recordColumns, table("RSV_DESK"), table("RSV_CUT_GONE")};
}

} // namespace

int GfncUpgradeDb(db::Connection& cn, QString* told)
{
    const QString script = GfncSetupScript();
    if (script.isEmpty()) {
        qWarning("korvo: the set-up script is not built into the program; the database is not brought up to date");
        if (told)
            *told = QStringLiteral("このプログラムにはデータベースのセットアップスクリプトが組み込まれていないため、"
                                   "データベースを確かめられません。プログラムを入れ直してください。");
        return 0;
    }
    // After the script's steps: the history rows written before the history
    // named its entries get their keys.
    const db::UpgradeStep keyHistory = [](db::Connection& c, const QStringList&, bool dryRun) {
        return GfncKeyOldHistoryRows(c, dryRun);
    };
    // Then the database keys every patient and doctor row as it is written,
    // and the rows written without a key before that get one, once (the
    // columns exist by then; a database of another system has no such tables
    // and is left alone).
    const db::UpgradeStep keyRows = [](db::Connection& c, const QStringList&, bool dryRun) {
        if (!db::columnExists(c, QStringLiteral("PATIENT"), QStringLiteral("ptkey"))
            || !db::columnExists(c, QStringLiteral("DOCTOR"), QStringLiteral("drkey")))
            return 0;
        return identity::addKeyTriggers(c, dryRun) + identity::giveKeys(c, dryRun);
    };
    const db::UpgradeResult r = db::upgradeDatabase(cn, script, heldCutSteps() + QList<db::UpgradeStep>{keyHistory, keyRows});
    if (!r.ok) {
        qWarning().noquote() << QStringLiteral("korvo: the database could not be brought up to date:") << r.error;
        if (told)
            *told = notUpToDate(cn, r.busy, r.unconfirmed);
        return 0;
    }
    return -1;
}
