#pragma once

#include <QWidget>

#include <cstdint>

#include "ui_Example.h"

// The handle "Open First Device" stored; 0 until then, and passed as the first
// argument of every other device call.
extern std::int32_t ActiveDeviceHandle;

// The one window: every control of Example.ui is a named member, and each
// button runs its handler through the failure display's dispatch point.
class TForm1 : public QWidget, public Ui::TForm1
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);

    void InitButtonClick();
    void OpenDeviceButtonClick();
    void GetSerialNoButtonClick();
    void GetChannelButtonClick();
    void GetModuleTypeButtonClick();
    void CloseButtonClick();

    void SetModeButtonClick();
    void NormalSetButtonClick();
    void StrobeSetButtonClick();
    void TriggerSetButtonClick();

    void ResetButtonClick();
    void StoreButtonClick();
    void RestoreButtonClick();
    void GetVoltageButtonClick();

private:
    void connectClick(QAbstractButton *button, void (TForm1::*handler)());
    std::int32_t channelNumber() const;
    // The field's text as an integer; text that is none stops the handler
    // with a Failure and an entry in the call log naming the button pressed.
    std::int32_t fieldValue(const QLineEdit *field) const;

    const QAbstractButton *m_pressedButton = nullptr;
};
