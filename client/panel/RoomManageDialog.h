#pragma once
// A chat room's information from the room table: number, owner, name, introduction and notice.
// The owner may edit the name, the introduction and the notice; for anybody else, and for a
// room the table does not hold, the window is read-only. It deletes itself when closed.
#include "vantor/BaseWindow.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

class RoomManageDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit RoomManageDialog(QWidget* parent = nullptr);

    static constexpr int kMaxName = 49;
    static constexpr int kMaxText = 1023;

    QLineEdit* nameEdit() const { return m_editName; }
    QTextEdit* introEdit() const { return m_editIntro; }
    QTextEdit* noticeEdit() const { return m_editNotice; }
    QPushButton* saveButton() const { return m_btnOk; }
    QLabel* roomLabel() const { return m_labelId; }
    QLabel* ownerLabel() const { return m_labelOwner; }

public slots:
    void setGroupId(int id);
    void show();
    void onBtnOk();
    void onCloseWin() override;

private:
    void setReadOnly();

    int m_id = 0;
    QString m_owner; // the owner's plain name, as the edit sends it
    QLabel* m_head = nullptr;
    QLineEdit* m_editName = nullptr;
    QLabel* m_labelId = nullptr;
    QLabel* m_labelOwner = nullptr;
    QTextEdit* m_editIntro = nullptr;
    QTextEdit* m_editNotice = nullptr;
    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;
};
