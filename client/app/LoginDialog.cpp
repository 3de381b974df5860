/*
 * Builds the login form, fills it from the saved accounts and runs the forum login chain one
 * request at a time. Each run puts a new LoginChainRequester in m_chain. request() sends the step
 * through WebServices with that requester and starts m_stepTimer. web_data_resp stops the timer
 * and picks the next step by reply type: check file, check install, update config, then login.
 * dropChain ends a run by stopping the timer and detaching the requester, so later replies to that
 * run reach no one. The QQ road waits for a pair of QQLoginDialog success signals and then runs
 * the same chain.
 */
#include "app/LoginDialog.h"

#include "app/QQLoginDialog.h"
#include "app/SafeDialog.h"
#include "core/ClientSettings.h"
#include "core/ImgServices.h"
#include "core/OmbreyEx.h"
#include "core/QSkinMessageBox.h"
#include "core/SessionInfo.h"
#include "core/TextEncodings.h"
#include "core/TrayIconManager.h"
#include "core/UpdateDialog.h"
#include "core/UpdateOffer.h"
#include "core/WebServices.h"
#include "drossel/InfoManage.h"
#include "drossel/NetFile.h"
#include "drossel/NetService.h"
#include "drossel/NetServiceG.h"
#include "forum/QSkinWebViewDialog.h"
#include "tessaly/Tessaly.h"
#include "vantor/QSkinButton.h"
#include "vantor/QSkinComboBox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

// The requester of one run of the chain. Dropping it (removeNotify, then delete) is what
// cancels the run: a reply queued for it is never delivered, and a later run has its own.
class LoginChainRequester final : public IWebNotifyDialog {
public:
    explicit LoginChainRequester(LoginDialog* dialog) : m_dialog(dialog) {}
    // Removing here as well means no reply can reach a deleted requester, however the deletion
    // came about.
    ~LoginChainRequester() { WebServices::instance()->removeNotify(this); }
    // Forwards each reply to the dialog; dropChain removes the requester from WebServices before
    // its deferred delete, so one that briefly outlives the dialog is never called.
    void web_data_resp(QString text, EnWebType type) override { m_dialog->web_data_resp(text, type); }

private:
    LoginDialog* m_dialog;
};

namespace {

// Counts the QQ window's success signals: the second of a pair starts the chain.
int g_qqLoginSuccessCount = 0;

// The login and cancel buttons share this pair, with the hover image also serving as the pressed
// one.
const QString kSkinButton = QStringLiteral("Skins/btn/login_btn.png");
const QString kSkinButtonHover = QStringLiteral("Skins/btn/login_btn2.png");
// Shown by web_resp_login when either account write fails.
const QString kAccountNotSaved =
    QStringLiteral("无法记住此帐号:帐号信息写不进文件(磁盘已满或文件只读),下次登陆需要重新输入密码。");

// Sets the geometry, then the three images in the order normal, hover, pressed.
QSkinButton* makeButton(QWidget* parent, const QRect& geometry, const QString& normal, const QString& hover,
                        const QString& pressed) {
    auto* button = new QSkinButton(parent);
    button->setGeometry(geometry);
    button->setImg(normal, hover, pressed);
    return button;
}

QString linkText(const QString& site, const QString& mod, const QString& text) {
    return QStringLiteral("<a href=\"%1/member.php?mod=%2\"><font color=\"#5CACEE\">%3</font></a>")
        .arg(site.toHtmlEscaped(), mod.toHtmlEscaped(), text);
}

} // namespace

