#include "PanelWorld.h"

#include "core/ImgServices.h"
#include "core/LocalDataStore.h"
#include "core/SessionInfo.h"
#include "core/WebServices.h"
#include "panel/QQChildDialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTimer>

#include <cstdlib>

namespace panel_test {
namespace {
constexpr UINT kMsgData = 1025, kMsgConnect = 1026, kMsgDisconnect = 1027;
} // namespace

// Friend i gets uid kFirstFriend+i. With the default shape, friend 5 is uid 1005 in team 1+5%4=2,
// gets the remark 备注5 and an escaped-markup signature (odd i), has group 10, and gets no QQ number
// (5%3≠0). Ids are shared between groups and rooms, so with 3 groups the rooms get ids 4 and 5.
sitedata::SiteData makeSite(const SiteShape& shape) {
    sitedata::SiteData site;
    sitedata::User own;
    own.uid = kOwnUid;
    own.username = kOwnName;
    own.passwordHash = sitedata::hashSecret(kOwnPassword);
    own.groupId = 10;
    own.signature = "今天天气不错";
    site.users.push_back(own);
    QJsonObject qq;
    for (int t = 1; t <= shape.teams; ++t)
        site.teams.push_back(sitedata::Team{kOwnUid, t, t == 1 ? "我的好友" : "分组" + std::to_string(t)});
    for (int i = 0; i < shape.friends; ++i) {
        sitedata::User u;
        u.uid = kFirstFriend + i;
        u.username = "好友" + std::to_string(i);
        // Every seventh friend, starting with friend 0, is put in member group 1; all the others,
        // like the user, are in group 10.
        u.groupId = i % 7 == 0 ? 1 : 10;
        u.signature = i % 2 ? "签名 <b>" + std::to_string(i) + "</b>" : "";
        site.users.push_back(u);
        // The QQ numbers are not a user field; they go into the site's raw "qq" object, keyed by
        // uid as text.
        if (i % 3 == 0)
            qq.insert(QString::number(u.uid), QString::number(10000000 + i));
        // With no teams, every friend falls back to team 1 instead of dividing by zero.
        const int team = shape.teams > 0 ? 1 + i % shape.teams : 1;
        site.friends.push_back(
            sitedata::Friend{kOwnUid, u.uid, team, i % 5 == 0 ? "备注" + std::to_string(i) : std::string()});
        // The friendship is also written the other way, from the friend to the user, always in
        // team 1 and without a remark.
        site.friends.push_back(sitedata::Friend{u.uid, kOwnUid, 1, {}});
    }
    site.raw.insert("qq", qq);
    sitedata::User stranger;
    stranger.uid = kStranger;
    stranger.username = "路人";
    site.users.push_back(stranger);
    int id = 1;
    for (int g = 0; g < shape.groups; ++g, ++id) {
        // Groups with even g, and so odd ids, belong to the user. So do all groups when there are
        // no friends, because kFirstFriend would then name nobody.
        const int owner = (g % 2 == 0 || shape.friends == 0) ? kOwnUid : kFirstFriend;
        site.groups.push_back(sitedata::Group{
            id, 1, owner, "群" + std::to_string(id), "群介绍", "群公告", {kOwnUid, kFirstFriend}});
    }
    for (int r = 0; r < shape.rooms; ++r, ++id)
        site.groups.push_back(
            sitedata::Group{id, 2, kOwnUid, "聊天室" + std::to_string(id), "", "", {kOwnUid}});
    return site;
}

// The environment variables are set before the store is opened and the services are started, so
// everything started here sees the private Documents and cache folders under `home`.
void startServices(const std::string& home) {
    setenv("XDG_DOCUMENTS_DIR", home.c_str(), 1);
    // The pages that forward to credential addresses are written under the cache folder.
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    LocalDataStore::instance()->open(QString::fromStdString(home + "/data.ocx"));
    WebServices::instance()->setVCGet(true);
    WebServices::instance()->start();
    ImgServices::instance()->init();
    ImgServices::instance()->start();
}

void signIn(const QString& site) {
    SessionInfo* session = SessionInfo::instance();
    session->setSiteUrl(site);
    session->setLoginInfo(QString::fromUtf8(kOwnName), QString::fromUtf8(kOwnPassword));
    session->setQuestion(0, QString());
    session->setUid(kOwnUid);
    session->setDefaultJoinRoom(0);
    WebServices::instance()->setBaseUrl(site + "/plugin.php?id=quol:");
}

// The 10 ms timer makes sure WaitForMoreEvents wakes at least that often, so `done` and the
// deadline are checked again even when nothing else is posted. `done` is tested before the clock,
// so a condition that is already true returns true even after the deadline has passed.
bool pump(const std::function<bool()>& done, int ms) {
    QTimer tick;
    tick.start(10);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void spin(int ms) {
    QElapsedTimer clock;
    clock.start();
    // The condition becomes true once `ms` have passed; the extra second on the deadline only
    // keeps pump from giving up first.
    pump([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

// ---- controller stand-in ----

Controller::Controller() {
    // Messages sent to this window reach handleMessage; connectTo hands the same window to the
    // shared NetService.
    m_window = platform::registerWindow(this);
}

Controller::~Controller() {
    // The shared channel is stopped before its notification window is unregistered.
    stop();
    platform::unregisterWindow(m_window);
}

void Controller::connectTo(int chatPort, int uid, const QString& name) {
    m_uid = uid;
    m_name = name;
    // This sets up the process-wide NetService instance, the same one the body uses, so only one
    // Controller should be connected at a time.
    NetService::inst()->setNotify(m_window, kMsgData, kMsgConnect, kMsgDisconnect, 0);
    NetService::inst()->init("127.0.0.1", chatPort);
    NetService::inst()->start();
}

void Controller::reconnect() {
    NetService::inst()->stop();
    NetService::inst()->start();
}

void Controller::stop() {
    NetService::inst()->stop();
}

LRESULT Controller::handleMessage(UINT message, WPARAM wParam, LPARAM) {
    // Only a connect message with a nonzero wParam counts as a connection. The trees are cleared
    // before the login is sent, so the answer to this login fills empty trees instead of adding to
    // the old rows.
    if (message == kMsgConnect && wParam != 0) {
        ++connects;
        if (m_body)
            m_body->clearTrees();
        NetService::inst()->sendPackLogin(reinterpret_cast<const WCHAR*>(m_name.utf16()), "", m_uid, "");
    } else if (message == kMsgData) {
        auto* packet = reinterpret_cast<NetData*>(wParam);
        // The type is read before the packet is handed on, because afterPacket runs after the
        // packet may already be freed.
        const int type = packet->type;
        // Packets that name a requester are not recorded and not freed here; they go only to
        // NetNotifyManage.
        if (packet->requester() != 0) {
            NetNotifyManage::inst()->notify(packet);
            if (afterPacket)
                afterPacket(type);
            return 0;
        }
        types.push_back(packet->type);
        if (const auto* cmd = packet->type == drossel::ePackCmd ? packet->as<drossel::PackCmd>() : nullptr)
            results.push_back(*cmd);
        if (m_body)
            m_body->net_notify_resp(packet);
        NetService::inst()->deleteNetData(packet);
        if (afterPacket)
            afterPacket(type);
    }
    return 0;
}

// ---- another member ----

Member::Member(int chatPort, int uid, const std::u16string& name) : m_uid(uid), m_name(name) {
    // The member's own NetService starts connecting as soon as it is constructed, and it stays
    // connected until the destructor stops it.
    m_window = platform::registerWindow(this);
    m_service.setNotify(m_window, kMsgData, kMsgConnect, kMsgDisconnect, 0);
    m_service.init("127.0.0.1", chatPort);
    m_service.start();
}

Member::~Member() {
    m_service.stop();
    platform::unregisterWindow(m_window);
}

LRESULT Member::handleMessage(UINT message, WPARAM wParam, LPARAM) {
    if (message == kMsgConnect && wParam != 0) {
        m_service.sendPackLogin(m_name.c_str(), "", m_uid, "");
    } else if (message == kMsgData) {
        auto* packet = reinterpret_cast<NetData*>(wParam);
        types.push_back(packet->type);
        // Only a login answer with a nonzero result marks the member as logged in, and the flag is
        // never cleared again.
        if (packet->type == drossel::ePackLogin && packet->as<drossel::PackLogin>()->result != 0)
            m_loggedIn = true;
        // Every packet the member receives is freed once its type is recorded.
        m_service.deleteNetData(packet);
    }
    return 0;
}

} // namespace panel_test
