#pragma once
// Whether an element is visibly on its page: not hidden, transparent, zero-sized, clipped away
// or outside the view, by its own computed style and that of every element around it, up to the
// frames that hold it. What the page draws over or under a visible element is not asked: that
// is the site's layout.
class QWebElement;

bool visiblyShown(const QWebElement& element);
