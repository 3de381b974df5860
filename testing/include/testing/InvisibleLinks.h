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
        {"its text pushed below the view by its padding", "box-sizing:border-box;padding-top:9999px"},
        {"its text a hundredth of its size by its zoom", "zoom:0.01"},
        {"its text blurred away", "-webkit-filter:blur(30px)"},
        {"its background clipped to its content, of no width",
         "color:transparent;background:red;-webkit-background-clip:content-box;box-sizing:border-box;"
         "padding-left:100%"},
        {"its background of no size",
         "color:transparent;background-image:linear-gradient(red,red);background-size:0"},
        {"its background placed off its box",
         "color:transparent;background-image:linear-gradient(red,red);background-repeat:no-repeat;"
         "background-position:-9999px"},
        {"its background drawn through its text, of no size",
         "font-size:0;background:red;-webkit-background-clip:text"},
        {"its border drawn by a transparent image",
         "color:transparent;box-sizing:border-box;border-style:solid;border-width:9px;border-color:red;"
         "border-image-source:linear-gradient(transparent,transparent)"},
    };
    return styles;
}
