#pragma once
// The client's one system setting: whether the forum's pop-up notices may appear at the lower
// right of the screen. Saving takes effect at once and is written to config.ocx.
#include "vantor/BaseWindow.h"

class QCheckBox;

class SysSettingDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit SysSettingDialog(QWidget* parent = nullptr);

public slots:
    void onBtnOk();

private:
    QCheckBox* m_checkPop;
};
