// The main window: the form's controls, its size and placement,
// scrolling, the font, and what the keyboard does.

#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include "TestSupport.h"

// Builds a fresh TForm1 for each test or data row and compares what it shows, or how it reacts to
// keys, clicks and resizing, with expected values. A function ending in _data fills the table that
// the test of the same name reads back with QFETCH; in some tables the row's name is also the
// object name of the control to look up. Tests that depend on focus or on the window system first
// wait for showActive. Effects on the hardware side are seen through the calls FakeDriver
// recorded, which start out empty for each row.
class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each data row as well as before each plain test. Anything carried
    // over from an earlier row would upset the comparisons with whole call lists and the zeroed
    // ChannelParams in startState.
    void init() { resetProgramState(); }
    // Runs after the test function has returned, early returns from a failed QVERIFY included, so
    // the test's local TForm1 is already destroyed by then.
    void cleanup() { verifyNoWindowLeftOpen(); }

    void formControls_data();
    void formControls();
    void modeItems_data();
    void modeItems();
    void startState();
    void windowFrameAndCaption();
    void resizingKeepsControlsInPlace_data();
    void resizingKeepsControlsInPlace();
    void captionsFitTheirControls_data();
    void captionsFitTheirControls();
    void tabWalk_data();
    void tabWalk();
    void tabEntersModeGroupAtTheCheckedItem_data();
    void tabEntersModeGroupAtTheCheckedItem();
    void keysPressOnlyTheFocusedButton_data();
    void keysPressOnlyTheFocusedButton();
    void keysOnAnEditPressNothing_data();
    void keysOnAnEditPressNothing();
    void tabSelectsEditTextButClickDoesNot();
    void editsTakeUnlimitedText();
    void accessibleNames_data();
    void accessibleNames();
};

namespace {

// The search is recursive, so a control inside a group box is found by name just like one directly
// on the client area. The result is null when no descendant has that name.
QWidget *control(TForm1 &form, const QString &name) { return form.findChild<QWidget *>(name); }

// Tries the widget classes in turn. The casts accept subclasses, so QAbstractButton covers push
// and radio buttons alike, and a RadioGroup gives its title through QGroupBox.
QString shownText(QWidget *widget)
{
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit->text();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *group = qobject_cast<QGroupBox *>(widget))
        return group->title();
    // A null QString compares equal to an empty one, so a widget of another class would still
    // match a row that expects no text.
    return {};
}

// The 27 stops of a full Tab round, starting at the control focused first. The four mode items
// count as one stop, listed as DisableRadio because that one is checked at the start. The order
// isn't the visual one: CloseButton, at the bottom right, comes straight after NormalSetButton.
const QStringList tabOrder{
    "InitButton",      "InitDeviceEdit",     "OpenDeviceButton", "GetSerialNoButton",   "SerialNoEdit",
    "GetChannelButton", "ChannelNoEdit",     "ResetButton",      "StoreButton",         "RestoreButton",
    "INormalMaxEdit",  "INormalSetEdit",     "NormalSetButton",  "CloseButton",         "IStrobeMaxEdit",
    "RepeatCntEdit",   "StrobeSetButton",    "ITriggerMaxEdit",  "PolarityEdit",        "TriggerSetButton",
    "CurrentChannelEdit", "DisableRadio",    "SetModeButton",    "GetModuleTypeButton", "ModuleTypeEdit",
    "LoadVoltageEdit", "GetVoltageButton"};

// Gives an empty name when nothing has the focus, so a lost focus shows up as a failed comparison
// and not as a null dereference.
QString focusName() { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); }

} // namespace

