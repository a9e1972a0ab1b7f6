#pragma once
// A program of the build (korvo, prepdesk) started as a process of its own with
// the data source of an ini file, no display and a home of its own; what it
// writes to standard error (its log: the boxes nobody could answer) is read.

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

class Program {
public:
    // extra: more of the environment (a library to preload, say).
    Program(const QString& program, const QStringList& args, const QString& ini, const QString& home,
            const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORVO_DATASOURCES"), ini);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        env.insert(extra);
        m_process.setProcessEnvironment(env);
        m_process.setProgram(program);
        m_process.setArguments(args);
        m_process.setReadChannel(QProcess::StandardError);
        m_process.start();
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool waitForText(const QString& text, int ms = 30000)
    {
        QDeadlineTimer deadline(ms);
        while (!errors().contains(text)) {
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1))))
                return errors().contains(text);
        }
        return true;
    }
    bool finish(int ms = 30000)
    {
        const bool done = m_process.waitForFinished(ms);
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return done;
    }
    QString errors()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_err;
};

} // namespace testsupport
