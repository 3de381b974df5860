#pragma once
// The main panel of the running client: a narrow always-on-top window near the right edge of
// the screen that docks at the top or right edge and slides away while the pointer is
// elsewhere. Its header shows the user's head, name and group, the online state, the reminder
// and message counters and buttons for a doing, a thread and the mini page; below lie the
// search box, the body with the module pages, and a bottom row of buttons, which on a desktop
// without a tray holds the notices that wait.
//
// Members are defined in QQDialog.cpp (window, header, buttons, menu) and QQDialogSearch.cpp
// (the search box and its results).
#include "core/TrayIconManager.h"
#include "core/WebTypes.h"
#include "vantor/BaseWindow.h"
#include "vantor/QResizeHelper.h"

#include <QString>

class LocalDataStore;
class MyInfoDialog;
class QLineEdit;
class QQChildDialog;
class QQHideHelper;
class QQTree;
class QSkinButton;
class QSkinLabel;
class QTimer;

// The items of the main menu (the menu lists them 1, 2, 4, 3).
enum MainMenuId {
    eMainMenuAbout = 1,
    eMainMenuSwitchAccount = 2,
    eMainMenuClearCache = 3,
    eMainMenuSettings = 4,
};

class QQDialog : public BaseWindow, public IWebNotifyDialog, public IImgNotifyDialog {
    Q_OBJECT
public:
    explicit QQDialog(QWidget* parent = nullptr);
    ~QQDialog() override;

    static constexpr int kWidth = 274;
    static constexpr int kHeight = 580;
    static constexpr int kMiniDelayMs = 15000;
    // The pause in typing after which the search runs.
    static constexpr int kSearchPauseMs = 150;

    QQChildDialog* getChildDlg() const { return m_body; }

    void web_data_resp(QString text, EnWebType type) override;
    void web_img_resp(StImageData* image, EnWebType type) override;

    // The main and state menus' actions by item id, run after their menu returned.
    void runMainMenu(int id); // a MainMenuId
    void runStateMenu(int id);
    // The notices menu's choice: item n is the n-th of `listed`; 0 chose nothing.
    void runNoticesMenu(int item, const QList<TrayNotice>& listed);

    // Search (the box under the header).
    void setSearchMode(bool on);
    void showSearchResults(bool on);
    void search(const QString& text);
    bool isSearchResultsShown() const;
    int searchMode() const { return m_searchMode; }
    static QString lastSearchText() { return s_lastSearchText; }
    // Forgets it (the process reset of the tests).
    static void clearLastSearchText() { s_lastSearchText.clear(); }

    // Widgets, for the window's owner and tests.
    QSkinLabel* headLabel() const { return m_head; }
    QSkinLabel* nameLabel() const { return m_name; }
    QSkinButton* stateButton() const { return m_btnState; }
    QSkinButton* promptButton() const { return m_btnPrompt; }
    QSkinButton* pmButton() const { return m_btnPm; }
    QSkinButton* toolsButton() const { return m_btnTools; }
    QSkinButton* onlineButton() const { return m_btnOnline; }
    QSkinButton* noticesButton() const { return m_btnNotices; }
    QSkinButton* menuButton() const { return m_btnMenu; }
    QSkinButton* skinButton() const { return m_btnSkin; }
    QSkinButton* searchHint() const { return m_searchHint; }
    QLineEdit* searchLine() const { return m_searchLine; }
    QQTree* searchTree() const { return m_searchTree; }
    QTimer* miniTimer() const { return m_miniTimer; }
    QTimer* searchTimer() const { return m_searchTimer; }
    QQHideHelper* hideHelper() const { return m_hideHelper; }
    MyInfoDialog* infoCard() const { return m_infoCard; }
    // The state button's and the head label's pictures as last set.
    QString stateImage() const { return m_stateImage; }
    QString headImage() const { return m_headImage; }
    QString promptText() const { return m_promptText; }
    QString pmText() const { return m_pmText; }
    QString noticesText() const { return m_noticesText; }
    bool isOnline() const { return m_online; }
    int pmCount() const { return m_pmText.toInt(); }
    int promptCount() const { return m_promptText.toInt(); }
    int skin() const { return m_skin; }

public slots:
    void show();
    void setOnline(bool online);
    void onSetPm(int pm, int prompt);
    void onSkinChange(QSkinButton* button = nullptr);
    void applySkin() override;

    void onHeadPicMove();
    void onHeadPicLeave();
    void timerCheckInHead();
    void timerCheckLeaveHead();
    void timerShowMini();

    void onBtnState();
    void onBtnPrompt();
    void onBtnPm();
    void onBtnDoing();
    void onBtnThread();
    void onBtnMini();
    void onBtnSkin();
    void onBtnMenu();
    void onBtnSite();
    void onBtnFindFriend();
    void onBtnTools();
    void onBtnOnline();
    // The notices that wait, in a menu: where no tray is, this is where they are answered.
    void onBtnNotices();
    // Shows the notices button with their number while notices wait and no tray shows them.
    void refreshNotices();

    void onBtnSearch();
    void onBtnSearchDel();
    void onSearchTreeDbClicked(int team, int item);
    void onSearchPause();

    void onCloseWin() override;
    void onMinWin() override;

signals:
    void sig_loginOut();
    // The user chose a waiting notice: open what it announces, as a click on it in the tray.
    void sig_open_notice(int id, TrayNoticeKind kind);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWidgets();
    void requestMyInfo();
    void unregister();
    // Runs a search still waiting for the pause in typing, so that keys act on fresh rows.
    void flushSearch();
    QSkinButton* headerButton(const QString& image, const QString& tip, const QRect& place);
    void setCounter(QSkinButton* button, QString& text, const QString& value);

    QQHideHelper* m_hideHelper = nullptr;
    QResizeHelper m_resize;
    MyInfoDialog* m_infoCard = nullptr;
    QQChildDialog* m_body = nullptr;
    LocalDataStore* m_store = nullptr;
    int m_searchMode = 0;
    int m_skin = 1;

    QSkinLabel* m_head = nullptr;
    QSkinButton* m_btnState = nullptr;
    QSkinLabel* m_name = nullptr;
    QSkinButton* m_btnPrompt = nullptr;
    QSkinButton* m_btnPm = nullptr;
    QSkinButton* m_btnDoing = nullptr;
    QSkinButton* m_btnThread = nullptr;
    QSkinButton* m_btnMini = nullptr;
    QSkinButton* m_btnSkin = nullptr;
    QSkinButton* m_searchHint = nullptr;
    QSkinLabel* m_searchIcon = nullptr;
    QSkinLabel* m_searchBg = nullptr;
    QLineEdit* m_searchLine = nullptr;
    QSkinButton* m_searchDel = nullptr;
    QQTree* m_searchTree = nullptr;
    QSkinButton* m_btnMenu = nullptr;
    QSkinButton* m_btnSite = nullptr;
    QSkinButton* m_btnFindFriend = nullptr;
    QSkinButton* m_btnTools = nullptr;
    QSkinButton* m_btnOnline = nullptr;
    QSkinButton* m_btnNotices = nullptr;

    QTimer* m_miniTimer = nullptr;
    QTimer* m_headInTimer = nullptr;
    QTimer* m_headLeaveTimer = nullptr;
    QTimer* m_searchTimer = nullptr;

    QString m_stateImage;
    QString m_headImage;
    QString m_promptText;
    QString m_pmText;
    QString m_noticesText;
    bool m_online = false;
    bool m_registered = true;

    // The search line's text at the last search, shared by every panel.
    static QString s_lastSearchText;
};