// Geometries are relative to the parent in the third column: ResetButton at (8, 16) in GroupBox1,
// itself at (344, 200), lies at (352, 216) on the client area.
void TestWindow::formControls_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    // The form's controls live on its scrollable client area, "Client".
    const auto row = [](const char *name, const char *className, const char *parent, QRect geometry,
                        const char *text) {
        // Qt Test stores a C string streamed into a row as a QString, which is why plain literals
        // fit columns declared as QString.
        QTest::newRow(name) << className << parent << geometry << text;
    };
    row("Label1", "QLabel", "Client", {352, 16, 85, 13}, "Current Channel : ");
    row("InitButton", "QPushButton", "Client", {16, 8, 121, 25}, "Initialize Devices");
    row("InitDeviceEdit", "QLineEdit", "Client", {152, 16, 57, 21}, "");
    row("OpenDeviceButton", "QPushButton", "Client", {16, 48, 121, 25}, "Open First Device");
    row("GetSerialNoButton", "QPushButton", "Client", {16, 88, 121, 25}, "Get Serial Number");
    row("SerialNoEdit", "QLineEdit", "Client", {152, 96, 121, 21}, "");
    row("GetChannelButton", "QPushButton", "Client", {16, 128, 121, 25}, "Get Channel No.");
    row("ChannelNoEdit", "QLineEdit", "Client", {152, 128, 121, 21}, "");
    row("GroupBox1", "QGroupBox", "Client", {344, 200, 201, 113}, "");
    row("ResetButton", "QPushButton", "GroupBox1", {8, 16, 121, 25}, "Reset Device");
    row("StoreButton", "QPushButton", "GroupBox1", {8, 48, 121, 25}, "Store Para");
    row("RestoreButton", "QPushButton", "GroupBox1", {8, 80, 121, 25}, "Restore Factory Para");
    row("GroupBox2", "QGroupBox", "Client", {16, 200, 321, 49}, "");
    row("INormalMaxEdit", "QLineEdit", "GroupBox2", {8, 16, 81, 21}, "1000");
    row("INormalSetEdit", "QLineEdit", "GroupBox2", {104, 16, 81, 21}, "10");
    row("NormalSetButton", "QPushButton", "GroupBox2", {216, 16, 75, 25}, "Normal Set");
    row("CloseButton", "QPushButton", "Client", {470, 377, 75, 25}, "OK");
    row("GroupBox3", "QGroupBox", "Client", {16, 256, 321, 49}, "");
    row("IStrobeMaxEdit", "QLineEdit", "GroupBox3", {8, 16, 81, 21}, "3500");
    row("RepeatCntEdit", "QLineEdit", "GroupBox3", {104, 16, 81, 21}, "1");
    row("StrobeSetButton", "QPushButton", "GroupBox3", {216, 16, 75, 25}, "Strobe Set");
    row("GroupBox4", "QGroupBox", "Client", {16, 312, 321, 49}, "");
    row("ITriggerMaxEdit", "QLineEdit", "GroupBox4", {8, 16, 81, 21}, "3500");
    row("PolarityEdit", "QLineEdit", "GroupBox4", {104, 16, 81, 21}, "1");
    row("TriggerSetButton", "QPushButton", "GroupBox4", {216, 16, 75, 25}, "Trigger Set");
    row("CurrentChannelEdit", "QLineEdit", "Client", {440, 8, 89, 21}, "1");
    // The spaces around the title are part of the expected text, as the comparison is exact.
    row("ChannelModeGroup", "RadioGroup", "Client", {352, 32, 201, 105}, " Current Mode Setting ");
    row("SetModeButton", "QPushButton", "Client", {432, 144, 121, 25}, "Set Mode");
    row("GetModuleTypeButton", "QPushButton", "Client", {16, 168, 121, 25}, "Get Module Type");
    row("ModuleTypeEdit", "QLineEdit", "Client", {152, 168, 121, 21}, "");
    row("GroupBox5", "QGroupBox", "Client", {16, 368, 321, 49}, "");
    row("LoadVoltageEdit", "QLineEdit", "GroupBox5", {8, 16, 81, 21}, "");
    row("GetVoltageButton", "QPushButton", "GroupBox5", {160, 16, 131, 25}, "Get Load Voltage");
}

void TestWindow::formControls()
{
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    TForm1 form;
    QWidget *widget = control(form, QTest::currentDataTag());
    QVERIFY(widget);
    // The meta-object names the most derived class, so this is stricter than the casts below: a
    // subclass of QPushButton with its own Q_OBJECT would fail here.
    QCOMPARE(widget->metaObject()->className(), className);
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    // This test never shows the form, so the geometry has to be in place as soon as the
    // constructor returns.
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(shownText(widget), text);
    if (auto *button = qobject_cast<QPushButton *>(widget))
        QVERIFY(!button->isDefault());
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        QVERIFY(!edit->isReadOnly());
    // Only the Tab bit is tested; a policy that takes focus by click alone would pass. This agrees
    // with tabOrder, which lists no group box or label.
    if (qobject_cast<QGroupBox *>(widget) || qobject_cast<QLabel *>(widget))
        QCOMPARE(widget->focusPolicy() & Qt::TabFocus, 0);
}

