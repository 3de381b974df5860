#pragma once
// Asks for the name and the address of a launcher web address. Its caller runs it modally,
// reads both texts when it was accepted, and deletes it (it is not deleted on close).
#include "vantor/BaseWindow.h"

class QLineEdit;
class QPushButton;

class SiteEditDailog : public BaseWindow {
    Q_OBJECT
public:
    explicit SiteEditDailog(QWidget* parent = nullptr);

    void setName(const QString& name);
    void setUrl(const QString& url);
    QString getName() const;
    QString getUrl() const;

public slots:
    void onBtnOk();

private:
    QLineEdit* m_editName = nullptr;
    QLineEdit* m_editSite = nullptr;
    QPushButton* m_btnOk = nullptr;
};
