#pragma once

#include <QGroupBox>

class QRadioButton;

// A captioned group of exclusive radio buttons, one per item. The index of
// the checked item is its value, and only the checked button is a tab stop,
// so Tab and Shift+Tab enter the group at its selection.
class RadioGroup : public QGroupBox
{
    Q_OBJECT

public:
    explicit RadioGroup(QWidget *parent = nullptr);

    // Index of the checked item in creation order, or -1 when none is checked.
    int itemIndex() const;

protected:
    bool event(QEvent *event) override;

private:
    QList<QRadioButton *> items() const;
    void updateTabStops();
};
