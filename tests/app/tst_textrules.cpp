// The platform's text rules: text to integer, integer to text, the failure
// message's full stop and the application title; and how a driver call's
// arguments and output are written in the call log and the trace.

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <climits>

#include "CallText.h"
#include "FieldText.h"

// Qt Test can carry a type in a data column only if it is a metatype. The escaping rows need
// std::string because they hold zero bytes and bytes that are not valid UTF-8.
Q_DECLARE_METATYPE(std::string)

class TestTextRules : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: a slot ending in _data fills the table, then the slot without
    // the suffix runs once for each row. Renaming one of a pair means renaming the other.
    void textToInt_data();
    void textToInt();
    void textToIntFailure_data();
    void textToIntFailure();
    void decimalAndHexTextOfAnyValueConvertsBack();
    void intToText_data();
    void intToText();
    void withFullStop_data();
    void withFullStop();
    void applicationTitle_data();
    void applicationTitle();
    void profileShownToItsEnd_data();
    void profileShownToItsEnd();
    void escapedText_data();
    void escapedText();
    void serialOutput_data();
    void serialOutput();
};

// Accepted text is leading spaces, then either an optional sign with decimal digits, or one of the
// prefixes $, x, X, 0x and 0X with hex digits. Decimals must fit a signed 32-bit integer; hex may
// fill all 32 bits.
void TestTextRules::textToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("plain decimal") << "1000" << 1000;
    QTest::newRow("leading zeros are decimal, not octal") << "007" << 7;
    QTest::newRow("many leading zeros") << "0000000000000000000042" << 42;
    QTest::newRow("plus sign") << "+5" << 5;
    QTest::newRow("minus sign") << "-5" << -5;
    QTest::newRow("minus zero") << "-0" << 0;
    QTest::newRow("largest decimal") << "2147483647" << INT_MAX;
    QTest::newRow("smallest decimal") << "-2147483648" << INT_MIN;
    QTest::newRow("leading spaces skipped") << "   12" << 12;
    QTest::newRow("leading spaces before sign") << "  -12" << -12;
    QTest::newRow("dollar hex") << "$10" << 16;
    QTest::newRow("x hex") << "x1F" << 31;
    QTest::newRow("capital X hex") << "Xff" << 255;
    QTest::newRow("0x hex") << "0x7FFFFFFF" << INT_MAX;
    QTest::newRow("0X hex, mixed case digits") << "0XaBcD" << 0xABCD;
    // Hex is read as a bit pattern, so 0x80000000 is accepted and becomes -2147483648. The same
    // number in decimal, 2147483648, is out of range and stands among the failures.
    QTest::newRow("hex 0x80000000 wraps to smallest") << "$80000000" << INT_MIN;
    QTest::newRow("hex FFFFFFFF wraps to -1") << "$FFFFFFFF" << -1;
    QTest::newRow("hex zero") << "$0" << 0;
    QTest::newRow("hex leading zeros do not count") << "$000000000001" << 1;
    // Twelve digits are written, but the four leading zeros do not count. The eight left are
    // FFFFFFFF, which is -1.
    QTest::newRow("eight significant hex digits after zeros") << "0x0000FFFFFFFF" << -1;
    QTest::newRow("leading spaces before hex") << " $A" << 10;
}

void TestTextRules::textToInt()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    // The leading :: is needed here and in the other tests, since the slot of the same name hides
    // the free function inside the class.
    QCOMPARE(::textToInt(text), value);
}

void TestTextRules::textToIntFailure_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("spaces only") << "   ";
    QTest::newRow("one past largest") << "2147483648";
    QTest::newRow("one past smallest") << "-2147483649";
    QTest::newRow("far out of range") << "99999999999999999999";
    // The value is 2 to the power 32, one more than 32 bits can hold, so it must be refused and
    // not wrap to 0.
    QTest::newRow("nine significant hex digits") << "$100000000";
    QTest::newRow("dollar alone") << "$";
    QTest::newRow("0x alone") << "0x";
    QTest::newRow("x alone") << "x";
    // Only a single zero may stand before the x.
    QTest::newRow("two zeros before x") << "00x1";
    QTest::newRow("sign before hex prefix") << "-$10";
    QTest::newRow("plus before 0x") << "+0x1";
    QTest::newRow("sign alone") << "-";
    QTest::newRow("sign then space") << "- 1";
    QTest::newRow("two signs") << "--1";
    QTest::newRow("leading tab") << "\t1";
    QTest::newRow("trailing space") << "1 ";
    QTest::newRow("trailing letter") << "12a";
    QTest::newRow("bad hex digit") << "$1G";
    QTest::newRow("decimal point") << "1.5";
    QTest::newRow("grouping") << "1,000";
    // Unicode counts this as a decimal digit, and QChar::isDigit would accept it. The rule is
    // ASCII digits only.
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("\u0661");
    QTest::newRow("full-width digit") << QString::fromUtf8("\uFF11");
    QTest::newRow("non-breaking space") << QString::fromUtf8("\u00A01");
    QTest::newRow("text with a percent sign") << "%1";
}

