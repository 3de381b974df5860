#pragma once
// Whether an element is visibly on its page: not hidden, transparent (its opacity or its filter's),
// too small to make out (scaled, turned edge-on, a pixel high), clipped away (clip, clip path,
// a box that hides what overflows) or outside the view, by its own computed style and that of
// every element around it, its box carried out through the frames that hold it and cut at each.
// What the page draws over or under a visible element is not asked: that is the site's layout.
class QWebElement;

bool visiblyShown(const QWebElement& element);
