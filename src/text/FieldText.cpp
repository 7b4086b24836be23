/*
 * Turns field text into integers through the Qt-free parser, raising Failure when it finds no
 * value, and shapes titles, messages and device text for display.
 */
#include "FieldText.h"

#include <QFileInfo>

#include <optional>
#include <string>
#include <string_view>

#include "PlatformText.h"

std::int32_t textToInt(const QString &text)
{
    // The view borrows the text's UTF-16 storage without copying, so it must not outlive the
    // parameter.
    const std::u16string_view units(reinterpret_cast<const char16_t *>(text.utf16()),
                                    static_cast<std::size_t>(text.size()));
    if (const std::optional<std::int32_t> value = PlatformText::parseInteger(units))
        return *value;
    const std::u16string message = PlatformText::invalidIntegerMessage(units);
    throw Failure(QString(reinterpret_cast<const QChar *>(message.data()), static_cast<qsizetype>(message.size())));
}

QString intToText(std::int32_t value) { return QString::number(value); }

QString applicationTitle(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype firstDot = name.indexOf(u'.');
    // Cutting at the first dot turns "LedPanel.v2.exe" into "Ledpanel"; a name that starts with a
    // dot gives an empty title.
    if (firstDot >= 0)
        name.truncate(firstDot);
    return name.left(1) + name.mid(1).toLower();
}

QString withFullStop(const QString &message)
{
    // The comparison is by character code: "Done!" stays as it is, while "Done?" becomes "Done?.".
    if (message.isEmpty() || message.back().unicode() <= u'.')
        return message;
    return message + u'.';
}

QString textFromCodePage(const char *bytes, int length)
{
#ifdef Q_OS_WIN
    return QString::fromLocal8Bit(bytes, length);
#else
    // The local encoding here is usually UTF-8, not an 8-bit code page;
    // Latin-1 keeps one character per byte and never drops a byte.
    return QString::fromLatin1(bytes, length);
#endif
}