LoginDialog::LoginDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80, 255)) {
    setObjectName(QStringLiteral("LoginDialog"));
    resize(439, 332);

    // Cleared so the login window can fall behind other windows.
    setWindowFlags(windowFlags() & ~Qt::WindowStaysOnTopHint);
    setWindowTitle(SessionInfo::instance()->getSoftName());
    setBgFollowsSkin(true); // the picture's header is the caption
    setBg(QStringLiteral("Skins/LoginBg.png"));
    // A tool window has no task-bar entry: without a tray icon nothing would lead back to it.
    if (TrayIconManager::hasTray())
        setWindowFlags(windowFlags() | Qt::Tool);

    m_labelHead = new QLabel(this);
    m_labelHead->setGeometry(40, 196, 80, 80);
    m_labelHead->setScaledContents(true);
    m_labelHead->setPixmap(QPixmap(QStringLiteral("Skins/DefBuddyHeadPic.png")));

    // Login and cancel sit in the same place; showInputCtrls shows exactly one of them, and
    // isWaiting reads the chain's state from the cancel button's visibility.
    m_btnLogin = makeButton(this, QRect(138, 286, 196, 30), kSkinButton, kSkinButtonHover, kSkinButtonHover);
    m_btnLogin->setText(QStringLiteral("登 陆"));
    m_btnLogin->setTextCol(Qt::white);
    m_btnCancel = makeButton(this, QRect(138, 286, 196, 30), kSkinButton, kSkinButtonHover, kSkinButtonHover);
    m_btnCancel->setText(QStringLiteral("取 消"));
    m_btnSafe =
        makeButton(this, QRect(8, 300, 24, 24), QStringLiteral("Skins/btn/safe_normal.png"),
                   QStringLiteral("Skins/btn/safe_move.png"), QStringLiteral("Skins/btn/safe_normal.png"));
    m_btnQQ = makeButton(this, QRect(404, 300, 24, 24), QStringLiteral("Skins/btn/qq_login_normal.png"),
                         QStringLiteral("Skins/btn/qq_login_move.png"),
                         QStringLiteral("Skins/btn/qq_login_move.png"));
    // QQ login is only reachable when the settings allow it.
    m_btnQQ->setEnabled(ClientSettings::instance()->isQQLogin());

    m_labelStatus = new QLabel(QStringLiteral("登陆中,请稍候..."), this);
    m_labelStatus->setGeometry(180, 220, 115, 30);
    m_labelStatus->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    m_comboUser = new QSkinComboBox(this);
    m_comboUser->setGeometry(135, 197, 196, 26);
    m_comboUser->setEditable(true);
    // eventFilter also sees this box's mouse releases and passes them on to the window.
    m_comboUser->installEventFilter(this);

    m_editPassword = new QLineEdit(this);
    m_editPassword->setGeometry(135, 225, 196, 26);
    m_editPassword->setEchoMode(QLineEdit::Password);

    m_checkRemember = new QCheckBox(QStringLiteral("记住密码"), this);
    m_checkRemember->setGeometry(136, 258, 68, 15);
    m_checkAutoLogin = new QCheckBox(QStringLiteral("自动登陆"), this);
    m_checkAutoLogin->setGeometry(240, 258, 68, 15);

    const QString site = SessionInfo::instance()->getSiteUrl();
    const QString reg = ClientSettings::instance()->getReg();
    m_labelReg = new QLabel(linkText(site, reg, QStringLiteral("注册帐号")), this);
    // At least the form's width; the whole text where the font needs more.
    m_labelReg->setGeometry(355, 202, std::max(48, m_labelReg->sizeHint().width()), 14);
    // The sign-up link is not followed directly: eventFilter opens the sign-up window on release
    // instead.
    m_labelReg->setOpenExternalLinks(false);
    m_labelReg->installEventFilter(this);
    m_labelForget = new QLabel(linkText(site, reg, QStringLiteral("忘记密码")), this);
    m_labelForget->setGeometry(355, 230, std::max(48, m_labelForget->sizeHint().width()), 14);
    // Opened by the client, which tells the user when no browser opens.
    m_labelForget->setOpenExternalLinks(false);
    connect(m_labelForget, &QLabel::linkActivated, this,
            [](const QString& link) { SessionInfo::openUrl(link); });
    m_labelForget->installEventFilter(this);

    // The buttons and the account list's delete and select signals are the only ways the user
    // drives the chain and the stored accounts.
    connect(m_btnSafe, &QPushButton::clicked, this, &LoginDialog::onBtnSafe);
    connect(m_btnQQ, &QPushButton::clicked, this, &LoginDialog::onBtnQQ);
    connect(m_btnLogin, &QPushButton::clicked, this, &LoginDialog::onBtnLogin);
    connect(m_btnCancel, &QPushButton::clicked, this, &LoginDialog::onBtnCancel);
    connect(m_comboUser, &QSkinComboBox::sig_del, this, &LoginDialog::onComboBoxDel);
    connect(m_comboUser, &QSkinComboBox::sig_item_clicked, this, &LoginDialog::onComboBoxItemClicked);

    // The request service's own limits for a silent forum: a connect of 10 s and 30 s without a
    // byte. Counted from the step's request, so a service still busy with an earlier request to
    // a forum that went silent does not make the user wait longer.
    m_stepTimer = new QTimer(this);
    // One shot per step; request() restarts it, so each step gets the full time (kStepTimeoutMs,
    // 40000 ms, unless a test shortens it).
    m_stepTimer->setSingleShot(true);
    // Dropping comes first because onForumSilent shows a modal box whose event loop could
    // otherwise deliver a late reply into the chain.
    connect(m_stepTimer, &QTimer::timeout, this, [this] {
        dropChain(); // a reply after this is too late
        onForumSilent();
    });

    // The window opens in the input state, so isWaiting is false until a chain starts.
    showInputCtrls(true);
    m_btnLogin->setFocus();
}

