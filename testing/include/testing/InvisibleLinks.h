#pragma once
// The ways a page draws a link invisible that the link rule reads from the computed style, each
// the style of a link laid over the whole view (a block of its own size). One table, so that
// each view that follows the rule is tried with every way.
#include <vector>

struct InvisibleLinkStyle {
    const char* what;
    const char* style; // no space and no '#': a test page may take it from its address
};

inline const std::vector<InvisibleLinkStyle>& invisibleLinkStyles() {
    static const std::vector<InvisibleLinkStyle> styles = {
        {"its text transparent", "color:transparent"},
        {"its text filled transparent", "-webkit-text-fill-color:transparent"},
        {"a transparent mask", "-webkit-mask-image:linear-gradient(transparent,transparent)"},
        {"its text indented out of its box", "text-indent:-9999px;overflow:hidden"},
    };
    return styles;
}
