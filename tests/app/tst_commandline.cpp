// The command line, read before the application object exists: LedPanel's
// own options, Qt's passed on with their values, anything else refused.

#include <QtTest>

#include "CommandLine.h"

// Hands each row's arguments to parseCommandLine as a C argument array and checks what comes back:
// the action, the error text, the call log settings and the arguments left for Qt. The declaration
// lets the action be a column of the table. No application object is created, because the parser
// has to work before there is one.
Q_DECLARE_METATYPE(CommandLine::Action)

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

// Rows that end in an error or in help still fill every column, but only their action and error
// are compared.
void TestCommandLine::parse_data()
{
    using Action = CommandLine::Action;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("showCallLog");
    QTest::addColumn<QString>("callLogFile");
    QTest::addColumn<QStringList>("passedToQt");
    QTest::addColumn<QString>("error");

    const QStringList none;
    QTest::newRow("nothing") << none << Action::Run << false << "" << none << "";
    QTest::newRow("--call-log") << QStringList{"--call-log"} << Action::Run << true << "" << none << "";
    QTest::newRow("--call-log=FILE") << QStringList{"--call-log=a b.log"} << Action::Run << false << "a b.log" << none
                                     << "";
    // The two forms are independent: the plain one opens the window and the one with = names a
    // file, so together they set both.
    QTest::newRow("both call log options")
        << QStringList{"--call-log=x", "--call-log"} << Action::Run << true << "x" << none << "";
    QTest::newRow("Qt's option and its value")
        << QStringList{"-platform", "offscreen", "--call-log"} << Action::Run << true << ""
        << QStringList{"-platform", "offscreen"} << "";
    QTest::newRow("Qt's option with = and two dashes")
        << QStringList{"--style=fusion", "-reverse"} << Action::Run << false << ""
        << QStringList{"--style=fusion", "-reverse"} << "";
    QTest::newRow("--help wins over what follows") << QStringList{"--help", "--bogus"} << Action::ShowHelp << false
                                                   << "" << none << "";
    QTest::newRow("-v") << QStringList{"-v"} << Action::ShowVersion << false << "" << none << "";
    QTest::newRow("an unknown option") << QStringList{"--call-logs"} << Action::UsageError << false << "" << none
                                       << "unknown option --call-logs";
    QTest::newRow("a bare argument") << QStringList{"x"} << Action::UsageError << false << "" << none
                                     << "unexpected argument x";
    // -reverse alone is passed on, but it takes no value, so the same name with =1 counts as
    // unknown.
    QTest::newRow("a Qt flag given a value") << QStringList{"-reverse=1"} << Action::UsageError << false << ""
                                             << none << "unknown option -reverse=1";
    QTest::newRow("a Qt option lacking its value") << QStringList{"-style"} << Action::UsageError << false << ""
                                                   << none << "option -style needs a value";
    QTest::newRow("--call-log= without a file") << QStringList{"--call-log="} << Action::UsageError << false << ""
                                                << none << "--call-log= needs a file name";
    QTest::newRow("a lone dash") << QStringList{"-"} << Action::UsageError << false << "" << none
                                 << "unknown option -";
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(bool, showCallLog);
    QFETCH(QString, callLogFile);
    QFETCH(QStringList, passedToQt);
    QFETCH(QString, error);

    // Owns the bytes that argv points into, so it has to live as long as the parsed line is used.
    // The first entry stands for the program name.
    std::vector<QByteArray> bytes{"LedPanel"};
    for (const QString &argument : arguments)
        bytes.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    // No null pointer is added at the end, so the parser has to go by the count it is given.
    for (QByteArray &argument : bytes)
        argv.push_back(argument.data());
    const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());

    QCOMPARE(line.action, action);
    QCOMPARE(QString::fromStdString(line.error), error);
    if (action != CommandLine::Action::Run)
        return;
    QCOMPARE(line.showCallLog, showCallLog);
    QCOMPARE(QString::fromStdString(line.callLogFile), callLogFile);
    QStringList passed;
    // Starts at 1 because entry 0 is the program name, checked separately below.
    for (int i = 1; i < line.qtArgumentCount; ++i)
        passed << QString::fromLocal8Bit(line.qtArguments[static_cast<std::size_t>(i)]);
    QCOMPARE(passed, passedToQt);
    QCOMPARE(QString::fromLocal8Bit(line.qtArguments[0]), QStringLiteral("LedPanel"));
    QCOMPARE(line.qtArguments.back(), nullptr);
    // The array for Qt ends with a null pointer that the count leaves out: "-platform offscreen"
    // gives a count of 3 and 4 entries.
    QCOMPARE(line.qtArguments.size(), static_cast<std::size_t>(line.qtArgumentCount) + 1);
}

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
