/*
 * Polls the forum on a timer for new threads, posts, doings, prompts and notices, and turns each
 * new item into a page of the pop-up or into the notice window, both slid up from the bottom of
 * the screen. init must run before startListen, because it creates the timer and opens an INI file
 * under the documents folder. That file remembers the last id seen of each kind, so a restart does
 * not pop the same item again. Only one poll is outstanding at a time, and its reply can change
 * the poll interval and the self filter. One instance is made on first use and deleted by destroy.
 */
#include "forum/PopBoxManage.h"

#include "core/OmbreyEx.h"
#include "core/SessionInfo.h"
#include "core/WebServices.h"
#include "forum/PopBoxDialog.h"
#include "forum/QSkinWebViewDialog.h"
#include "vantor/WindowPlacement.h"

#include <QDir>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace {

PopBoxManage* g_poller = nullptr;

// A server interval below 15 seconds is ignored and the current one kept.
constexpr int MinServerInterval = 15;
// An interval above an hour is the forum's mistake, not a wish for silence: it is cut there.
constexpr int MaxInterval = 3600;
constexpr int SlideMs = 300;
constexpr int MinNounceSide = 100;

} // namespace

// After destroy the pointer is null again, so a later call makes a fresh instance.
PopBoxManage* PopBoxManage::instance() {
    if (!g_poller)
        g_poller = new PopBoxManage;
    return g_poller;
}

void PopBoxManage::destroy() {
    delete g_poller;
    g_poller = nullptr;
}

PopBoxManage::PopBoxManage() = default;

PopBoxManage::~PopBoxManage() {
    stopListen();
    closePops();
    delete m_state;
}

void PopBoxManage::closePops() {
    if (m_popDlg)
        m_popDlg->close();
    if (m_nounceDlg)
        m_nounceDlg->close();
}

QString PopBoxManage::stateFile() const {
    return SessionInfo::getDocumentsPath() + QStringLiteral("/Sorvan/IM/popbox/data.ini");
}

void PopBoxManage::init() {
    // init may run more than once: the old settings object is replaced, while the timer is created
    // only the first time.
    delete m_state;
    QDir().mkpath(SessionInfo::getDocumentsPath() + QStringLiteral("/Sorvan/IM/popbox"));
    m_state = new QSettings(stateFile(), QSettings::IniFormat);
    m_state->setIniCodec("GB2312");
    // A missing key reads as 0, which remember treats as nothing seen yet.
    m_pid = static_cast<int>(m_state->value("Data/Pid", 0).toUInt());
    m_nounceCode = static_cast<int>(m_state->value("Data/NounceCode", 0).toUInt());
    m_tid = static_cast<int>(m_state->value("Data/Tid", 0).toUInt());
    m_doid = static_cast<int>(m_state->value("Data/Doid", 0).toUInt());
    setKinds(true, true, true, true);
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &PopBoxManage::onTimerListen);
    }
}

void PopBoxManage::setListenInterval(int seconds) {
    // Bounded to 1..3600 seconds, so seconds * 1000 stays within the timer's int milliseconds
    // (3600 gives 3600000).
    m_listenInterval = std::clamp(seconds, 1, MaxInterval);
}

void PopBoxManage::startListen() {
    if (!m_timer)
        return;
    m_listening = true;
    // Cleared so that the first tick polls even if a reply from an earlier session never came.
    m_pollOutstanding = false;
    m_timer->start(m_listenInterval * 1000);
}

void PopBoxManage::stopListen() {
    if (m_timer)
        m_timer->stop();
    m_listening = false;
    m_pollOutstanding = false;
    // Replies still out belong to the session that ends here.
    WebServices::instance()->removeNotify(this);
}

PopBoxDialog* PopBoxManage::popDialog() const {
    return m_popDlg;
}

QSkinWebViewDialog* PopBoxManage::nounceDialog() const {
    return m_nounceDlg;
}

int PopBoxManage::timerIntervalMs() const {
    return m_timer && m_timer->isActive() ? m_timer->interval() : 0;
}

