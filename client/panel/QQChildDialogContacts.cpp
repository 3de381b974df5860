// The contact lists of the panel body: after each accepted chat login, the forum's friend list,
// then the buddy teams and the friends' relations over the chat channel; groups and rooms
// arrive as records of their own.
#include "panel/QQChildDialog.h"

#include "core/ImgServices.h"
#include "core/OmbreyEx.h"
#include "core/PlatformQt.h"
#include "core/SessionInfo.h"
#include "core/WebServices.h"
#include "drossel/InfoManage.h"
#include "drossel/NetService.h"
#include "drossel/NetServiceG.h"
#include "drossel/protocol/Codec.h"
#include "panel/QSkinTreeFriend.h"
#include "vantor/QQTree.h"

#include <QFileInfo>
#include <QImageReader>
#include <QTimer>

using drossel::textOf;

namespace {
const QString kDefaultHead = QStringLiteral("Skins/DefBuddyHeadPic.png");
const QString kGroupHead = QStringLiteral("Skins/DefGroupHeadPic.jpg");

// Builds the QString from the view's pointer and length, so the text needs no terminating zero.
QString qstr(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<int>(text.size()));
}
} // namespace

// Packets after each login form a chain: an accepted login asks for the lists, the last team
// record asks for the relations, and relation records are queued for onTimerAddFriend. A null
// packet, or one whose payload as<> does not yield, changes nothing.
void QQChildDialog::net_notify_resp(NetData* packet) {
    if (!packet)
        return;
    switch (packet->type) {
    case drossel::ePackLogin:
        // Only an accepted login loads the lists.
        if (const auto* login = packet->as<drossel::PackLogin>(); login && login->result != 0)
            requestContactLists();
        break;
    case drossel::ePackTeam:
        if (const auto* team = packet->as<drossel::PackTeam>()) {
            m_friendTree->addTeam(team->teamId, qstr(textOf(team->name)), team->kind, true);
            // Team records carry their position: with count 3 the record with index 2 is the last.
            // Only then are the relations requested, so the teams are in the tree before any
            // relation is built.
            if (team->index + 1 == team->count)
                NetService::inst()->sendPackCmd(SessionInfo::instance()->getUid(), eCmdRelations, 0, this);
        }
        break;
    case drossel::ePackRelation:
        if (const auto* r = packet->as<drossel::PackRelation>()) {
            // A record that counts zero relations carries nothing and could never end a load, so
            // it is neither queued nor allowed to start the timer.
            if (r->count == 0)
                break;
            // A record with uid 0 stays in the queue so that, when it is the last one, it
            // still ends the load; it makes no row.
            m_relationQueue.push_back(Relation{r->teamId, r->friendUid, r->state, r->index, r->count,
                                               std::u16string(textOf(r->remark))});
            // The first record of a load (index 0) starts the timer at a 50 ms period. Later
            // records only join the queue, and a new load's first record restarts the period.
            if (r->index == 0)
                m_relationTimer->start(kRelationTickMs);
        }
        break;
    case drossel::ePackFriendRemoved:
        if (const auto* removed = packet->as<drossel::PackUid>()) {
            m_friendTree->delItem(removed->uid);
            BuddyInfoManage::inst()->delBuddy(removed->uid);
        }
        break;
    case drossel::ePackGroupInfo:
    case drossel::ePackRoomInfo:
    case drossel::ePackGroupRoomNew:
        // Group, room and new-group records share one layout; addGroupRecord files them by their
        // kind field.
        if (const auto* record = packet->as<drossel::PackGroupRoom>())
            addGroupRecord(*record);
        break;
    default:
        break;
    }
}

void QQChildDialog::requestContactLists() {
    SessionInfo* session = SessionInfo::instance();
    const int uid = session->getUid();
    // Only the forum's friend list is asked for here; the teams and relations follow from its
    // reply in loadFriendList. Groups and rooms are requested over the group service at the same
    // time.
    WebServices::instance()->request(QStringLiteral("get_info&type=friend_list&uid=%1").arg(uid), this,
                                     eWebTypeFriendList, true);
    requestGroupList();
    const QString name = session->getUsername();
    NetServiceG::inst()->sendGetRoomList(uid, session->getDefaultJoinRoom(), wide(name));
}

