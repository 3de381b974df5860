#pragma once
// The tools window of the tools-only client in its least form: a skinned window that asks the
// controller to show the login dialog or the main panel, or to end the run.
#include "vantor/BaseWindow.h"

class QPushButton;

class ToolsDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit ToolsDialog(QWidget* parent = nullptr);

signals:
    void sig_show_login();
    void sig_show_qq_dlg();

public slots:
    // The close button leaves the program: the controller decides, through sig_close.
    void onCloseWin() override;

private:
    QPushButton* m_btnLogin = nullptr;
    QPushButton* m_btnPanel = nullptr;
};
