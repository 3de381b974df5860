#pragma once
// The pictures of a send pane that its user can see. Pasted markup can carry a picture of any
// local file and keep it from view (display:none, a 1x1 size, an ancestor's opacity, a cover,
// a clip, a place outside the page, an outline over it, padding or a border in its place,
// another picture drawn instead): only what the pane really draws counts as seen. Each
// picture is drawn painted over in black and in white through its own filters, each beside
// the same pane with the picture moved out of its box; where the picture changes the pane,
// it shows.
#include <QSet>
#include <QString>

class QWebFrame;

// The local files of the frame's pictures (type 1 and up) that show at least at their own size
// (fitted to kChatPictureWidth) inside their padding and border, with a good part of their
// visible area drawn. Looks at a bounded number of pictures and stops once `enough` files are
// seen; the frame's scroll position and the pictures' markup are as they were afterwards. GUI
// thread.
QSet<QString> seenPictures(QWebFrame* frame, int enough);
