#pragma once
// The client's modal message box, titled "提示": type 0 has the one button "确定", any other
// type the buttons "是" and "否". showModal returns 1 when the first button was pressed.
#include "vantor/BaseWindow.h"

class QSkinMessageBox : public BaseWindow {
    Q_OBJECT
public:
    QSkinMessageBox(const QString& text, int type);
    static int showModal(const QString& text, int type);
};
