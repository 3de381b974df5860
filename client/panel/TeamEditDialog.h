#pragma once
// Asks for one name: a new friend or launcher team, or the new name of one. The caller runs it
// modally, reads getName when it was accepted, and deletes it (it is not deleted on close).
#include "vantor/BaseWindow.h"

class QLineEdit;
class QPushButton;

class TeamEditDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit TeamEditDialog(QWidget* parent = nullptr);

    static constexpr int kMaxTeamName = 49;

    void setName(const QString& name);
    QString getName() const { return m_name; }

public slots:
    void onOk();

private:
    QString m_name;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_btnOk = nullptr;
};
