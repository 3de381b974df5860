#pragma once
// Four pictures of the main panel's backgrounds; the opener connects each button's clickedex
// and applies the background numbered by the button's id (1 to 4).
#include "vantor/BaseWindow.h"

#include <QList>

class QSkinButton;

class SkinSettingDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit SkinSettingDialog(QWidget* parent = nullptr);

    QList<QSkinButton*> skinButtons() const { return m_skinButtons; }

private:
    QList<QSkinButton*> m_skinButtons;
};
