#pragma once

// The failure a click handler raises; the failure display shows its message.

#include <QString>

#include <exception>
#include <utility>

class Failure : public std::exception
{
public:
    explicit Failure(QString message) : m_message(std::move(message)) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return "LedPanel failure"; }

private:
    QString m_message;
};

// A failure after which the program cannot go on (a fault that may have left
// a lock held): the failure display shows it, then ends the program with
// exitCode.
class EndingFailure : public Failure
{
public:
    EndingFailure(QString message, int exitCode) : Failure(std::move(message)), m_exitCode(exitCode) {}
    int exitCode() const noexcept { return m_exitCode; }

private:
    int m_exitCode;
};
