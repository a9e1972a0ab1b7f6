/*
 * Cuts a script into statements line by line, then executes them in order inside one transaction,
 * which commits only after the last has succeeded.
 */
#include "platform/db/script.h"

namespace db {

QStringList splitScript(const QString& script)
{
    QStringList statements;
    QString current;
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        // Dropped inside a statement too, so a comment line may stand between its columns.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")))
            continue;
        if (!current.isEmpty())
            current += QLatin1Char('\n');
        // A semicolon within the line closes nothing: "VALUES ('a;b')," reads on to the next line.
        if (trimmed.endsWith(QLatin1Char(';'))) {
            current += line.left(line.lastIndexOf(QLatin1Char(';')));
            statements << current.trimmed();
            current.clear();
        } else {
            current += line;
        }
    }
    // The last statement may lack its semicolon.
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

Commit runScript(Connection& cn, const QString& script, const std::function<bool()>& stop)
{
    Transaction tx(cn);
    for (const QString& statement : splitScript(script)) {
        if (stop && stop())
            throw Error(QStringLiteral("終了の指示を受けたため中断しました"));
        try {
            cn.execute(statement);
        } catch (const Error& e) {
            // The busy flag and native code are carried over, so the caller can still tell a busy
            // database from other failures.
            throw Error(e.text() + QStringLiteral("\n") + statement.left(200), e.busy(), e.nativeCode());
        }
    }
    // Told by the caller, who knows what the script was for.
    return tx.commit({});
}

} // namespace db
