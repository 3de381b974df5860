// Gallery page "lists": a buddy tree with online, offline and flashing friends, a picture tab
// strip over three pages, a text tab strip and a web view showing a small local page.
#include "Gallery.h"

#include "vantor/QQTab.h"
#include "vantor/QQTree.h"
#include "vantor/QSkinListTemp.h"
#include "vantor/QSkinWebView.h"

#include <QLabel>
#include <QScrollArea>

namespace {

// The page is shown with setHtml, so it needs no network. When the page counts a link's URL as a
// user link, a click on the plain link comes from the main frame and is offered as a load link.
// The target='_blank' link comes with no frame and is offered as an open link, which the view
// passes on to be opened outside unless a handler cancels it.
const char* const kPage = R"(<html><head><style>
body { font-family: sans-serif; margin: 16px; color: #333; background: #fff; }
h2 { color: #1e5aaa; font-weight: normal; margin: 0 0 8px 0; }
.box { border: 1px solid #dde; background: #f5f8ff; padding: 8px 12px; border-radius: 4px; }
a { color: #1e5aaa; }
</style></head><body>
<h2>论坛动态</h2>
<div class='box'>
<p>欢迎来到论坛！今天有 <b>12</b> 个新主题。</p>
<p><a href='http://127.0.0.1:9/thread/1'>查看最新主题</a> ·
<a href='http://127.0.0.1:9/space' target='_blank'>我的空间</a></p>
</div>
<p>Links are offered to the window before the view follows them.</p>
</body></html>)";

// Path into the Qt resource system; the heads used below are numbered 1 to 5.
QString avatar(int i) {
    return QStringLiteral(":/gallery/avatar%1.png").arg(i);
}

// Each team is added with 0 as its id, and the value addTeam returns is what the people and the
// selection below use as their team.
QQTree* makeFriendTree(QWidget* parent) {
    auto tree = new QQTree(parent);
    tree->setStyle(QQTreeStyleFriend);
    const int friends = tree->addTeam(0, QStringLiteral("我的好友"), 0, true);
    const int classmates = tree->addTeam(0, QStringLiteral("同学"), 0, true);
    const int strangers = tree->addTeam(0, QStringLiteral("陌生人"), 0, false);
    // Ids run in hundreds by team, and heads repeat, so several friends share one avatar file.
    const struct {
        int id;
        int team;
        const char* name;
        int head;
        bool online;
    } people[] = {
        {101, friends, "张伟", 1, true},    {102, friends, "李娜", 2, true},
        {103, friends, "王芳", 3, false},   {104, friends, "Alice", 4, false},
        {201, classmates, "刘洋", 5, true}, {202, classmates, "陈静", 2, false},
        {203, classmates, "Bob", 3, false}, {301, strangers, "赵磊", 1, false},
    };
    for (const auto& p : people) {
        tree->addItem2(p.id, p.team, QString::fromUtf8(p.name), QString(), avatar(p.head));
        // setOnline finds the friend by id, so it comes after addItem2 for that id.
        tree->setOnline(p.id, p.online);
    }
    tree->setMarkName(102, QStringLiteral("娜娜 (同事)"));
    tree->setFlash(101, true); // unread messages
    tree->setFlash(104, true); // an offline friend's message: grey head, jittering
    // The selection names the team as well as the friend's id.
    tree->selectItem(friends, 102);
    return tree;
}

QSkinListTemp* makeDesktopList(QWidget* parent) {
    auto list = new QSkinListTemp(parent);
    list->addIconItem(1, QStringLiteral("论坛首页"), avatar(1));
    list->addIconItem(2, QStringLiteral("短消息"), avatar(2));
    list->addTextItem(3, QStringLiteral("最近打开 (无图标)"), QString());
    list->selectItem1();
    return list;
}

// This is the factory registered below; the widget has no parent, so whoever calls it owns the
// page.
QWidget* make() {
    auto page = new QWidget;
    page->setWindowTitle(QStringLiteral("Vantor lists"));
    page->resize(760, 370);
    page->setStyleSheet(QStringLiteral("background: #f0f0f0;"));

    // Left: a blue band with picture tabs over three pages.
    auto band = new QLabel(page);
    band->setGeometry(10, 10, 280, 40);
    band->setStyleSheet(QStringLiteral("background: #3c78c8;"));
    auto tabs = new QQTab(page);
    // The strip sits 2 pixels inside the band at top and bottom (y 12 to 48 within 10 to 50) and
    // is transparent, so the band's blue shows around its tabs.
    tabs->setGeometry(10, 12, 280, 36);
    tabs->setStyleSheet(QStringLiteral("background: transparent;"));

    QQTree* tree = makeFriendTree(page);
    tree->setGeometry(10, 50, 280, 310);
    QSkinListTemp* desktop = makeDesktopList(page);
    desktop->setGeometry(10, 50, 280, 310);
    auto empty = new QLabel(QStringLiteral("没有最近会话"), page);
    // All three pages take the same rectangle under the strip, 280 by 310 from y 50, one for each
    // tab added below.
    empty->setGeometry(10, 50, 280, 310);
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("background: #fafafa; color: #888;"));

    const QString hover = QStringLiteral(":/gallery/tab_hover.png");
    const QString selected = QStringLiteral(":/gallery/tab_selected.png");
    // The tree and the list go into the strip as their scroll areas, not as themselves; the label
    // goes in directly.
    tabs->addItem(tree->getScroll(), hover, selected, QStringLiteral(":/gallery/tab_circle_on.png"),
                  QStringLiteral(":/gallery/tab_circle.png"), QStringLiteral("联系人"));
    tabs->addItem(desktop->getScroll(), hover, selected, QStringLiteral(":/gallery/tab_square_on.png"),
                  QStringLiteral(":/gallery/tab_square.png"), QStringLiteral("桌面"));
    tabs->addItem(empty, hover, selected, QStringLiteral(":/gallery/tab_triangle_on.png"),
                  QStringLiteral(":/gallery/tab_triangle.png"), QStringLiteral("最近"));
    tabs->selectItem(0);

    // Right: text tabs over the web view and a note.
    auto textTabs = new QQTab(page);
    textTabs->setStyle(QQTab::TextTab);
    textTabs->setGeometry(310, 10, 440, 40);
    // As on the left, the web view and the note below share one rectangle, under the text strip.
    auto web = new QSkinWebView(page);
    web->setGeometry(310, 50, 440, 310);
    web->setHtml(QString::fromUtf8(kPage));
    auto note = new QLabel(QStringLiteral("文字标签页"), page);
    note->setGeometry(310, 50, 440, 310);
    note->setAlignment(Qt::AlignCenter);
    textTabs->addItem(web, QString(), QString(), QString(), QString(), QStringLiteral("网页"));
    textTabs->addItem(note, QString(), QString(), QString(), QString(), QStringLiteral("说明"));
    textTabs->selectItem(0);
    return page;
}

// Registers at static initialisation, and the flag is never read. Where this page falls among
// pages from other files depends on the order in which translation units are initialised, which
// the language leaves unspecified.
[[maybe_unused]] static bool reg = registerGalleryPage("lists", &make);

} // namespace
