#pragma once
// The client's one way of telling the user something or asking yes or no: a small skinned
// modal box titled "提示" with a text and one button (type 0) or two (any other type).
#include "vantor/BaseWindow.h"

class QLabel;
class QPushButton;

class QSkinMessageBox : public BaseWindow {
    Q_OBJECT
public:
    QSkinMessageBox(QWidget* parent, int type);

    // Shows a box modally; 1 when it was accepted ("确定" or "是"), 0 otherwise.
    static int showModal(const QString& text, int type);

public slots:
    void onBtnOk();
    void onBtnCancel();
    void setText(QString text);

private:
    QLabel* m_label;
    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;
    int m_type;
};
