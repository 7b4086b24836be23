/*
 * Appends start-up phase names and monotonic times to a file named by an environment variable. The
 * file is opened once, on first use, and its descriptor also tells whether marks are on. A phase
 * is marked directly or by a one-shot event filter on the application object, which calls the same
 * function.
 */
#include "StartupMarks.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#endif

namespace {

#ifdef Q_OS_LINUX
// The marks file, opened on the first mark; -1 when marks are off.
int marksFile()
{
    // Initialised once, so a failed open leaves marks off for the rest of the run, as an unset or
    // empty variable does.
    static const int file = [] {
        const char *name = std::getenv("LEDPANEL_STARTUP_MARKS");
        return name && *name ? open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
    }();
    return file;
}
#endif

bool startupMarksOn()
{
#ifdef Q_OS_LINUX
    return marksFile() >= 0;
#else
    return false;
#endif
}

class FontChangeMark : public QObject
{
public:
    FontChangeMark(const char *phase, QObject *parent) : QObject(parent), m_phase(phase) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FontChange) {
            markStartupPhase(m_phase);
            // Deferred, because this object's own eventFilter is still running.
            deleteLater();
            QCoreApplication::instance()->removeEventFilter(this);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Not copied, so the caller's text must stay valid until the event arrives; a string literal
    // does.
    const char *m_phase;
};

} // namespace

void markStartupPhase(const char *phase)
{
#ifdef Q_OS_LINUX
    const int file = marksFile();
    if (file < 0)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[96];
    const int length = std::snprintf(line, sizeof line, "%s %lld\n", phase,
                                     static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    // One write per mark, so that a mark is never split; a lost mark only
    // leaves a phase out of the benchmark's figures.
    if (length > 0 && write(file, line, static_cast<size_t>(length)) < 0)
        return;
#else
    Q_UNUSED(phase);
#endif
}

void markStartupPhaseAtNextFontChange(const char *phase)
{
    if (startupMarksOn() && QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(new FontChangeMark(phase, QCoreApplication::instance()));
}
