#pragma once
// The outside world of the panel body, for its tests and its benchmark: a generated site for
// the chat server and forum stand-ins, and a small stand-in of the controller that connects the
// process-wide chat channel, logs in, and hands packets on as the controller does (packets
// naming a dialog to NetNotifyManage, the others to the body).
#include "drossel/Drossel.h"
#include "sitedata/SiteData.h"
#include "win32/Windows.h"

#include "testing/TestSupport.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QQChildDialog;
class QWidget;

namespace panel_test {

constexpr int kOwnUid = 1;
constexpr int kFirstFriend = 1000;
// A member of the site who is nobody's friend.
constexpr int kStranger = 5000;
// The account that signs in; its secrets are made for the generated site only.
inline const char* const kOwnName = "张三";
inline const char* const kOwnPassword = "zhang123";

struct SiteShape {
    int friends = 20;
    int teams = 4;
    int groups = 3;
    int rooms = 2;
};

// Friends kFirstFriend.. spread over teams 1..teams (team 1 the default one), every third one
// with a QQ number and every fifth with a remark; groups owned by the user (odd ids) or by the
// first friend (even ids), each with the user as member; rooms after them.
sitedata::SiteData makeSite(const SiteShape& shape);

// The services the body uses, once per process: the image cache, the local database and the
// cache folder in `home` (a private Documents folder), the forum request and image services
// started.
void startServices(const std::string& home);
// The user's session on the forum at `site`.
void signIn(const QString& site);

// Runs the GUI thread's events until `done` holds or `ms` pass.
bool pump(const std::function<bool()>& done, int ms = testing_support::kHangDeadlineMs);
// Runs the events for `ms`.
void spin(int ms);

class Controller : public platform::MessageHandler {
public:
    Controller();
    ~Controller() override;

    void attach(QQChildDialog* body) { m_body = body; }
    void connectTo(int chatPort, int uid, const QString& name);
    void reconnect();
    void stop();
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Called with each packet's type after it was handed on.
    std::function<void(int)> afterPacket;
    std::vector<int> types;                // packets without requester, in arrival order
    std::vector<drossel::PackCmd> results; // type-0 packets
    int connects = 0;

private:
    QQChildDialog* m_body = nullptr;
    HWND m_window = nullptr;
    int m_uid = 0;
    QString m_name;
};

// A second member on the chat server, online while it lives; keeps what it receives.
class Member : public platform::MessageHandler {
public:
    Member(int chatPort, int uid, const std::u16string& name);
    ~Member() override;
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool loggedIn() const { return m_loggedIn; }
    std::vector<int> types;

private:
    NetService m_service;
    HWND m_window = nullptr;
    int m_uid;
    std::u16string m_name;
    bool m_loggedIn = false;
};

} // namespace panel_test
