#pragma once
// The pop-up notice poller: on a timer it asks the forum what is new since the ids it last
// saw, hands the unread counts and the reload flags to the main panel by signals, slides a
// PopBoxDialog into the lower right corner for new threads, replies, doings and reminders,
// and shows each new announcement once. The last seen ids live in popbox/data.ini.
// Process-wide (instance(), destroy()): made, started, stopped and destroyed by the
// controller; switched on and off by the system settings dialog; GUI thread only.
#include "core/WebTypes.h"

#include <QObject>
#include <QPointer>

class PopBoxDialog;
class QSettings;
class QSkinWebViewDialog;
class QTimer;
class QWidget;

// The `type` of a forum pop_box page.
enum PopBoxPageType {
    ePopPagePost = 0,
    ePopPageThread = 1,
    ePopPageDoing = 2,
    ePopPagePrompt = 3,
    ePopPageNounce = 5,
};

class PopBoxManage : public QObject, public IWebNotifyDialog {
    Q_OBJECT
public:
    // The one poller, built on first use on the GUI thread.
    static PopBoxManage* instance();
    // Stops polling for good, drops replies still out, closes the pop-ups and deletes the
    // poller. The controller's exit path calls it while the application still stands; a
    // later instance() builds a fresh poller.
    static void destroy();

    // Opens the state file and reads the last seen ids; before startListen.
    void init();
    // Seconds between polls, kept between one second and an hour.
    void setListenInterval(int seconds);
    void startListen();
    // Ends polling until the next startListen: replies still out are dropped.
    void stopListen();
    // Closes the pop-up and the announcement window, if open.
    void closePops();
    void setKinds(bool thread, bool post, bool doing, bool prompt);
    void setShowSelf(bool show);

    void web_data_resp(QString reply, EnWebType type) override;

    int listenInterval() const { return m_listenInterval; }
    bool isListening() const { return m_listening; }
    bool isPollOutstanding() const { return m_pollOutstanding; }
    int timerIntervalMs() const;
    PopBoxDialog* popDialog() const;
    QSkinWebViewDialog* nounceDialog() const;
    QString stateFile() const;
    QString buildListenRequest() const;

signals:
    void sig_new_pm(int pm, int prompt);
    void sig_listen_update(bool threadOrPost, bool doingOrDoc);

public slots:
    void onTimerListen();
    void onNounceDlgClose();
    void onPopDlgClose();
    void setPopEnable(bool enable);
    bool isPopEnable() const { return m_popEnabled; }

private:
    PopBoxManage();
    ~PopBoxManage() override;

    void popPost(int tid, int pid, int authorid);
    void popThread(int tid, int authorid);
    void popDoing(int doid, int uid);
    void popPrompt(int num);
    void showNounce(int code, int width, int height, const QString& title);
    // Common tail of the three item kinds: remember and save the id, then pop unless it is
    // the user's own item and own items are hidden.
    bool remember(int id, int& last, const char* key, int author);
    void addPopPage(int sid, int type, int pid);
    void save(const char* key, int value);
    static void slideIn(QWidget* window);

    QTimer* m_timer = nullptr;
    QSettings* m_state = nullptr;
    QPointer<PopBoxDialog> m_popDlg;
    QPointer<QSkinWebViewDialog> m_nounceDlg;
    int m_listenInterval = 15;
    int m_popboxTime = 0; // kept as the forum sends it; nothing reads it
    int m_nounceCode = 0;
    int m_tid = 0;
    int m_pid = 0;
    int m_doid = 0;
    int m_docid = 0;
    bool m_showThread = false;
    bool m_showPost = false;
    bool m_showDoing = false;
    bool m_showPrompt = false;
    bool m_showSelf = true;
    bool m_popEnabled = false;
    bool m_listening = false;
    bool m_pollOutstanding = false;
};