// The items are stacked without gaps: the tops 15, 36, 57 and 78 are one item height of 21 apart,
// and the last ends at 99, inside the group's height of 105.
void TestWindow::modeItems_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("checked");

    QTest::newRow("DisableRadio") << "DISABLE" << QRect(8, 15, 191, 21) << true;
    QTest::newRow("NormalRadio") << "NORMAL" << QRect(8, 36, 191, 21) << false;
    QTest::newRow("StrobeRadio") << "STROBE" << QRect(8, 57, 191, 21) << false;
    QTest::newRow("TriggerRadio") << "TRIGGER" << QRect(8, 78, 191, 21) << false;
}

void TestWindow::modeItems()
{
    QFETCH(QString, text);
    QFETCH(QRect, geometry);
    QFETCH(bool, checked);

    TForm1 form;
    auto *radio = form.findChild<QRadioButton *>(QTest::currentDataTag());
    QVERIFY(radio);
    // The item has to be a direct child of the group, since its expected geometry is relative to
    // it.
    QCOMPARE(radio->parentWidget(), form.ChannelModeGroup);
    QCOMPARE(radio->text(), text);
    QCOMPARE(radio->geometry(), geometry);
    QCOMPARE(radio->isChecked(), checked);
}

void TestWindow::startState()
{
    TForm1 form;
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // check below needs the form to be active first.
    QVERIFY(showActive(form));
    QCOMPARE(form.ChannelModeGroup->itemIndex(), 0);
    QCOMPARE(focusName(), QString("InitButton"));
    QCOMPARE(form.LoadVoltageEdit->palette().color(QPalette::Base), QColor(208, 255, 208));
    // QFontInfo describes the font really in use, where QFont would only repeat the request, so a
    // substitute of another size fails.
    QCOMPARE(QFontInfo(form.InitButton->font()).pixelSize(), 11);
    QVERIFY(FakeDriver::calls().isEmpty());
    // Looking at the raw bytes covers every field without naming it, so a field added later is
    // checked too.
    QVERIFY(std::all_of(reinterpret_cast<const char *>(&ChannelParams),
                        reinterpret_cast<const char *>(&ChannelParams) + sizeof ChannelParams,
                        [](char byte) { return byte == 0; }));
}

void TestWindow::windowFrameAndCaption()
{
    TForm1 form;
    QVERIFY(showActive(form));
    QCOMPARE(form.objectName(), QString("Form1"));
    QCOMPARE(form.windowTitle(), QString("Form1"));
    // The frame includes the title bar and borders, which the window system may add only after the
    // form is shown, so the comparison is retried until it holds or times out.
    QTRY_COMPARE(form.frameGeometry(), QRect(199, 118, 561, 460));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
}

void TestWindow::resizingKeepsControlsInPlace_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("scrollBars");

    QTest::newRow("enlarged") << QSize(900, 700) << false;
    // The extent comes from the geometries in formControls_data: ChannelModeGroup ends at 352 +
    // 201 = 553 on the right and GroupBox5 at 368 + 49 = 417 at the bottom. At this size neither
    // scroll bar may appear; the rows below go under one of the two limits.
    QTest::newRow("exactly the controls' extent") << QSize(553, 417) << false;
    QTest::newRow("narrower") << QSize(400, 417) << true;
    QTest::newRow("lower") << QSize(553, 300) << true;
}

void TestWindow::resizingKeepsControlsInPlace()
{
    QFETCH(QSize, size);
    QFETCH(bool, scrollBars);

    TForm1 form;
    QVERIFY(showActive(form));
    QHash<QWidget *, QRect> before;
    // Taken before the resize and for nested controls too. Positions are relative to each parent,
    // so scrolling the client area as a whole doesn't alter them.
    for (QWidget *widget : form.Client->findChildren<QWidget *>())
        before.insert(widget, widget->geometry());

    form.resize(size);
    QTRY_COMPARE(form.size(), size);
    // Waiting for the size and then for the scroll bars lets the new layout settle before the
    // positions are compared. Either bar counts, because one bar takes room from the other
    // direction and can bring up the second.
    QTRY_COMPARE(form.ClientArea->horizontalScrollBar()->isVisible() ||
                     form.ClientArea->verticalScrollBar()->isVisible(),
                 scrollBars);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(it.key()->geometry(), it.value());
}

// Edits are left out because their text is content, not a caption, and GroupBox1 to GroupBox5
// because their titles are empty.
void TestWindow::captionsFitTheirControls_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"Label1", "InitButton", "OpenDeviceButton", "GetSerialNoButton", "GetChannelButton",
                             "ResetButton", "StoreButton", "RestoreButton", "NormalSetButton", "CloseButton",
                             "StrobeSetButton", "TriggerSetButton", "SetModeButton", "GetModuleTypeButton",
                             "GetVoltageButton", "DisableRadio", "NormalRadio", "StrobeRadio", "TriggerRadio",
                             "ChannelModeGroup"})
        QTest::newRow(name) << name;
}

