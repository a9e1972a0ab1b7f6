#pragma once
// A client program of the database (pg_restore, say) replaced by a small shell
// script while this object lives: the script lies in a folder of its own put
// first on PATH, where the program looks for the tools first.

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace testsupport {

class FakeTool {
public:
    FakeTool(const QString& name, const QByteArray& script) : m_oldPath(qgetenv("PATH"))
    {
        QFile f(m_dir.filePath(name));
        m_ok = f.open(QIODevice::WriteOnly) && f.write("#!/bin/sh\n" + script) > 0;
        f.close();
        m_ok = m_ok && f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
    }
    ~FakeTool() { qputenv("PATH", m_oldPath); }
    bool ok() const { return m_ok; }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
    bool m_ok = false;
};

} // namespace testsupport
