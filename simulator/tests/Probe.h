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
};

inline ProbeRun runProbe(const QStringList &calls, const QStringList &environment = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys()) {
        if (name.startsWith("KVSIM_"))
            env.remove(name);
    }
    for (const QString &setting : environment)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));

    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(KVSIM_PROBE, calls);
    ProbeRun run;
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        qWarning() << "probe failed:" << probe.readAllStandardError();
        return run;
    }
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (int i = 0; i < lines.size(); ++i)
        run.results << lines[i].mid(calls.value(i).size() + 1);
    run.traceLines = QString::fromUtf8(probe.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    return run;
}