void TestTextRules::textToIntFailure()
{
    QFETCH(QString, text);
    try {
        // A conversion that succeeds goes on to QFAIL, which reports the value it gave. Only a
        // Failure is caught, so another exception type does not pass as the expected refusal.
        const std::int32_t value = ::textToInt(text);
        QFAIL(qPrintable(QStringLiteral("converted to %1").arg(value)));
    } catch (const Failure &failure) {
        // The expected message is joined with +, not with arg(), so a text such as %1 must appear
        // in it exactly as typed.
        QCOMPARE(failure.message(), QLatin1Char('\'') + text + QLatin1String("' is not a valid integer value"));
    }
}

void TestTextRules::decimalAndHexTextOfAnyValueConvertsBack()
{
    QList<std::int32_t> values{0, 1, -1, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1};
    // The fixed seed gives the same values on every run, so a failing value comes up again.
    QRandomGenerator random(20261222);
    for (int i = 0; i < 10000; ++i)
        values.append(static_cast<std::int32_t>(random.generate()));

    for (std::int32_t value : values) {
        const QString decimal = ::intToText(value);
        QCOMPARE(::textToInt(decimal), value);
        // The cast to unsigned gives the 32-bit pattern: -1 is written as $ffffffff and must come
        // back as -1 through the hex wrap.
        const QString hex = QLatin1Char('$') + QString::number(static_cast<std::uint32_t>(value), 16);
        QCOMPARE(::textToInt(hex), value);
    }
}

void TestTextRules::intToText_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << 0 << "0";
    QTest::newRow("positive, no grouping") << 1234567 << "1234567";
    QTest::newRow("negative") << -1 << "-1";
    QTest::newRow("largest") << INT_MAX << "2147483647";
    QTest::newRow("smallest") << INT_MIN << "-2147483648";
}

void TestTextRules::intToText()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(::intToText(value), text);
}

// The last character decides: a stop is added only if its code is above that of the full stop, 46.
// So a comma (44) or an exclamation mark (33) stays as it is, while a slash (47) or a question
// mark (63) gets a stop. Empty text stays empty.
void TestTextRules::withFullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("empty stays empty") << "" << "";
    QTest::newRow("letter gets a stop") << "bad value" << "bad value.";
    QTest::newRow("quote gets a stop") << "'x' is not a valid integer value" << "'x' is not a valid integer value.";
    QTest::newRow("full stop kept") << "done." << "done.";
    QTest::newRow("hyphen, below the stop") << "a -" << "a -";
    QTest::newRow("comma, below the stop") << "a," << "a,";
    QTest::newRow("exclamation mark") << "stop!" << "stop!";
    QTest::newRow("double quote") << "say \"x\"" << "say \"x\"";
    QTest::newRow("number sign") << "item #" << "item #";
    QTest::newRow("trailing space") << "x " << "x ";
    QTest::newRow("control character") << "x\n" << "x\n";
    QTest::newRow("slash, just above the stop") << "a/" << "a/.";
    QTest::newRow("digit") << "a1" << "a1.";
    QTest::newRow("question mark") << "why?" << "why?.";
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("caf\u00E9") << QString::fromUtf8("caf\u00E9.");
}

void TestTextRules::withFullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(::withFullStop(message), shown);
}

// The directory is dropped, the name is cut at its first dot, and all but the first character go
// to lower case: /opt/tools/LedPanel.Test.EXE gives LedPanel, then Ledpanel.
void TestTextRules::applicationTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");

    QTest::newRow("plain name") << "build/LedPanel" << "Ledpanel";
    QTest::newRow("cut at the first dot") << "/opt/tools/LedPanel.Test.EXE" << "Ledpanel";
    QTest::newRow("exe suffix") << "LedPanel.exe" << "Ledpanel";
    QTest::newRow("first character kept in lower case") << "ledPANEL" << "ledpanel";
    QTest::newRow("digits and underscores") << "Tst_Window2" << "Tst_window2";
    QTest::newRow("leading dot gives empty title") << ".hidden" << "";
}

void TestTextRules::applicationTitle()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(::applicationTitle(path), title);
}

void TestTextRules::profileShownToItsEnd_data()
{
    QTest::addColumn<QList<int>>("steps"); // current, duration, current, ...; then 0/0 to the end
    QTest::addColumn<QString>("shown");

    // The 9/9 after the 0/0 step must not appear, as 0/0 ends the profile.
    QTest::newRow("up to its 0/0 step") << QList<int>{200, 500000, 5, 500000, 0, 0, 9, 9}
                                         << "[200/500000, 5/500000, 0/0]";
    QTest::newRow("0/0 first") << QList<int>{} << "[0/0]";
    QTest::newRow("a step of current 0 goes on") << QList<int>{0, 500, 7, 8} << "[0/500, 7/8, 0/0]";
    QTest::newRow("a step of duration 0 goes on") << QList<int>{5, 0, -1, -2} << "[5/0, -1/-2, 0/0]";
    QList<int> endless;
    QStringList shownSteps;
    // Every step of the array is set, so no zeroed step is left to end the profile. The text must
    // then stop after 16 steps and say so.
    for (int i = 0; i < ProfileStepCount; ++i)
        endless << 1 << 1;
    for (int i = 0; i < 16; ++i)
        shownSteps << QStringLiteral("1/1");
    QTest::newRow("no 0/0 in the first 16 steps")
        << endless << "[" + shownSteps.join(", ") + ", ... no 0/0 step in the first 16]";
}

