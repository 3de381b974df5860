/*
 * Sends a friendship change to the forum's plug-in URL and turns the XML answer into one call of
 * the caller's callback. A FriendshipRequest, which is a child of the owner, receives the answer
 * from WebServices. It deletes itself once answered, and its destructor unregisters it, so an
 * owner that goes first takes the pending request and its callback with it.
 */
#include "core/ForumFriendship.h"

#include "core/OmbreyEx.h"
#include "core/SessionInfo.h"
#include "core/WebServices.h"

#include <QObject>

#include <utility>

namespace {

// One question to the forum; a child of its owner, gone with it or once answered.
class FriendshipRequest : public QObject, public IWebNotifyDialog {
public:
    FriendshipRequest(QObject* owner, std::function<void(bool)> done)
        : QObject(owner), m_done(std::move(done)) {}
    ~FriendshipRequest() override { WebServices::instance()->removeNotify(this); }

    void web_data_resp(QString text, EnWebType) override {
        OmbreyEx xml;
        xml.setXml(text);
        const bool kept = xml.getInt("MakeFriend", "Ok") == 1;
        deleteLater();
        // std::exchange empties m_done before the call, so the callback runs at most once even if
        // an answer arrives again.
        if (auto done = std::exchange(m_done, nullptr))
            done(kept);
    }

private:
    std::function<void(bool)> m_done;
};

} // namespace

void askForumFriendship(QObject* owner, FriendshipChange change, int fid,
                        std::function<void(bool kept)> done) {
    const QString action = change == FriendshipChange::Make ? QStringLiteral("make_friend&do=add&fid=%1")
                                                            : QStringLiteral("make_friend&do=del&fid=%1");
    WebServices::instance()->request(SessionInfo::instance()->getPluginUrl(action.arg(fid)),
                                     new FriendshipRequest(owner, std::move(done)), eWebTypeMakeFriend,
                                     false);
}