void QQChildDialog::requestGroupList() {
    NetServiceG::inst()->sendGetGroupList(SessionInfo::instance()->getUid());
}

void QQChildDialog::web_data_resp(QString text, EnWebType type) {
    // Other reply types reach this receiver too and are ignored.
    if (type != eWebTypeFriendList && type != eWebTypeMemberInfo)
        return;
    OmbreyEx xml;
    xml.setXml(text);
    if (type == eWebTypeFriendList)
        loadFriendList(xml);
    else
        onMemberInfo(xml);
}

// Fills the buddy table from the forum's list, with every friend offline and given the default
// head. It asks the chat server for each relation with a running index 0, 1, 2 in list order. The
// team request is sent even when the reply has no root or no rows, so an empty list still reaches
// the team step.
void QQChildDialog::loadFriendList(OmbreyEx& xml) {
    const int own = SessionInfo::instance()->getUid();
    int index = 0;
    if (const TiXmlElement* root = xml.getRootElement()) {
        for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const int uid = xml.getInt(e, "uid");
            const QString username = xml.getText(e, "username");
            const QString grouptitle = xml.getText(e, "grouptitle");
            const QString sightml = xml.getText(e, "sightml");
            const QString avatar = xml.getText(e, "avatar");
            const QString qq = xml.getText(e, "qq");
            BuddyInfoManage::inst()->addBuddy(uid, wide(username), xml.getInt(e, "groupid"), wide(grouptitle),
                                              wide(sightml), eOnlineStateOffline, wide(kDefaultHead),
                                              wide(avatar), wide(qq));
            NetServiceG::inst()->sendFriendRelation(own, uid, index, 0);
            ++index;
        }
    }
    NetService::inst()->sendPackCmd(own, eCmdBuddyTeams, 0, this);
}

bool QQChildDialog::isLoadingRelations() const {
    return m_relationTimer->isActive();
}

void QQChildDialog::onTimerAddFriend() {
    // Rows are built in slices of a few milliseconds, in arrival order, so that a long list
    // loads quickly without holding the event loop.
    QElapsedTimer slice;
    slice.start();
    while (!m_relationQueue.empty()) {
        const Relation relation = std::move(m_relationQueue.front());
        m_relationQueue.pop_front();
        if (relation.uid != 0)
            applyRelation(relation);
        // The last record by position ends the load: with count 5 it is the record with index 4,
        // whenever it arrives. The timer stops and the server is told the relations are applied.
        // Records still queued behind it stay in the queue for the next load.
        if (relation.index + 1 == relation.count) {
            m_relationTimer->stop();
            NetService::inst()->sendPackCmd(SessionInfo::instance()->getUid(), eCmdRelationsApplied, 0,
                                            nullptr);
            return;
        }
        // The stretch is checked only after a row is built, so each call builds at least one row,
        // even when that row takes longer than the stretch.
        if (slice.elapsed() >= m_relationSliceMs)
            return;
    }
}

// Turns one queued relation into a tree row from the buddy entry that loadFriendList or
// onAddFriend made. A uid with no entry still gets its remark stored but no row.
void QQChildDialog::applyRelation(const Relation& r) {
    BuddyInfoManage* buddies = BuddyInfoManage::inst();
    const QString remark = qstr(r.remark);
    buddies->setRemarkName(r.uid, wide(remark));
    BUDDY_INFO* info = buddies->getInfo(r.uid);
    if (!info)
        return;
    info->state = r.state;
    const QString head = ImgServices::instance()->getAvatarFile(r.uid);
    // Team ids below 1 go to team 1, so a relation with team 0, as onAddFriend builds it, lands in
    // the first team.
    const int team = r.teamId < 1 ? 1 : r.teamId;
    m_friendTree->addItem(r.uid, team, QString::fromStdU16String(info->username),
                          QString::fromStdU16String(info->sightml), head, !info->qq.empty());
    m_friendTree->setMarkName(r.uid, remark);
    // A record shows offline only when it says so.
    m_friendTree->setItemState(r.uid,
                               r.state == eOnlineStateOffline ? eOnlineStateOffline : eOnlineStateOnline);
    // The row first shows the head file ImgServices names for the uid. When the table holds an
    // avatar address, that address is fetched and web_img_resp swaps the picture in.
    if (!info->avatar.empty())
        ImgServices::instance()->request(r.uid, QString::fromStdU16String(info->avatar), this,
                                         eWebTypeBuddyHeadFile, QString());
}

