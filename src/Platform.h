#pragma once

// The few services the window relies on from its GUI platform: the
// text-to-integer conversion, number text, the application title, the form
// font and placement, and the one failure display every click goes through.

#include <QString>

#include <cstdint>

#include <exception>
#include <functional>
#include <utility>

class QFont;
class QRect;
class QWidget;

// A failure a click handler raises; the failure display shows its message.
class Failure : public std::exception
{
public:
    explicit Failure(QString message) : m_message(std::move(message)) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return "LedPanel failure"; }

private:
    QString m_message;
};

// Converts a field's text to a signed 32-bit integer: leading spaces, then
// either a sign and decimal digits, or (unsigned) "$", "x", "X", "0x" or "0X"
// and up to eight significant hex digits that wrap to negative values.
// Throws Failure("'<text>' is not a valid integer value") otherwise.
std::int32_t textToInt(const QString &text);

// Plain decimal, with a leading "-" for negative values.
QString intToText(std::int32_t value);

// The executable's file name without its directory, cut at the first ".",
// the first character kept and the rest in lower case.
QString applicationTitle(const QString &executablePath);

// Adds a full stop unless the message is empty or already ends in a
// character at or below "." (control characters, punctuation up to "-").
QString withFullStop(const QString &message);

// Bytes of a device-supplied text, one character per byte.
QString textFromCodePage(const char *bytes, int length);

// Shows the application-modal stop box with the application title as caption,
// then gives the previously active window and focus widget back.
void showFailure(const QString &message);

// Runs one click handler; any failure it raises ends it and is shown, so no
// exception ever reaches Qt's event loop.
void runGuarded(const std::function<void()> &handler) noexcept;

// The form's 11-pixel font: "MS Sans Serif" on Windows, elsewhere a narrow
// sans whose advances keep every caption inside its control.
QFont formFont();

// Places a top-level window so that its outer frame has the given geometry,
// correcting the client size once the window manager's frame is known.
void placeWindowFrame(QWidget &window, const QRect &frameGeometry);