void TestWindow::captionsFitTheirControls()
{
    QFETCH(QString, name);
    TForm1 form;
    QWidget *widget = control(form, name);
    QVERIFY(widget);
    QStyle *style = widget->style();
    int room = widget->width();
    // Takes off what the style draws beside the text. With a margin of 4 and a frame of 1, for
    // example, InitButton's 121 pixels leave 121 - 2 * 5 = 111. Label1 matches no branch and keeps
    // its full width.
    if (qobject_cast<QPushButton *>(widget))
        room -= 2 * (style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, widget) +
                     style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, widget));
    else if (qobject_cast<QRadioButton *>(widget))
        room -= style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, widget) +
                style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, widget);
    else if (qobject_cast<QGroupBox *>(widget))
        room -= 16;
    const int needed = widget->fontMetrics().horizontalAdvance(shownText(widget));
    // The failure message names the font family in use, because the width needed depends on which
    // font the system supplied.
    QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1 needs %2 px of %3 (font %4)")
                                            .arg(shownText(widget))
                                            .arg(needed)
                                            .arg(room)
                                            .arg(QFontInfo(widget->font()).family())));
}

void TestWindow::tabWalk_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QStringList>("expected");

    // The walk starts on InitButton, so the first Tab reaches the second name. The 26 names from
    // there on, plus the first two again, make 28 steps, and the last two show that the walk wraps
    // and carries on.
    QStringList forwards = tabOrder.mid(1) + tabOrder.mid(0, 2);
    QStringList backwards;
    for (auto it = tabOrder.crbegin(); it != tabOrder.crend(); ++it)
        backwards.append(*it);
    // Backwards, the first step already wraps, from InitButton to GetVoltageButton. After all 27
    // names the walk is back on InitButton, and the repeated first name checks one more wrap.
    backwards.append(backwards.first());
    QTest::newRow("Tab walks forwards and wraps") << Qt::KeyboardModifiers() << forwards;
    // Qt treats Key_Tab with Shift held as a step backwards, so both rows can send the same key.
    QTest::newRow("Shift+Tab walks backwards and wraps") << Qt::KeyboardModifiers(Qt::ShiftModifier) << backwards;
}

void TestWindow::tabWalk()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QStringList, expected);

    TForm1 form;
    QVERIFY(showActive(form));
    QStringList visited;
    for (int i = 0; i < expected.size(); ++i) {
        // The key goes to whichever widget has the focus at that moment, so each step depends on
        // where the one before it landed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
        visited.append(focusName());
    }
    QCOMPARE(visited, expected);
}

void TestWindow::tabEntersModeGroupAtTheCheckedItem_data()
{
    QTest::addColumn<QString>("checkedItem");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("from");

    // Neither item is the first in the group, so a group that Tab always entered at DisableRadio
    // would fail. The starting points are the group's two neighbours in tabOrder.
    for (const char *item : {"NormalRadio", "TriggerRadio"}) {
        QTest::addRow("%s, forwards", item) << item << Qt::KeyboardModifiers() << "CurrentChannelEdit";
        QTest::addRow("%s, backwards", item) << item << Qt::KeyboardModifiers(Qt::ShiftModifier) << "SetModeButton";
    }
}

void TestWindow::tabEntersModeGroupAtTheCheckedItem()
{
    QFETCH(QString, checkedItem);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, from);

    TForm1 form;
    QVERIFY(showActive(form));
    form.findChild<QRadioButton *>(checkedItem)->setChecked(true);
    control(form, from)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
    QCOMPARE(focusName(), checkedItem);
    // A second press must leave the group at once, without stopping at the other items, and reach
    // the neighbour on the side opposite to the start.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
    QCOMPARE(focusName(), from == "SetModeButton" ? QString("CurrentChannelEdit") : QString("SetModeButton"));
}

void TestWindow::keysPressOnlyTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("expectedCalls");

    const QStringList init{"KVUSB_LEDDriverInitDevices"};
    QTest::newRow("Return on Initialize Devices") << "InitButton" << int(Qt::Key_Return) << init;
    QTest::newRow("Enter on Initialize Devices") << "InitButton" << int(Qt::Key_Enter) << init;
    QTest::newRow("Space on Initialize Devices") << "InitButton" << int(Qt::Key_Space) << init;
    QTest::newRow("Return on Get Channel No.")
        << "GetChannelButton" << int(Qt::Key_Return) << QStringList{"KVUSB_LEDDriverDeviceChannels"};
    // The empty list means that no driver function may be called at all.
    QTest::newRow("Escape does nothing") << "InitButton" << int(Qt::Key_Escape) << QStringList();
}

