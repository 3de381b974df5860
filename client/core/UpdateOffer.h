#pragma once
// Keeps one update from being offered again and again. The login offers the forum's newer
// version at most once a run, and not at all once an update to that version was installed and
// left the client's version as it was: the client notes in config.ocx which version it starts
// the updater for and from which version, and the updater carries the note across the update.
// That such an update did not take is told once per version, not at every start.
// GUI thread, except noteUpdaterStart and didNotTake (also the update check's worker).
#include <QString>

class UpdateOffer {
public:
    enum Verdict {
        Offer,          // offer it: first time in this run
        OfferedThisRun, // offered before in this run, or told before that it did not take: the
                        // login goes on
        DidNotTake,     // installed before without effect: say so, and the login goes on
    };

    // What the login does about the forum's newer `version`; the offer counts from now on.
    static Verdict take(const QString& version);
    // An update to `version` was installed and the client is still at the version it had then.
    static bool didNotTake(const QString& version);
    // Right before the updater starts to bring `version`; false when the note cannot be kept.
    static bool noteUpdaterStart(const QString& version);
    // What the user is told about an update to `version` that did not take.
    static QString didNotTakeText(const QString& version);
};