// Deregisters the dialog itself too, since it is also an IWebNotifyDialog.
LoginDialog::~LoginDialog() {
    dropChain();
    WebServices::instance()->removeNotify(this);
}

// Adds every stored account to the list, then picks the last-used account, or else the first.
void LoginDialog::initUserList() {
    const QList<StUserLocalData> users = m_accounts.getUsers();
    for (const StUserLocalData& user : users)
        m_comboUser->addSkinItem(user.userName, m_accounts.getUserHeadPath(user.userName),
                                 QStringLiteral("Skins/icon/del.png"));
    StUserLocalData last;
    m_accounts.getLastUser(last);
    // With no recorded last user, the first stored account fills the form.
    if (last.userName.isEmpty() && !users.isEmpty())
        last = users.front();
    if (last.userName.isEmpty())
        return;
    setUserCtrl(last);
    // Automatic login needs both the account's own flag and the host's permission from
    // setAutoLogin.
    if (last.autoLogin && m_autoLogin)
        onBtnLogin();
}

// Besides the form fields, stores the security question and answer in the session, where
// web_resp_login reads them back when saving the account.
void LoginDialog::setUserCtrl(StUserLocalData& account) {
    m_labelHead->setPixmap(QPixmap(m_accounts.getUserHeadPath(account.userName)));
    m_comboUser->setEditText(account.userName);
    m_editPassword->setText(account.password);
    m_checkRemember->setChecked(account.rememberPw);
    m_checkAutoLogin->setChecked(account.autoLogin);
    SessionInfo::instance()->setQuestion(account.questionId, account.answer);
}

// Loads the clicked account's stored fields into the form.
void LoginDialog::onComboBoxItemClicked(QString name) {
    StUserLocalData account;
    m_accounts.findUser(account, name);
    setUserCtrl(account);
}

// Entry 0 is never deleted; otherwise the list entry and the stored account are removed together
// after the user confirms.
void LoginDialog::onComboBoxDel(int id, QString name) {
    if (id == 0)
        return;
    if (!QSkinMessageBox::showModal(QStringLiteral("是否删除该用户信息?"), eMessageBoxQuestion))
        return;
    m_comboUser->hidePopup();
    m_comboUser->delItem(id);
    m_accounts.removeUser(name);
}

// isVisibleTo answers even while the dialog itself is hidden, for example in the tray.
bool LoginDialog::isWaiting() const {
    return m_btnCancel->isVisibleTo(this);
}

// Input state: form fields and links shown, cancel button and status hidden; the waiting state is
// the reverse.
void LoginDialog::showInputCtrls(bool input) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_comboUser, m_editPassword, m_btnLogin, m_labelReg,
                                                      m_labelForget, m_checkRemember, m_checkAutoLogin})
        w->setVisible(input);
    m_btnCancel->setVisible(!input);
    m_labelStatus->setVisible(!input);
}

