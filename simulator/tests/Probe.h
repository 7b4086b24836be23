#pragma once

// Runs kvsim_probe, a command-line driver of the library, in a child process
// with a clean KVSIM_* environment plus the given variables, since the
// library reads its environment once per process.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QtTest>

struct ProbeRun
{
    QStringList results;     // the result of each call, in order
    QStringList traceLines;  // standard error, line by line
    bool endedWell = false;  // exited by itself with 0, rather than crashed or failed
};

inline QProcessEnvironment probeEnvironment(const QStringList &environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys()) {
        if (name.startsWith("KVSIM_"))
            env.remove(name);
    }
    for (const QString &setting : environment)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    return env;
}

// A probe running on its own, for tests that need two processes at once:
// its "wait" call holds it until resume().
class ProbeProcess
{
public:
    ProbeProcess(const QStringList &calls, const QStringList &environment, const QString &workingDirectory = {})
        : m_calls(calls)
    {
        m_process.setProcessEnvironment(probeEnvironment(environment));
        if (!workingDirectory.isEmpty())
            m_process.setWorkingDirectory(workingDirectory);
        m_process.start(KVSIM_PROBE, calls);
    }

    ~ProbeProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    qint64 processId() const { return m_process.processId(); }

    // Until the probe reached its "wait" call.
    bool waitUntilWaiting()
    {
        while (!m_output.contains("waiting\n")) {
            if (!m_process.waitForReadyRead(60000))
                return false;
            m_output += m_process.readAllStandardOutput();
        }
        return true;
    }

    void resume() { m_process.write("\n"); }

    ProbeRun finish()
    {
        ProbeRun run;
        const bool finished = m_process.waitForFinished(60000);
        run.endedWell = finished && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        m_output += m_process.readAllStandardOutput();
        const QByteArray errors = m_process.readAllStandardError();
        if (!run.endedWell)
            qWarning() << "probe did not end well:" << errors;
        QStringList lines = QString::fromUtf8(m_output).split('\n', Qt::SkipEmptyParts);
        lines.removeAll("waiting");
        for (int i = 0; i < lines.size(); ++i)
            run.results << lines[i].mid(m_calls.value(i).size() + 1);
        run.traceLines = QString::fromUtf8(errors).split('\n', Qt::SkipEmptyParts);
        return run;
    }

private:
    QStringList m_calls;
    QProcess m_process;
    QByteArray m_output;
};

inline ProbeRun runProbe(const QStringList &calls, const QStringList &environment = {},
                         const QString &workingDirectory = {})
{
    return ProbeProcess(calls, environment, workingDirectory).finish();
}
