#pragma once
// Tells the user that no browser could be started for an address, and holds the address
// ready to copy. Not modal; it deletes itself when closed.
#include "vantor/BaseWindow.h"

class QLineEdit;
class QPushButton;

class BrowserFailedDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit BrowserFailedDialog(const QString& address, QWidget* parent = nullptr);

    QLineEdit* addressEdit() const { return m_address; }
    QPushButton* copyButton() const { return m_copy; }

public slots:
    void onBtnCopy();

private:
    QLineEdit* m_address;
    QPushButton* m_copy;
};
