/*
 * Reads the group's value from its direct child buttons each time instead of storing it, and moves
 * the tab stop whenever one of them toggles.
 */
#include "RadioGroup.h"

#include <QEvent>
#include <QRadioButton>

RadioGroup::RadioGroup(QWidget *parent) : QGroupBox(parent) {}

int RadioGroup::itemIndex() const
{
    const QList<QRadioButton *> buttons = items();
    for (int index = 0; index < buttons.size(); ++index) {
        if (buttons[index]->isChecked())
            return index;
    }
    return -1;
}

bool RadioGroup::event(QEvent *event)
{
    // The items are all in place by the time the group is first polished.
    if (event->type() == QEvent::Polish) {
        // Polish can arrive more than once; the unique connection keeps a repeat from connecting a
        // button twice.
        for (QRadioButton *button : items())
            connect(button, &QRadioButton::toggled, this, &RadioGroup::updateTabStops, Qt::UniqueConnection);
        updateTabStops();
    }
    return QGroupBox::event(event);
}

QList<QRadioButton *> RadioGroup::items() const
{
    // Direct children only, so a radio button inside a nested widget does not shift the indexes.
    return findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly);
}

void RadioGroup::updateTabStops()
{
    for (QRadioButton *button : items())
        button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}
