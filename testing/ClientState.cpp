/*
 * Returns the client's shared singletons to a starting state between tests. It stops the web
 * service, clears the session and the picture cache, and empties the chat dialog managers, their
 * info stores and the pending messages. It also removes pop-ups and the mini page and puts the
 * skin, cookies and app folder back to their first values.
 */
#include "testing/ClientState.h"

#include "chat/ChatBaseManage.h"
#include "chat/ChatMessageHtml.h"
#include "chat/GroupDlgMange.h"
#include "chat/PendingMessageCache.h"
#include "core/ImgServices.h"
#include "core/SessionInfo.h"
#include "core/TrayIconManager.h"
#include "core/WebServices.h"
#include "drossel/InfoManage.h"
#include "forum/PopBoxManage.h"
#include "panel/MiniPage.h"
#include "panel/QQDialog.h"
#include "vantor/QSkinNetworkAccess.h"
#include "vantor/SkinTheme.h"

void resetClientState() {
    WebServices::instance()->stop();
    // The cache root follows the Documents folder of the environment as it is now.
    ImgServices::instance()->reset(SessionInfo::getImPath());
    SessionInfo::instance()->reset();
    BuddyDlgManage::instance()->clearAll();
    GroupDlgMange::instance()->clearAll();
    RoomDlgManage::instance()->clearAll();
    PendingMessageCache::instance()->clear();
    BuddyInfoManage::inst()->clear();
    GroupInfoManage::inst()->clear();
    RoomInfoManage::inst()->clear();
    PopBoxManage::destroy();
    TrayIconManager::instance()->reset();
    WavePlayer::instance()->reset();
    QQDialog::clearLastSearchText();
    MiniPage::end();
    // Skin tests change the global skin, so each test starts again from the first one.
    SkinTheme::setSkin(SkinTheme::kFirstSkin);
    QSkinNetworkAccess::forgetCookies();
    setChatAppFolder(QString());
}
