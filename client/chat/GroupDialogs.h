#pragma once
// Group windows opened from the main panel's group menus (least forms: each shows what the
// group table or the user gave it).
#include "drossel/DrosselTypes.h"
#include "vantor/BaseWindow.h"

class QLabel;
class QLineEdit;

class GroupManageDailog : public BaseWindow {
    Q_OBJECT
public:
    explicit GroupManageDailog(QWidget* parent = nullptr);
    void setGroupId(int groupId, int kind);
    int groupId() const { return m_groupId; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    int m_groupId = 0;
    QLabel* m_text = nullptr;
};

class GroupEditDailog : public BaseWindow {
    Q_OBJECT
public:
    explicit GroupEditDailog(QWidget* parent = nullptr);
    void setCreator(const WCHAR* name);
    QString creator() const { return m_creator; }

private:
    QString m_creator;
};

class GroupFindDialog : public BaseWindow, public INetNotifyDialog {
    Q_OBJECT
public:
    explicit GroupFindDialog(QWidget* parent = nullptr);
    ~GroupFindDialog() override;
    void net_notify_resp(NetData* packet) override;

public slots:
    void onSearch();

private:
    QLineEdit* m_search = nullptr;
};
