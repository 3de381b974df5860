#pragma once
// Making or ending a friendship on the forum, which says who are friends: the chat server
// follows the forum's list at each login. So a change goes to the chat server only once the
// forum has kept it; otherwise it would come undone at the next login without a word.
#include <functional>

class QObject;

enum class FriendshipChange { Make, End };

// Asks the forum for the change with `fid` and calls `done` on the GUI thread with whether the
// forum kept it (false too when the forum did not answer). Nothing is called once `owner` is
// gone.
void askForumFriendship(QObject* owner, FriendshipChange change, int fid,
                        std::function<void(bool kept)> done);
