#pragma once

// For the Linux tests that start the built program itself as a child
// process: the run and what it answered, the environment it starts in, and
// the lines of a file it wrote. Unix only, as the child process modifier is.

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>

// How a run ended and what the program wrote.
struct ProgramRun
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString out;
    QString err;
};

// Runs program with only environment and the arguments given; modifier, if
// given, runs in the child before the program starts
// (QProcess::setChildProcessModifier). A program that has not ended within
// 60 s, or did not start, is killed; its run keeps exit code -1 and
// CrashExit, so that no check of a clean end passes, and err says "did not
// end within 60 s" before whatever the program wrote there. The output is
// decoded as UTF-8, which the program writes and which Qt takes the local
// 8-bit encoding to be on Linux.
inline ProgramRun runProgram(const QString &program, const QProcessEnvironment &environment,
                             const QStringList &arguments = {}, const std::function<void()> &modifier = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (modifier)
        process.setChildProcessModifier(modifier);
    process.start(program, arguments);
    ProgramRun run;
    const bool ended = process.waitForFinished(60000);
    if (ended) {
        run.exitCode = process.exitCode();
        run.exitStatus = process.exitStatus();
    } else {
        process.kill();
        process.waitForFinished();
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    if (!ended)
        run.err.prepend(run.err.isEmpty() ? QStringLiteral("did not end within 60 s")
                                          : QStringLiteral("did not end within 60 s\n"));
    return run;
}

// The variables of the test's own environment that the program is given.
// A KVSIM_ or LEDPANEL_ setting, a display, LD_PRELOAD or LD_LIBRARY_PATH of
// whoever runs the tests would change what the simulator or the program does
// (a memory file written, a trace, another driver library found before the
// one beside the program), so only these reach it: the sanitizers' options,
// which the sanitizer build's leak check runs under (and without which
// AddressSanitizer refuses the preloaded probe); HOME and XDG_RUNTIME_DIR,
// where Qt and fontconfig keep their caches and runtime files, as for any
// user. The program is started by its path and starts nothing itself, so it
// needs no PATH. The program thus has no display, and the C locale, whose
// loader messages, which the tests compare, are English.
inline QProcessEnvironment passedOnEnvironment()
{
    static const QRegularExpression passedOn("^(HOME|XDG_RUNTIME_DIR|[A-Z]+SAN_OPTIONS)$");
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    for (const QString &name : system.keys())
        if (passedOn.match(name).hasMatch())
            environment.insert(name, system.value(name));
    return environment;
}

// The lines of a file the program wrote, as its call log, decoded as UTF-8;
// none if it cannot be read. A file that ends its last line has an empty
// line last.
inline QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n');
}