void TestTextRules::profileShownToItsEnd()
{
    QFETCH(QList<int>, steps);
    QFETCH(QString, shown);

    // Zeroing matters: steps a row leaves out read as 0/0 and end the profile, and the trigger
    // fields not set below show as 0.
    TChannelParams params{};
    params.StrobeCurrentMax = 3500;
    params.StrobeRepeatCount = 2;
    // Two list entries make one step: with i = 2, entries 2 and 3 become step 1. A row must not
    // hold more than ProfileStepCount pairs, or this writes past the array.
    for (int i = 0; i + 1 < steps.size(); i += 2)
        params.StrobeProfile[i / 2] = {steps[i], steps[i + 1]};
    std::copy(std::begin(params.StrobeProfile), std::end(params.StrobeProfile), std::begin(params.TriggerProfile));
    // Both modes get the same profile, but only the strobe fields are set. Showing max=3500 here
    // and max=0 below proves that each mode reads its own fields.
    QCOMPARE(QString::fromStdString(calltext::shown(&params, "strobe")),
             "{max=3500, repeat=2, profile=" + shown + "}");
    QCOMPARE(QString::fromStdString(calltext::shown(&params, "trigger")),
             "{max=0, polarity=0, profile=" + shown + "}");
}

void TestTextRules::escapedText_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QString>("shown");

    // Backslash and double quote pass through unchanged here; the serial output below does escape
    // them.
    QTest::newRow("printable ASCII from space to tilde stays") << std::string(" KV-SIM_0001 \\\"~")
                                                                << R"( KV-SIM_0001 \"~)";
    QTest::newRow("newline, carriage return, escape") << std::string("a\nb\rc\x1b") << R"(a\x0ab\x0dc\x1b)";
    // The length is given because a string built from the literal alone would end at the zero
    // byte.
    QTest::newRow("zero byte") << std::string("a\0b", 3) << R"(a\x00b)";
    QTest::newRow("DEL") << std::string("a\x7f") << R"(a\x7f)";
    // Each byte is escaped by itself with two hex digits, even where two of them, c3 and a9, form
    // one UTF-8 character.
    QTest::newRow("bytes above ASCII") << std::string("\x80\xc3\xa9\xff") << R"(\x80\xc3\xa9\xff)";
}

void TestTextRules::escapedText()
{
    QFETCH(std::string, text);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(calltext::escaped(text)), shown);
}

// What SerialNumber left in its buffer, as the call's line shows it.
void TestTextRules::serialOutput_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("buffer"); // null for a null buffer
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("shown");

    QTest::newRow("answered 0") << 0 << QByteArray("KV-SIM-0001") << 32 << R"(serial="KV-SIM-0001")";
    QTest::newRow("answered above 0") << 11 << QByteArray("KV-SIM-0001") << 32 << R"(serial="KV-SIM-0001")";
    QTest::newRow("quote and backslash escaped") << 0 << QByteArray(R"(a"b\c\)") << 32 << R"(serial="a\"b\\c\\")";
    // The size limits the read: five bytes are shown although no zero byte lies within them.
    QTest::newRow("cut at the size, unterminated") << 0 << QByteArray("KV-SIM-0001") << 5 << R"(serial="KV-SI")";
    QTest::newRow("a size of one") << 0 << QByteArray("KV") << 1 << R"(serial="K")";
    // An empty QByteArray is not null, so this row passes a real pointer to an empty string and
    // expects empty quotes. The default-constructed one in the last row is null and expects
    // nothing.
    QTest::newRow("an empty serial") << 0 << QByteArray("") << 32 << R"(serial="")";
    QTest::newRow("a failed call shows none") << -1 << QByteArray("KV") << 32 << "";
    QTest::newRow("a size of 0 shows none") << 0 << QByteArray("KV") << 0 << "";
    QTest::newRow("a negative size shows none") << 0 << QByteArray("KV") << -1 << "";
    QTest::newRow("a null buffer shows none") << 0 << QByteArray() << 32 << "";
}

void TestTextRules::serialOutput()
{
    QFETCH(int, result);
    QFETCH(QByteArray, buffer);
    QFETCH(int, size);
    QFETCH(QString, shown);
    // constData() of a null QByteArray still points to an empty string, so the null pointer has to
    // be passed explicitly.
    const char *bytes = buffer.isNull() ? nullptr : buffer.constData();
    QCOMPARE(QString::fromStdString(calltext::serialOutput(result, bytes, size)), shown);
}

// No application object is created, so what these tests call must work without one.
QTEST_APPLESS_MAIN(TestTextRules)
#include "tst_textrules.moc"
