#pragma once
// Finding groups by number or name and asking to join one. Each group found arrives as one
// packet and becomes one row with a join button.
#include "drossel/DrosselTypes.h"
#include "vantor/BaseWindow.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class GroupFindListItem : public QWidget {
    Q_OBJECT
public:
    explicit GroupFindListItem(QWidget* parent = nullptr);

    int groupId() const { return m_groupId; }
    QLabel* nameLabel() const { return m_labelName; }
    QLabel* introductionLabel() const { return m_labelIntroduction; }
    QPushButton* joinButton() const { return m_btnJoin; }

public slots:
    void onJoin();
    // Texts as NUL-terminated UTF-16.
    void setGroupInfo(int groupId, void* name, void* introduction);

private:
    int m_groupId = 0;
    QLabel* m_labelHead = nullptr;
    QLabel* m_labelName = nullptr;
    QPushButton* m_btnJoin = nullptr;
    QLabel* m_labelIntroduction = nullptr;
};

class GroupFindDialog : public BaseWindow, public INetNotifyDialog {
    Q_OBJECT
public:
    explicit GroupFindDialog(QWidget* parent = nullptr);
    ~GroupFindDialog() override;

    void net_notify_resp(NetData* packet) override;
    void addResult(int groupId, const WCHAR* name, const WCHAR* introduction);

    QLineEdit* searchEdit() const { return m_editSearch; }
    QListWidget* resultList() const { return m_listGroup; }
    GroupFindListItem* result(int row) const;

public slots:
    void onSearch();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLineEdit* m_editSearch = nullptr;
    QPushButton* m_btnSearch = nullptr;
    QListWidget* m_listGroup = nullptr;
};
