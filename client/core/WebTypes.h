#pragma once
// What travels between the forum request and image services and their requesters.
#include <QMetaType>
#include <QString>

// The request kind that travels with each forum request and reply: 1..22 through the forum
// request service, 23..31 through the image service.
enum EnWebType {
    eWebTypeMyHeadImg = 1,
    eWebTypeFriendList = 2,
    eWebTypeMyInfo = 4,
    eWebTypeServerConfig = 5,
    eWebTypeNewData = 6,
    eWebTypeCheckFile = 7,
    eWebTypeCheckInstall = 8,
    eWebTypeUpdateConfig = 9,
    eWebTypeLogin = 10,
    eWebTypePluginList = 11,
    eWebTypeRoomMemberInfo = 12,
    eWebTypeGroupMemberInfo = 13,
    eWebTypeOnline = 14,
    eWebTypeMemberInfo = 15,
    eWebTypeMemberInfoMini = 16,
    eWebTypeMakeFriend = 17,
    eWebTypeToolsList = 18,
    eWebTypeToolsPage = 19,
    eWebTypeToolsReserved = 20,
    eWebTypeToolsCheck = 21,
    eWebTypeForumList = 22,
    eWebTypeMyHeadFile = 23,
    eWebTypeBuddyHeadFile = 24,
    eWebTypeNoFile = 25,
    eWebTypePluginLogo = 26,
    eWebTypeToolsLogo = 27,
    eWebTypePluginBg = 28,
    eWebTypePluginExe = 29,
    eWebTypeRoomMemberHead = 30,
    eWebTypeGroupMemberHead = 31,
};

// Receiver of forum replies, called on the GUI thread. A requester removes itself from the
// service (WebServices::removeNotify) before it goes away; the service never deletes it.
class IWebNotifyDialog {
public:
    virtual void web_data_resp(QString text, EnWebType type) = 0;

protected:
    ~IWebNotifyDialog() = default;
};

class IImgNotifyDialog;

// One image job. The service owns it until it is delivered; the receiver of web_img_resp
// deletes it. Written by the worker only before delivery, read by the GUI thread only after.
struct StImageData {
    IImgNotifyDialog* requester = nullptr;
    int id = 0;
    int type = 0;
    QString url;
    QString localPath; // empty until the worker sets it; empty for kinds without a file
    QString name;
};

// Receiver of finished image jobs, called on the GUI thread; it deletes `data`.
class IImgNotifyDialog {
public:
    virtual void web_img_resp(StImageData* data, EnWebType type) = 0;

protected:
    ~IImgNotifyDialog() = default;
};

Q_DECLARE_METATYPE(IWebNotifyDialog*)
Q_DECLARE_METATYPE(IImgNotifyDialog*)
Q_DECLARE_METATYPE(StImageData*)
