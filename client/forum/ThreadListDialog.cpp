/*
 * Builds the forum page: a heading with a board icon, a board name and a board button, above a web
 * place that loads the chosen board's thread list. The forum's board list comes back through
 * web_data_resp into m_boards. Both the button's menu and showBoard's name lookup read that list,
 * so until it arrives the menu is empty and the heading keeps "所有版块". Links clicked in the page
 * are cancelled in the view and handed to openForumLink.
 */
#include "forum/ThreadListDialog.h"

#include "core/OmbreyEx.h"
#include "core/SessionInfo.h"
#include "core/WebServices.h"
#include "forum/ForumLinks.h"

#include "vantor/QSkinButton.h"
#include "vantor/QSkinMenu.h"
#include "vantor/QSkinWebPlace.h"
#include "vantor/QSkinWebView.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

namespace {
// The name of the entry with fid 0, which web_data_resp always puts first.
const char* const AllBoards = "所有版块";
}

ThreadListDialog::ThreadListDialog(QWidget* parent)
    : QWidget(parent), m_web(new QSkinWebPlace(this)), m_btnForum(new QSkinButton(this)),
      m_boardIcon(new QLabel(this)), m_boardName(new QLabel(QString::fromUtf8(AllBoards), this)) {
    resize(300, 200);
    // The helper is created before any control is added to it.
    m_resize.create(this);
    const int w = width();
    const int h = height();
    m_boardIcon->setPixmap(QPixmap(QStringLiteral("Skins/icon/cur.png")));
    m_boardIcon->setScaledContents(true);
    m_boardIcon->setGeometry(5, 5, 20, 20);
    // Board names are forum text.
    m_boardName->setTextFormat(Qt::PlainText);
    m_boardName->setGeometry(30, 2, 100, 25);
    m_btnForum->setText(QStringLiteral("版块▼"));
    m_btnForum->setTextCol(QColor(255, 255, 255));
    m_btnForum->setImg(QStringLiteral("Skins/btn/login_btn.png"), QStringLiteral("Skins/btn/login_btn2.png"),
                       QStringLiteral("Skins/btn/login_btn2.png"));
    m_btnForum->setGeometry(w - 65, 5, 60, 18);
    connect(m_btnForum, &QSkinButton::clicked, this, &ThreadListDialog::onBtnForum);
    m_resize.addCtrl(m_btnForum, true, false, false, false);
    m_web->setGeometry(0, 30, w, h - 32);
    // The place makes its view later, so link handling is connected when the view appears. The
    // connection is direct because the slot writes the caller's cancel flag by reference.
    connect(m_web, &QSkinWebPlace::sig_view_made, this, [this](QSkinWebView* view) {
        view->setShowReload(true);
        connect(view, &QSkinWebView::sig_openLink, this, &ThreadListDialog::onWebThreadOpenUrl,
                Qt::DirectConnection);
    });
    m_resize.addCtrl(m_web, false, false, true, true);

    // Loads board 0 before the board list exists, so the heading keeps its initial name.
    showBoard(0);
    WebServices::instance()->request(QStringLiteral("get_info&type=forum_list"), this, eWebTypeForumList,
                                     true);
}

ThreadListDialog::~ThreadListDialog() {
    WebServices::instance()->removeNotify(this);
}

QSkinWebView* ThreadListDialog::getWebView() const {
    return m_web->view();
}

QString ThreadListDialog::pendingUrl() const {
    return m_web->pendingUrl();
}

void ThreadListDialog::showBoard(uint fid) {
    m_web->setUrl(
        SessionInfo::instance()->getPluginUrl(QStringLiteral("thread_list&fid=%1&pageIndex=1").arg(fid)));
    // An fid that is not in the list still loads its page, but the heading keeps the previous
    // name.
    for (const ForumBoard& board : m_boards) {
        if (board.fid == fid) {
            m_boardName->setText(board.name);
            break;
        }
    }
}

void ThreadListDialog::onBtnForum() {
    QSkinMenu menu(this);
    for (const ForumBoard& board : m_boards)
        menu.addItem(static_cast<int>(board.fid), board.name, QString());
    showBoard(static_cast<uint>(menu.pop(0, 0)));
}

void ThreadListDialog::onWebThreadOpenUrl(const QUrl& url, bool& cancel) {
    // Every link is stopped in the view and opened through openForumLink instead.
    cancel = true;
    openForumLink(url);
}

void ThreadListDialog::web_data_resp(QString reply, EnWebType type) {
    if (type != eWebTypeForumList)
        return;
    // Each reply rebuilds the list from scratch. A reply with no root leaves only the "所有版块"
    // entry.
    m_boards.clear();
    m_boards.append({0, QString::fromUtf8(AllBoards)});
    OmbreyEx xml;
    xml.setXml(reply);
    const TiXmlElement* root = xml.getRootElement();
    if (!root)
        return;
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        bool ok = false;
        // A Fid that is not a number becomes 0, the same id as "所有版块".
        const uint fid = xml.getText(e, "Fid").toUInt(&ok);
        m_boards.append({ok ? fid : 0u, xml.getText(e, "Name")});
    }
}

void ThreadListDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_resize.resing();
}

void ThreadListDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255));
    painter.setPen(QColor(220, 220, 220));
    // A divider just above the web place, which starts at y = 30.
    painter.drawLine(0, 29, width(), 29);
}

bool ThreadListDialog::eventFilter(QObject*, QEvent*) {
    return false;
}
