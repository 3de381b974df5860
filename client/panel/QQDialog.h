#pragma once
// The main panel in its least form: a skinned top-level window around the panel body, with the
// online status picture, the counters of new short messages and reminders, the account switch
// and the edge auto-hide. Its close button asks the controller to end the run.
#include "vantor/BaseWindow.h"

class QQChildDialog;
class QQHideHelper;
class QLabel;
class QPushButton;

class QQDialog : public BaseWindow {
    Q_OBJECT
public:
    explicit QQDialog(QWidget* parent = nullptr);
    ~QQDialog() override;

    // Slides the panel into view, showing it when it was hidden.
    void show();
    void setOnline(bool online);
    bool isOnline() const { return m_online; }
    QQChildDialog* getChildDlg() const { return m_child; }
    int pmCount() const { return m_pm; }
    int promptCount() const { return m_prompt; }

signals:
    void sig_loginOut();

public slots:
    void onSetPm(int pm, int prompt);
    // The close button leaves the program: the controller decides, through sig_close.
    void onCloseWin() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QQChildDialog* m_child = nullptr;
    QQHideHelper* m_hide = nullptr;
    QPushButton* m_btnStatus = nullptr;
    QPushButton* m_btnSwitch = nullptr;
    QLabel* m_labelPm = nullptr;
    bool m_online = false;
    int m_pm = 0;
    int m_prompt = 0;
};
