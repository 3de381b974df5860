#pragma once
// The plug-in list page of the main panel (least form: an empty page).
#include <QWidget>

class PluginListDialog : public QWidget {
    Q_OBJECT
public:
    explicit PluginListDialog(QWidget* parent) : QWidget(parent) {}
};