void PopBoxManage::setKinds(bool thread, bool post, bool doing, bool prompt) {
    m_showThread = thread;
    m_showPost = post;
    m_showDoing = doing;
    m_showPrompt = prompt;
}

void PopBoxManage::setShowSelf(bool show) {
    m_showSelf = show;
}

void PopBoxManage::setPopEnable(bool enable) {
    m_popEnabled = enable;
}

QString PopBoxManage::buildListenRequest() const {
    return QStringLiteral("get_server_new_data&tid=%1&pid=%2&doid=%3&docid=%4")
        .arg(m_tid)
        .arg(m_pid)
        .arg(m_doid)
        .arg(m_docid);
}

void PopBoxManage::onTimerListen() {
    // A slow forum would otherwise collect one request per tick in the service's queue.
    if (!m_listening || m_pollOutstanding)
        return;
    m_pollOutstanding = true;
    WebServices::instance()->request(SessionInfo::instance()->getPluginUrl(buildListenRequest()), this,
                                     eWebTypeNewData, false);
}

void PopBoxManage::web_data_resp(QString reply, EnWebType type) {
    if (type != eWebTypeNewData)
        return;
    // Cleared for any reply of this type, including one that is then dropped because listening
    // stopped.
    m_pollOutstanding = false;
    if (!m_listening)
        return;
    OmbreyEx xml;
    xml.setXml(reply);
    // A failed fetch or an error page says nothing about the counters.
    if (!xml.getRootElement())
        return;

    const int updatetime = xml.getInt("ServerConfig", "updatetime");
    const int noshowSelf = xml.getInt("ServerConfig", "noshow_self");
    const int popboxTime = xml.getInt("ServerConfig", "popbox_time");
    // Taken from the floor on; the milliseconds are counted from the bounded seconds, so no
    // reply can make the timer's interval overflow.
    if (updatetime >= MinServerInterval && std::min(updatetime, MaxInterval) != m_listenInterval) {
        m_listenInterval = std::min(updatetime, MaxInterval);
        m_timer->stop();
        m_timer->start(m_listenInterval * 1000);
    }

    const int prompts = xml.getInt("NewPrompt", "num");
    emit sig_new_pm(xml.getInt("NewPm", "num"), prompts);

    const int nounceCode = xml.getInt("Nounce", "code");
    const int nounceWidth = xml.getInt("Nounce", "DlgWidth");
    const int nounceHeight = xml.getInt("Nounce", "DlgHeight");
    const QString nounceTitle = xml.getText("Nounce", "DlgTitle");
    const int threadTid = xml.getInt("NewThread", "tid");
    const int threadAuthor = xml.getInt("NewThread", "authorid");
    const int doid = xml.getInt("NewDoing", "doid");
    const int doingUid = xml.getInt("NewDoing", "uid");
    const int docid = xml.getInt("NewDoc", "docid");
    const int postTid = xml.getInt("NewPost", "tid");
    const int postPid = xml.getInt("NewPost", "pid");
    const int postAuthor = xml.getInt("NewPost", "authorid");

    // The first flag means a new thread or post, the second a new doing or doc.
    emit sig_listen_update(threadTid != 0 || postPid != 0, doid != 0 || docid != 0);
    // A receiver of the signals may have ended the session.
    if (!m_listening)
        return;

    m_popboxTime = popboxTime;
    // On every reply this overrides setShowSelf: noshow_self 0 lets the user's own items pop.
    m_showSelf = noshowSelf == 0;

    // While pop-ups are off, ids are not remembered, so an item the forum still reports pops once
    // they are back on. Notices are shown either way.
    if (m_popEnabled) {
        popPrompt(prompts);
        popThread(threadTid, threadAuthor);
        popPost(postTid, postPid, postAuthor);
        popDoing(doid, doingUid);
    }
    showNounce(nounceCode, nounceWidth, nounceHeight, nounceTitle);
    if (docid != 0)
        m_docid = docid;
}

void PopBoxManage::save(const char* key, int value) {
    if (!m_state)
        return;
    m_state->setValue(QStringLiteral("Data/%1").arg(QLatin1String(key)), value);
    m_state->sync();
}

