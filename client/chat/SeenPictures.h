#pragma once
// The pictures of a send pane that its user can see. Pasted markup can carry a picture of any
// local file and keep it from view (display:none, a 1x1 size, an ancestor's opacity, a cover,
// a clip, a place outside the page): only what the pane really draws counts as seen. Each
// picture is drawn twice, painted over once in black and once in white through its own
// filters; where the two drawings differ, the picture shows.
#include <QSet>
#include <QString>

class QWebFrame;

// The local files of the frame's pictures (type 1 and up) that show at least at their own size
// (fitted to kChatPictureWidth) with a good part of their visible area drawn. Looks at a
// bounded number of pictures and stops once `enough` files are seen; the frame's scroll
// position and the pictures' markup are as they were afterwards. GUI thread.
QSet<QString> seenPictures(QWebFrame* frame, int enough);
