/*
 * Lists one folder without descending into subfolders, then narrows the entries by wildcard, exact
 * name and file status; an entry that fails a step or cannot be unlinked is skipped and not
 * counted.
 */
#include "setuptool/leftovers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace setup {

int removeRestoreLeftovers(const QString& folder)
{
    const QDir dir(folder.isEmpty() ? QDir::tempPath() : folder);
    static const QRegularExpression name(QStringLiteral("^korvo-restore-[A-Za-z0-9]{6}\\.sql$"));
    int removed = 0;
    for (const QString& entry : dir.entryList({QStringLiteral("korvo-restore-*.sql")}, QDir::Files | QDir::System)) {
        // The wildcard accepts any length: korvo-restore-ab.sql is listed but fails here, while
        // korvo-restore-a1B2c3.sql passes.
        if (!name.match(entry).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(entry));
        // lstat: a link of that name is not followed, and not ours to remove.
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace setup
