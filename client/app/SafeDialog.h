#pragma once
// Picks the account's security question and takes its answer into the session, from where the
// login request and the saved account take them.
#include "vantor/BaseWindow.h"

class QComboBox;
class QLineEdit;

class SafeDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit SafeDialog(QWidget* parent = nullptr);

    // The questions in id order; id 0 is "no question".
    static QStringList questions();

public slots:
    void onBtnOk();

private:
    QComboBox* m_comboBoxQuestion;
    QLineEdit* m_editAnswer;
};
