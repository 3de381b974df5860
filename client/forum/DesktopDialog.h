#pragma once
// The launcher page of the main panel (least form: an empty page).
#include <QWidget>

class DesktopDialog : public QWidget {
    Q_OBJECT
public:
    explicit DesktopDialog(QWidget* parent) : QWidget(parent) {}
    void openItem(int /*team*/, int /*item*/) {}
};
