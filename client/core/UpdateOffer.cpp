/*
 * Decides per forum version whether the login offers the update. A per-run mark in SessionInfo
 * stops a second offer in one run, and notes in ClientSettings record which version the updater
 * was started for and from which client version. take() checks and sets the run mark first, then
 * asks didNotTake() and tells that result only once per version. noteUpdaterStart() writes the
 * notes that didNotTake() reads later.
 */
#include "core/UpdateOffer.h"

#include "core/ClientSettings.h"
#include "core/SessionInfo.h"

// The run mark is set before the notes are read, so any later call for the same version in this
// run returns OfferedThisRun, even after a DidNotTake.
UpdateOffer::Verdict UpdateOffer::take(const QString& version) {
    SessionInfo* session = SessionInfo::instance();
    if (session->isUpdateOffered(version))
        return OfferedThisRun;
    session->setUpdateOffered(version);
    if (!didNotTake(version))
        return Offer;
    ClientSettings* settings = ClientSettings::instance();
    // The told note carries across runs, so DidNotTake comes once: for "v2", the first run writes
    // told "v2" and returns DidNotTake, and later runs return OfferedThisRun.
    if (settings->getUpdateTriedTold() == version)
        return OfferedThisRun;
    // A note that cannot be written (a read-only file) only means the user is told again.
    settings->setUpdateTriedTold(version);
    return DidNotTake;
}

// With tried "v2" from "v1" and the client still at "v1", this is true; once the client reads
// "v2", it is false. An empty from means no note was written, so nothing counts as not taken.
bool UpdateOffer::didNotTake(const QString& version) {
    const ClientSettings* settings = ClientSettings::instance();
    const QString from = settings->getUpdateTriedFrom();
    return !from.isEmpty() && settings->getUpdateTried() == version &&
           from == SessionInfo::instance()->getSoftVersion();
}

bool UpdateOffer::noteUpdaterStart(const QString& version) {
    return ClientSettings::instance()->setUpdateTried(version, SessionInfo::instance()->getSoftVersion());
}

QString UpdateOffer::didNotTakeText(const QString& version) {
    return QStringLiteral("版本%1的更新已经安装过,但软件版本仍是%2,不再重复更新,继续登陆。")
        .arg(version, SessionInfo::instance()->getSoftVersion());
}
