#pragma once
// The windows that act for the account logged in when they opened: a join request, an edit
// of a friend, team or group, a forum page opened with the account's login. They close when
// that account logs out, so that no click in them acts for the next one. GUI thread only.
class QWidget;

class AccountWindows {
public:
    // Marks a top-level window as the account's.
    static void add(QWidget* window);
    static bool contains(const QWidget* window);
    // Closes every window so marked, shown or hidden; a modal one ends as refused.
    static void closeAll();
};
