#pragma once
// The tools window (least form: an empty window until the tools centre lands).
#include "vantor/BaseWindow.h"

class ToolsDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit ToolsDialog(QWidget* parent = nullptr) : BaseWindow(parent, false, QColor(80, 80, 80)) {
        resize(560, 420);
        setWindowTitle(QStringLiteral("万能工具箱"));
    }
};