void LoginDialog::keyPressEvent(QKeyEvent* event) {
    // Return starts the chain, unless one runs already; nothing else is the dialog's.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!isWaiting())
            onBtnLogin();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Clearing the QQ flag makes web_resp_login treat the result as a password login and save the
// account.
void LoginDialog::onBtnLogin() {
    SessionInfo::instance()->setQQLogin(false);
    startWebLogin();
}

// Any earlier run is dropped first, so its replies cannot enter the new run.
void LoginDialog::startWebLogin() {
    dropChain();
    m_chain = std::make_unique<LoginChainRequester>(this);
    showInputCtrls(false);
    m_labelStatus->setText(QStringLiteral("正在连接服务器......"));
    request(QStringLiteral("check_file"), eWebTypeCheckFile, true);
}

// Without a live chain nothing is sent and no timer starts, so a step reached after a drop does
// nothing.
void LoginDialog::request(const QString& text, EnWebType type, bool useBase) {
    if (!m_chain)
        return;
    WebServices::instance()->request(text, m_chain.get(), type, useBase);
    m_stepTimer->start(m_stepTimeoutMs);
}

void LoginDialog::onForumSilent() {
    QSkinMessageBox::showModal(QStringLiteral("论坛服务器没有响应,请检查网络后重新登陆!"), eMessageBoxNotice);
    onBtnCancel();
}

// The timer is stopped even when no chain exists, because onForumSilent and onBtnCancel may both
// call this for one run.
void LoginDialog::dropChain() {
    m_stepTimer->stop();
    if (!m_chain)
        return;
    WebServices::instance()->removeNotify(m_chain.get());
    // It may be the requester whose reply is being handled right now (a new run started from
    // inside that reply): it goes once that delivery has returned.
    LoginChainRequester* old = m_chain.release();
    // The zero timer has no context object, so the delete still runs after the dialog is gone.
    QTimer::singleShot(0, [old] { delete old; });
}

// NetService, initialised in the update step, is stopped as well.
void LoginDialog::onBtnCancel() {
    // Only this chain's requests are dropped; other windows' requests go on.
    dropChain();
    NetService::inst()->stop();
    showInputCtrls(true);
}

// Only the four login step types belong to this window, and the range test relies on their order
// in EnWebType. Replies of any other type leave the timer running.
void LoginDialog::web_data_resp(QString text, EnWebType type) {
    if (type < eWebTypeCheckFile || type > eWebTypeLogin)
        return;
    m_stepTimer->stop();
    // No reply at all: the forum went away after the file check found it.
    if (text.isEmpty() && type != eWebTypeCheckFile) {
        onForumSilent();
        return;
    }
    OmbreyEx xml;
    xml.setXml(text);
    switch (type) {
    case eWebTypeCheckFile:
        // The plug-in check passes only on exactly 1, while the install check below accepts any
        // nonzero value.
        if (xml.getInt("CheckFile", "Ok") == 1) {
            request(QStringLiteral("get_info&type=ckeck_install"), eWebTypeCheckInstall, true);
        } else {
            QSkinMessageBox::showModal(
                QStringLiteral("连接插件失败!请检查插件是否已正确启用,或网站地址是否填写正确"),
                eMessageBoxNotice);
            onBtnCancel();
        }
        break;
    case eWebTypeCheckInstall:
        if (xml.getInt("Install", "Check") != 0) {
            m_labelStatus->setText(QStringLiteral("正在获取版本号..."));
            request(QStringLiteral("get_info&type=update_config"), eWebTypeUpdateConfig, true);
        } else {
            QSkinMessageBox::showModal(
                QStringLiteral("后台数据表不完整!需要卸载后台插件重新安装(建议使用另一个浏览器操作"),
                eMessageBoxNotice);
            onBtnCancel();
        }
        break;
    case eWebTypeUpdateConfig:
        web_resp_update_config(xml);
        break;
    case eWebTypeLogin:
        web_resp_login(xml);
        break;
    default:
        break;
    }
}

// Sets up the chat and file connections, then tests the version, then sends the login.
void LoginDialog::web_resp_update_config(OmbreyEx& xml) {
    const bool selfUpdate = xml.getInt("Update", "is_update_seft") != 0;
    const QString remoteVersion = xml.getText("Update", "cur_version");
    const QString selfUpdateUrl = xml.getText("Update", "soft_updateurl_self_url");
    QString address = xml.getText("Update", "server_ip");
    ClientSettings* settings = ClientSettings::instance();
    // A forum that gives no address leaves the configured chat server in use.
    if (address.isEmpty())
        address = settings->getChatServer();

    // All the services get the same host in the system code page; chat uses the chat port, while
    // sending and receiving files use the file port.
    const QByteArray host = toAnsi(address);
    const int chatPort = static_cast<int>(settings->getChatPort());
    const int filePort = static_cast<int>(settings->getFilePort());
    NetService::inst()->init(host.constData(), chatPort);
    NetFileSend::inst()->init(host.constData(), filePort);
    NetFileRecv::inst()->init(host.constData(), filePort);
    NetServiceG::inst()->init(NetService::inst());
    NetFileSendG::inst()->init(NetFileSend::inst());

    // Versions are compared as integers, and only a strictly newer remote version leads to an
    // offer; an equal one goes on to login.
    const int remote = Tessaly::str_verison_to_int(toAnsi(remoteVersion).constData());
    const int local = Tessaly::str_verison_to_int(toAnsi(settings->getSoftVersion()).constData());
    if (remote > local && offerUpdate(remoteVersion, selfUpdate, selfUpdateUrl))
        return;

    SessionInfo* session = SessionInfo::instance();
    // Credentials go into the session before the plug-in login URL is built; useBase is false for
    // this step.
    session->setLoginInfo(m_comboUser->currentText(), m_editPassword->text());
    m_labelStatus->setText(QStringLiteral("登陆中......"));
    request(session->getPluginUrl(QStringLiteral("login")), eWebTypeLogin, false);
}

// OfferedThisRun and DidNotTake let the login go on, the latter after telling the user; only Offer
// ends the chain.
bool LoginDialog::offerUpdate(const QString& version, bool selfUpdate, const QString& selfUpdateUrl) {
    switch (UpdateOffer::take(version)) {
    case UpdateOffer::OfferedThisRun:
        return false;
    case UpdateOffer::DidNotTake:
        QSkinMessageBox::showModal(UpdateOffer::didNotTakeText(version), eMessageBoxNotice);
        return false;
    case UpdateOffer::Offer:
        break;
    }
    dropChain(); // the chain ends here; the login is not sent
    if (selfUpdate) {
        QSkinMessageBox::showModal(QStringLiteral("抱歉!软件版本错误,点击\"确定\"下载最新版本软件."),
                                   eMessageBoxNotice);
        SessionInfo::instance()->openForwardUrl(selfUpdateUrl);
        onCloseWin();
    } else {
        // The update window has no parent and is not deleted here.
        auto* update = new UpdateDialog(nullptr);
        update->show();
        update->start();
    }
    return true;
}

// Uid, name and group are written to the session before the result is checked, so a failed login
// overwrites them too.
void LoginDialog::web_resp_login(OmbreyEx& xml) {
    SessionInfo* session = SessionInfo::instance();
    const int result = xml.getInt("Member", "Login");
    session->setUid(xml.getInt("Member", "Uid"));
    session->setUsername(xml.getText("Member", "Username"));
    session->setGroupId(xml.getInt("Member", "Groupid"));

    // Result codes: 1 success, 0 refused (QQ account not bound, security question, or wrong
    // password), 2 group not allowed, anything else a generic failure.
    if (result == 1) {
        dropChain();
        // The chat login's credential; a forum that gives none leaves it empty.
        session->setChatTicket(xml.getText("Member", "Ticket"));
        // QQ logins are never saved as local accounts.
        if (!session->isQQLogin()) {
            StUserLocalData account;
            account.userName = session->getUsername();
            account.password = m_editPassword->text();
            account.questionId = session->getQuestionId();
            account.answer = session->getAnswer();
            account.rememberPw = m_checkRemember->isChecked();
            account.autoLogin = m_checkAutoLogin->isChecked();
            bool saved = true;
            // With remember unchecked nothing is written, and saved stays true, so no warning
            // appears.
            if (account.rememberPw) {
                // Both are written even when the first fails: the last login alone still fills
                // the window next time.
                saved = m_accounts.saveUser(account);
                saved = m_accounts.saveLastUser(account) && saved;
            }
            if (!saved)
                QSkinMessageBox::showModal(kAccountNotSaved, eMessageBoxNotice);
        }
        const QString name = session->getUsername();
        // Enters the logged-in user as an online buddy under its own uid and name.
        BuddyInfoManage::inst()->addBuddy(static_cast<unsigned>(session->getUid()),
                                          reinterpret_cast<const WCHAR*>(name.utf16()), 0, u"", u"",
                                          eOnlineStateOnline, u"", u"", u"");
        // The only success path; the controller takes over from this signal.
        emit sig_web_login_success();
        return;
    }
    if (result == 0 && session->isQQLogin()) {
        if (QSkinMessageBox::showModal(
                QStringLiteral("登陆失败!你可能还没有绑定论坛帐号,点击\"是\"进入完善帐号信息"),
                eMessageBoxQuestion)) {
            // Opens the forum's connect page and puts the window back into input.
            SessionInfo::openUrl(session->getSiteUrl() + QStringLiteral("/member.php?mod=connect"));
            onBtnCancel();
        }
        return;
    }
    if (result == 0) {
        // A required security question opens a modal SafeDialog; on accept the chain restarts from
        // inside this reply, which dropChain's deferred delete allows for.
        if (xml.getInt("Member", "Secques") != 0) {
            auto* safe = new SafeDialog(nullptr);
            if (safe->exec() == QDialog::Accepted)
                onBtnLogin();
            else
                onBtnCancel();
        } else {
            QSkinMessageBox::showModal(QStringLiteral("密码或帐号错误,请重新输入!"), eMessageBoxNotice);
            onBtnCancel();
        }
        return;
    }
    // Group not allowed, or an unknown code: the user is told and the window takes input again.
    if (result == 2)
        QSkinMessageBox::showModal(QStringLiteral("抱歉,您所在用户组不能使用客户端!"), eMessageBoxNotice);
    else
        QSkinMessageBox::showModal(QStringLiteral("登陆失败!"), eMessageBoxNotice);
    onBtnCancel();
}

// Non-modal, without a parent, and not deleted here.
void LoginDialog::onBtnSafe() {
    (new SafeDialog(nullptr))->show();
}

// Marks the session as a QQ login and resets the pair count for this attempt. The window is
// created once, and both its close signal and its destruction clear the pointer. The queued
// connection runs onQQLoginSuccesss only after the QQ window's navigation handler has returned.
void LoginDialog::onBtnQQ() {
    SessionInfo::instance()->setQQLogin(true);
    g_qqLoginSuccessCount = 0; // each attempt counts its own pair
    if (!m_qqLoginDlg) {
        m_qqLoginDlg = new QQLoginDialog(nullptr);
        connect(m_qqLoginDlg, &QQLoginDialog::sig_qqlogin_success, this, &LoginDialog::onQQLoginSuccesss,
                Qt::QueuedConnection);
        connect(m_qqLoginDlg, &BaseWindow::sig_close, this, &LoginDialog::onQQLoginDlgClose);
        connect(m_qqLoginDlg, &QObject::destroyed, this, &LoginDialog::onQQLoginDlgClose);
    }
    m_qqLoginDlg->loadLoginPage();
    m_qqLoginDlg->show();
}

// First signal: show the waiting state and bring this window forward. Second signal: reset the
// count, close the QQ window and start the chain. The QQ flag stays set, so web_resp_login handles
// the result as a QQ login.
void LoginDialog::onQQLoginSuccesss() {
    if (g_qqLoginSuccessCount == 0) {
        showInputCtrls(false);
        g_qqLoginSuccessCount = 1;
        activateWindow();
        return;
    }
    g_qqLoginSuccessCount = 0;
    if (m_qqLoginDlg) {
        // The pointer is cleared before close, so the close signals find it already null.
        QQLoginDialog* dialog = m_qqLoginDlg;
        m_qqLoginDlg = nullptr;
        dialog->close();
    }
    startWebLogin();
}

void LoginDialog::onQQLoginDlgClose() {
    m_qqLoginDlg = nullptr;
}

// Watches the account box and both links; only mouse releases are handled, and the event is never
// consumed, so the control still gets it.
bool LoginDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this || event->type() != QEvent::MouseButtonRelease)
        return false;
    // A press that a link lets through reaches the frameless mover as the window's, while the
    // link keeps the release: handed on, it ends the drag that the mover would otherwise go on
    // with at the next move of the pointer.
    const auto* release = static_cast<QMouseEvent*>(event);
    auto* control = static_cast<QWidget*>(watched);
    // The position is mapped into the dialog's coordinates, so the mover sees the release as if it
    // had happened on the window.
    QMouseEvent asTheWindows(QEvent::MouseButtonRelease, control->mapTo(this, release->pos()),
                             release->windowPos(), release->screenPos(), release->button(),
                             release->buttons(), release->modifiers());
    QCoreApplication::sendEvent(this, &asTheWindows);
    // Any button's release on the sign-up link opens a new sign-up window each time.
    if (watched == m_labelReg) {
        auto* signUp = new QSkinWebViewDialog(nullptr);
        signUp->resize(340, 295);
        signUp->setWindowTitle(QStringLiteral("注册新用户"));
        signUp->setUrl(SessionInfo::instance()->getSiteUrl() +
                       QStringLiteral("/plugin.php?id=quol:register&action=index"));
        signUp->show();
    }
    return false;
}

// Drops the chain and deregisters the dialog before telling the controller; tools mode gets its
// own close signal.
void LoginDialog::closeEvent(QCloseEvent* event) {
    dropChain();
    WebServices::instance()->removeNotify(this);
    if (SessionInfo::instance()->isToolsMode())
        emit sig_close_login();
    else
        emit sig_close();
    BaseWindow::closeEvent(event);
}

// Hides to the tray when one exists, matching the constructor's tool-window choice; otherwise
// minimises to the task bar.
void LoginDialog::onMinWin() {
    if (TrayIconManager::hasTray())
        hide();
    else
        showMinimized();
}
