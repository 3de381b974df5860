#pragma once
// Choosing the modules of the panel body and their order (least form: a window that announces
// changes with sig_update_module).
#include "vantor/BaseWindow.h"

class ModuleSetDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit ModuleSetDialog(QWidget* parent = nullptr) : BaseWindow(parent, false, QColor(80, 80, 80)) {
        resize(300, 250);
        setWindowTitle(QStringLiteral("面板功能设置"));
    }

signals:
    void sig_update_module();
};
