#pragma once
// One group's information (id, owner, name, introduction, notice); its owner may change the
// name, introduction and notice. Everybody else, and a group the table does not hold, sees it
// read-only without the save button.
#include "drossel/DrosselTypes.h"
#include "vantor/BaseWindow.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

class GroupManageDailog : public BaseWindow {
    Q_OBJECT
public:
    static constexpr int kNameMax = 48;
    static constexpr int kTextMax = 1022;

    explicit GroupManageDailog(QWidget* parent = nullptr);

    int groupId() const { return m_groupId; }
    bool isEditable() const { return m_editable; }

    QLabel* labelHead = nullptr;
    QLabel* labelGroupid = nullptr;
    QLabel* labelUsername = nullptr;
    QLineEdit* editGroupName = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnOk = nullptr;
    QPlainTextEdit* editIntroduction = nullptr;
    QPlainTextEdit* editNounce = nullptr;

public slots:
    void setGroupId(int groupId);
    // Fills the form from the group table, then shows the window.
    void show();
    void onBtnOk();
    void onCloseWin() override;

protected:
    // The form is filled here too, so that a show through a QWidget pointer fills it as well.
    void showEvent(QShowEvent* event) override;

private:
    void load();

    int m_groupId = 0;
    QString m_ownerName;
    bool m_editable = false;
    bool m_loaded = false;
};