void TestWindow::keysPressOnlyTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(QStringList, expectedCalls);

    TForm1 form;
    QVERIFY(showActive(form));
    control(form, button)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    // The whole list is compared, so a button pressed twice by one key, or a second button pressed
    // along with it, fails as well.
    QCOMPARE(FakeDriver::functionNames(), expectedCalls);
    // Escape closes an ordinary dialog; the form has to stay open.
    QVERIFY(form.isVisible());
}

void TestWindow::keysOnAnEditPressNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

void TestWindow::keysOnAnEditPressNothing()
{
    QFETCH(int, key);
    TForm1 form;
    QVERIFY(showActive(form));
    form.CurrentChannelEdit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form.CurrentChannelEdit, Qt::Key(key));
    QVERIFY(FakeDriver::calls().isEmpty());
    QVERIFY(form.isVisible());
    // Checked after the form is shown and an edit focused, because a QDialog can make an
    // auto-default button the default only when it is shown. formControls checks the same flag on
    // a form not yet shown.
    for (QPushButton *button : form.findChildren<QPushButton *>())
        QVERIFY2(!button->isDefault(), qPrintable(button->objectName()));
}

void TestWindow::tabSelectsEditTextButClickDoesNot()
{
    TForm1 form;
    QVERIFY(showActive(form));
    // TriggerSetButton comes just before CurrentChannelEdit in tabOrder, so one Tab enters the
    // edit the way a user would.
    form.TriggerSetButton->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(form.TriggerSetButton, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.CurrentChannelEdit);
    QCOMPARE(form.CurrentChannelEdit->selectedText(), QString("1"));

    // The click lands in the middle of an edit that hasn't had the focus in this test, so no
    // earlier selection can blur the result.
    QTest::mouseClick(form.INormalMaxEdit, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), form.INormalMaxEdit);
    QVERIFY(!form.INormalMaxEdit->hasSelectedText());
}

void TestWindow::editsTakeUnlimitedText()
{
    TForm1 form;
    // QLineEdit cuts text at 32767 characters unless its maximum length is raised; 100000 is well
    // past that, so an edit left at the default fails the size comparison.
    const QString longText(100000, QLatin1Char('7'));
    for (QLineEdit *edit : form.findChildren<QLineEdit *>()) {
        edit->setText(longText);
        QCOMPARE(edit->text().size(), longText.size());
    }
}

void TestWindow::accessibleNames_data()
{
    QTest::addColumn<QString>("name");

    // Each edit box says what it holds; the channel field is named by its
    // label; buttons are named by their captions.
    QTest::newRow("InitDeviceEdit") << "Device count";
    QTest::newRow("SerialNoEdit") << "Serial number";
    QTest::newRow("ChannelNoEdit") << "Channel count";
    QTest::newRow("ModuleTypeEdit") << "Module type";
    QTest::newRow("INormalMaxEdit") << "Normal maximum current";
    QTest::newRow("INormalSetEdit") << "Normal set current";
    QTest::newRow("IStrobeMaxEdit") << "Strobe maximum current";
    QTest::newRow("RepeatCntEdit") << "Strobe repeat count";
    QTest::newRow("ITriggerMaxEdit") << "Trigger maximum current";
    QTest::newRow("PolarityEdit") << "Trigger polarity";
    QTest::newRow("LoadVoltageEdit") << "Load voltage";
    // The expected name is Label1's caption to the letter, including the trailing space.
    QTest::newRow("CurrentChannelEdit") << "Current Channel : ";
    QTest::newRow("InitButton") << "Initialize Devices";
    QTest::newRow("GetVoltageButton") << "Get Load Voltage";
    QTest::newRow("CloseButton") << "OK";
}

void TestWindow::accessibleNames()
{
    QFETCH(QString, name);

    TForm1 form;
    QWidget *widget = control(form, QTest::currentDataTag());
    QVERIFY(widget);
    // Qt keeps the interface in its own cache and owns it, so the test must not delete it.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY2(accessible, "no accessibility interface");
    QCOMPARE(accessible->text(QAccessible::Name), name);
}

// Creates the QApplication that widgets need before running the tests. The moc output is included
// below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