// Returns whether to pop. It is false for 0 or the id seen last; otherwise the id is stored and
// saved at once. An own item filtered out here is still recorded, so it never pops later.
bool PopBoxManage::remember(int id, int& last, const char* key, int author) {
    if (id == 0 || id == last)
        return false;
    last = id;
    save(key, id);
    return m_showSelf || author != SessionInfo::instance()->getUid();
}

// The pop-up is made on first need and reused. Its close signal drops the pointer, so the next
// item makes a new one.
void PopBoxManage::addPopPage(int sid, int type, int pid) {
    if (!m_popDlg) {
        m_popDlg = new PopBoxDialog;
        connect(m_popDlg, &PopBoxDialog::sig_close, this, &PopBoxManage::onPopDlgClose);
    }
    m_popDlg->addPage(sid, type, pid);
    slideIn(m_popDlg);
    // The notice sound ("sound/tip.wav") is switched off in this client.
}

void PopBoxManage::popThread(int tid, int authorid) {
    if (m_showThread && remember(tid, m_tid, "Tid", authorid))
        addPopPage(tid, ePopPageThread, 0);
}

void PopBoxManage::popPost(int tid, int pid, int authorid) {
    if (m_showPost && remember(pid, m_pid, "Pid", authorid))
        addPopPage(tid, ePopPagePost, pid);
}

void PopBoxManage::popDoing(int doid, int uid) {
    if (m_showDoing && remember(doid, m_doid, "Doid", uid))
        addPopPage(doid, ePopPageDoing, 0);
}

void PopBoxManage::popPrompt(int num) {
    // Only one prompt page is queued while a pop-up is open, and a count below 1 adds none.
    if (!m_showPrompt || num < 1 || (m_popDlg && m_popDlg->hasPromptPage()))
        return;
    addPopPage(SessionInfo::instance()->getUid(), ePopPagePrompt, 0);
}

void PopBoxManage::showNounce(int code, int width, int height, const QString& title) {
    // Each code is saved before visibility is checked, so a notice that arrives while another is
    // on screen is recorded but never shown.
    if (code == 0 || code == m_nounceCode)
        return;
    m_nounceCode = code;
    save("NounceCode", code);
    if (m_nounceDlg && m_nounceDlg->isVisible())
        return;
    if (!m_nounceDlg) {
        m_nounceDlg = new QSkinWebViewDialog;
        connect(m_nounceDlg, &QSkinWebViewDialog::sig_close, this, &PopBoxManage::onNounceDlgClose);
    }
    m_nounceDlg->setWindowTitle(title);
    m_nounceDlg->setUrl(QStringLiteral("%1/plugin.php?id=quol:pop_box&type=%2&sid=%3")
                            .arg(SessionInfo::instance()->getSiteUrl())
                            .arg(ePopPageNounce)
                            .arg(code));
    // The size comes from the forum: keep the window on the screen.
    m_nounceDlg->resize(WindowPlacement::sizeInside(QSize(width, height), MinNounceSide));
    slideIn(m_nounceDlg);
}

void PopBoxManage::onPopDlgClose() {
    m_popDlg = nullptr;
}

void PopBoxManage::onNounceDlgClose() {
    m_nounceDlg = nullptr;
}

void PopBoxManage::slideIn(QWidget* window) {
    // A window already on screen is not moved, so a page added to an open pop-up only updates its
    // pager.
    if (window->isVisible())
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect full = screen->geometry();
    // Above the task bar; the pop-ups of further clients on this display beside it.
    const QPoint end = WindowPlacement::cornerPlace(window->size(), screen->availableGeometry(),
                                                    WindowPlacement::clientSlot());
    // Starts just below the screen's bottom edge at the final x and animates pos up to the corner.
    // The animation is parented to the window and deletes itself when it stops.
    const QPoint start(end.x(), full.bottom() + 1);
    window->move(start);
    window->show();
    auto* slide = new QPropertyAnimation(window, "pos", window);
    slide->setDuration(SlideMs);
    slide->setStartValue(start);
    slide->setEndValue(end);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}