// Copies the packet's fields into a TGroupInfo and files it by kind: a group goes to the group
// table and the group tree, a room only to the room table, and any other kind nowhere.
void QQChildDialog::addGroupRecord(const drossel::PackGroupRoom& record) {
    TGroupInfo group;
    group.id = record.id;
    group.ownerUid = record.ownerUid;
    group.third = record.third;
    group.kind = record.kind;
    group.ownerName = std::u16string(textOf(record.ownerName));
    group.name = std::u16string(textOf(record.name));
    group.intro = std::u16string(textOf(record.intro));
    group.notice = std::u16string(textOf(record.notice));
    group.followed = record.followed != 0;
    if (record.kind == eGroupRoomGroup) {
        GroupInfoManage::inst()->addGroup(&group);
        const QString name = QString::fromStdU16String(group.name);
        const QString intro = QString::fromStdU16String(group.intro);
        m_groupTree->addItem2(group.id, 1, name, intro, kGroupHead);
        m_groupTree->updateItem(group.id, name, intro); // a row already there shows the record too
        m_groupTree->setOnline(group.id, true);
        m_groupTree->update();
    } else if (record.kind == eGroupRoomRoom) {
        RoomInfoManage::inst()->addGroup(&group);
    }
}

// Adds a new friend at once as a placeholder named by its number: uid 1234 shows as "1234",
// offline, in team 1. It then asks the forum for the member's details and tells the chat server. A
// uid already in the table is left as it is.
void QQChildDialog::onAddFriend(int uid) {
    BuddyInfoManage* buddies = BuddyInfoManage::inst();
    if (buddies->isExist(uid))
        return;
    const QString name = QString::number(uid);
    buddies->addBuddy(uid, wide(name), 0, u"", u"", eOnlineStateOffline, wide(kDefaultHead), u"", u"");
    Relation relation;
    relation.uid = uid;
    relation.state = eOnlineStateOffline;
    applyRelation(relation);
    WebServices::instance()->request(QStringLiteral("get_info&type=member_info&member_uid=%1").arg(uid), this,
                                     eWebTypeMemberInfo, true);
    NetServiceG::inst()->sendCmd(SessionInfo::instance()->getUid(), eCmdNewFriend, uid);
}

// Fills in the entry onAddFriend made: it updates the table and the row, and fetches the avatar
// when the reply names one.
void QQChildDialog::onMemberInfo(OmbreyEx& xml) {
    const int uid = xml.getInt("member_info", "uid");
    const QString avatar = xml.getText("member_info", "avatar");
    const QString username = xml.getText("member_info", "username");
    const QString grouptitle = xml.getText("member_info", "grouptitle");
    const QString sightml = xml.getText("member_info", "sightml");
    if (!avatar.isEmpty())
        ImgServices::instance()->request(uid, avatar, this, eWebTypeBuddyHeadFile, QString());
    BuddyInfoManage::inst()->setInfo(uid, wide(username), xml.getInt("member_info", "groupid"),
                                     wide(grouptitle), wide(sightml));
    m_friendTree->updateItem(uid, username, sightml);
}

// This handler owns the image record: it is deleted on every path, whatever its type and whether
// it was usable.
void QQChildDialog::web_img_resp(StImageData* image, EnWebType type) {
    // A failed download, or a page saved in place of the picture, leaves the head the row had.
    if (type == eWebTypeBuddyHeadFile && image && !image->localPath.isEmpty() &&
        QFileInfo(image->localPath).isFile() && QImageReader(image->localPath).canRead()) {
        BuddyInfoManage::inst()->setBuddyHead(image->id, wide(image->localPath));
        m_friendTree->setItemImg(image->id, image->localPath);
    }
    delete image;
}
