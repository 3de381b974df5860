/*
 * Checks that chat bubbles in a web frame keep their contents inside. The script finds each
 * element of class triangle-left or triangle-right and climbs to its ancestor directly under body.
 * It walks every node there and compares each non-blank text node's line boxes and each picture's
 * box with the bubble's bounding box. Anything inside an element of class name or head is skipped,
 * and a half-pixel tolerance applies. Each overflow becomes one line with the bubble's index, the
 * piece, and both rectangles rounded to whole pixels, so an empty list means everything fits.
 */
#include "testing/ChatPageChecks.h"

#include <QVariant>
#include <QWebFrame>

namespace testing_support {
namespace {

// Each bubble's message is the child of the body that holds it; its text nodes and pictures
// (heads and names aside) are checked against the bubble's box, a line box at a time.
const char kOutside[] = R"js(
(function () {
    var out = [];
    var bubbles = document.querySelectorAll('.triangle-left, .triangle-right');
    function text(r) { return Math.round(r.left) + ',' + Math.round(r.top) + ' ' +
                              Math.round(r.width) + 'x' + Math.round(r.height); }
    function skipped(node) {
        for (var n = node; n; n = n.parentNode)
            if (n.nodeType == 1 && (/\bname\b/.test(n.className) || /\bhead\b/.test(n.className)))
                return true;
        return false;
    }
    for (var b = 0; b < bubbles.length; ++b) {
        var box = bubbles[b].getBoundingClientRect();
        var message = bubbles[b];
        while (message.parentNode && message.parentNode != document.body) message = message.parentNode;
        var walker = document.createTreeWalker(message, NodeFilter.SHOW_ALL, null, false);
        for (var node = walker.currentNode; node; node = walker.nextNode()) {
            var rects = [], what = '';
            if (node.nodeType == 3 && /\S/.test(node.data) && !skipped(node)) {
                var range = document.createRange();
                range.selectNodeContents(node);
                rects = range.getClientRects();
                what = "text '" + node.data.substring(0, 20) + "'";
            } else if (node.nodeType == 1 && node.tagName == 'IMG' && !skipped(node)) {
                rects = [node.getBoundingClientRect()];
                what = 'picture ' + node.getAttribute('src').split('/').pop();
            }
            for (var i = 0; i < rects.length; ++i) {
                var r = rects[i];
                if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 ||
                    r.bottom > box.bottom + 0.5)
                    out.push('bubble ' + b + ': ' + what + ' at ' + text(r) + ' outside ' + text(box));
            }
        }
    }
    return out;
})()
)js";

} // namespace

// The script returns a JavaScript array, which arrives as a QVariant and is converted to a string
// list.
QStringList piecesOutsideBubbles(QWebFrame* frame) {
    return frame->evaluateJavaScript(QString::fromUtf8(kOutside)).toStringList();
}

// It uses the same selector as the script, so the count matches the bubble indices in its
// messages.
int bubbleCount(QWebFrame* frame) {
    return frame->evaluateJavaScript("document.querySelectorAll('.triangle-left, .triangle-right').length")
        .toInt();
}

} // namespace testing_support
