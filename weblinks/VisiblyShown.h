#pragma once
// Whether an element is visibly on its page, read from computed styles only:
//  - not hidden, transparent (its opacity, its filter's or its mask's), too small to make out
//    (scaled, zoomed out, turned edge-on, a pixel high, blurred away), clipped away (clip, clip
//    path, a box that hides what overflows) or outside the view, by its own style and that of
//    every element around it, its box carried out through the frames that hold it and cut at each;
//  - and it, or an element inside it, draws something there: text of characters that print, in
//    a colour that shows (its fill, its stroke or a background clipped to it), whose first line
//    starts inside the box, a picture or a control, a background where it paints, or a border.
// What the page draws over or under a visible element is not asked: that is the site's layout.
class QPoint;
class QWebElement;

bool visiblyShown(const QWebElement& element);

// Whether what lies under the pointer at `pos` (in the coordinates of its document), `hit`, shows
// as part of `target`, the link or button around it: `hit` is visibly shown, or an element from
// `target` down to `hit` draws itself where the pointer is.
bool visiblyShownAt(const QWebElement& hit, const QWebElement& target, const QPoint& pos);
