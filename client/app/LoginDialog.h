#pragma once
// The login window: the saved accounts, name and password, and the forum login chain (plug-in
// check, install check, update configuration with the chat server's address, version test,
// login), with the security question and QQ roads and the sign-up window. It tells the
// controller only by signals. Each run of the chain has its own requester: a cancelled chain's
// replies, however late, are dropped. A step whose reply does not come within the request's
// own time-out, or comes empty (the forum gone), ends the chain with a message.
#include "core/AccountStore.h"
#include "core/WebTypes.h"
#include "vantor/BaseWindow.h"

#include <memory>

class OmbreyEx;
class QCheckBox;
class QLabel;
class QLineEdit;
class QQLoginDialog;
class QSkinButton;
class QSkinComboBox;
class QTimer;
class LoginChainRequester;

class LoginDialog : public BaseWindow, public IWebNotifyDialog {
    Q_OBJECT
public:
    explicit LoginDialog(QWidget* parent = nullptr);
    ~LoginDialog() override;

    void setAutoLogin(bool allowed) { m_autoLogin = allowed; }
    void initUserList();

    void web_data_resp(QString text, EnWebType type) override;

    // For tests and the screenshots: the controls.
    QSkinComboBox* accountBox() const { return m_comboUser; }
    QLineEdit* passwordEdit() const { return m_editPassword; }
    QCheckBox* rememberBox() const { return m_checkRemember; }
    QCheckBox* autoLoginBox() const { return m_checkAutoLogin; }
    QSkinButton* loginButton() const { return m_btnLogin; }
    QSkinButton* cancelButton() const { return m_btnCancel; }
    QSkinButton* qqButton() const { return m_btnQQ; }
    QLabel* statusLabel() const { return m_labelStatus; }
    QLabel* signUpLink() const { return m_labelReg; }
    QQLoginDialog* qqLoginDialog() const { return m_qqLoginDlg; }
    // True from the start of a chain until it ends in the input state.
    bool isWaiting() const;
    // How long one step waits for its reply (kStepTimeoutMs); tests shorten it.
    void setStepTimeout(int ms) { m_stepTimeoutMs = ms; }
    static constexpr int kStepTimeoutMs = 40000;

signals:
    void sig_close_login();
    void sig_close();
    void sig_web_login_success();

public slots:
    void onQQLoginSuccesss();
    void onBtnSafe();
    void onBtnQQ();
    void onBtnLogin();
    void onBtnCancel();
    void onComboBoxItemClicked(QString name);
    void onQQLoginDlgClose();
    void onComboBoxDel(int id, QString name);
    void web_resp_update_config(OmbreyEx& xml);
    void web_resp_login(OmbreyEx& xml);
    void setUserCtrl(StUserLocalData& account);
    void onMinWin() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void startWebLogin();
    // The forum names a newer version: true when the update is offered and the chain ends,
    // false when the login goes on (offered before in this run, or installed without effect).
    bool offerUpdate(const QString& version, bool selfUpdate, const QString& selfUpdateUrl);
    void showInputCtrls(bool input);
    // Ends the running chain: its requester goes, so nothing it asked for arrives any more.
    void dropChain();
    void request(const QString& text, EnWebType type, bool useBase);
    // The forum gave no answer to a step: the user is told, and the window takes input again.
    void onForumSilent();

    AccountStore m_accounts;
    QQLoginDialog* m_qqLoginDlg = nullptr;
    bool m_autoLogin = false;
    std::unique_ptr<LoginChainRequester> m_chain;
    QTimer* m_stepTimer = nullptr;
    int m_stepTimeoutMs = kStepTimeoutMs;

    QLabel* m_labelHead = nullptr;
    QSkinButton* m_btnLogin = nullptr;
    QSkinButton* m_btnCancel = nullptr;
    QSkinButton* m_btnSafe = nullptr;
    QSkinButton* m_btnQQ = nullptr;
    QLabel* m_labelStatus = nullptr;
    QSkinComboBox* m_comboUser = nullptr;
    QLineEdit* m_editPassword = nullptr;
    QCheckBox* m_checkRemember = nullptr;
    QCheckBox* m_checkAutoLogin = nullptr;
    QLabel* m_labelReg = nullptr;
    QLabel* m_labelForget = nullptr;
};
