#pragma once
// The poller of the forum's pop-up notices (short messages, reminders, new threads and doings).
// GUI thread only.
#include <QObject>

class PopBoxManage : public QObject {
    Q_OBJECT
public:
    static PopBoxManage* instance();

    // Whether poll replies with news show their pop-up windows; the polling goes on either way.
    void setPopEnable(bool enable) { m_popEnable = enable; }
    bool isPopEnable() const { return m_popEnable; }

signals:
    void sig_new_pm(int pms, int notices);
    void sig_listen_update(bool threads, bool doings);

private:
    PopBoxManage() = default;

    bool m_popEnable = false;
};
