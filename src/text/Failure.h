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
