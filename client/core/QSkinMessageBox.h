#pragma once
// The client's one way of telling the user something or asking yes or no: a small skinned
// modal box titled "提示" with a text and one button or two; a longer text makes it taller.
#include "vantor/BaseWindow.h"

class QLabel;
class QPushButton;

// What a box offers: a notice with "确定", or a question with "是" and "否".
enum EnMessageBoxType {
    eMessageBoxNotice = 0,
    eMessageBoxQuestion = 1,
};

class QSkinMessageBox : public BaseWindow {
    Q_OBJECT
public:
    QSkinMessageBox(QWidget* parent, EnMessageBoxType type);

    // Shows a box modally; true when it was accepted ("确定" or "是").
    static bool showModal(const QString& text, EnMessageBoxType type);
    // Asks a question about what the account logged in does; at its log-out the box ends as
    // answered "否".
    static bool askForAccount(const QString& text);

public slots:
    void onBtnOk();
    void onBtnCancel();
    void setText(QString text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    static bool run(QSkinMessageBox* box, const QString& text);
    void fitText();

    QLabel* m_label;
    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;
    EnMessageBoxType m_type;
};
