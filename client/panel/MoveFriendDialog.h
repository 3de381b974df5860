#pragma once
// The move-friend and remark dialogs of the friend menu. Both only collect a value: the
// caller fills them, runs them modally, reads the result when accepted and deletes them.
#include "vantor/BaseWindow.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class MoveFriendDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit MoveFriendDialog(QWidget* parent = nullptr);

    void addTeam(int id, const QString& name);
    // The identifier of the chosen team; 0 when the list is empty.
    unsigned getTeamId() const;

public slots:
    void onBtnOk();

private:
    QComboBox* m_teams = nullptr;
    QPushButton* m_btnOk = nullptr;
};

class RemarkDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit RemarkDialog(QWidget* parent = nullptr);

    static constexpr int kMaxRemark = 49;

    // Shows the text in the field; the stored remark changes only on save.
    void setRemark(const QString& text);
    QString getRemark() const { return m_remark; }

public slots:
    void onBtnOk();

private:
    QString m_remark;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_btnOk = nullptr;
};
