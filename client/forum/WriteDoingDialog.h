#pragma once
// Writing a doing or a reply to one (least form: the forum's page in a web view).
#include "vantor/BaseWindow.h"

class QSkinWebView;

class WriteDoingDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit WriteDoingDialog(QWidget* parent = nullptr);
    void setDoing(int doid, int upid, int grade);
    int doid() const { return m_doid; }
    int upid() const { return m_upid; }
    int grade() const { return m_grade; }

private:
    void load();

    int m_doid = 0;
    int m_upid = 0;
    int m_grade = 0;
    QSkinWebView* m_web = nullptr;
};
