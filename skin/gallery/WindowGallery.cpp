// The window base and its controls as the gallery shows them: a dialog with the common style
// sheet's controls and a combo box with rows, a resizable window with every button style and
// the labels, and a tool window without caption; a menu pops up over the first.
#include "vantor/BaseWindow.h"
#include "vantor/QButtonList.h"
#include "vantor/QSkinButton.h"
#include "vantor/QSkinComboBox.h"
#include "vantor/QSkinLabel.h"
#include "vantor/QSkinMenu.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

namespace {

// Pictures the callers would bring (avatars, icons), drawn here and kept for the run.
class Pictures {
public:
    // m_dir is built before this body runs, so path() already names files in the temporary
    // directory; each picture is drawn and saved there once.
    Pictures() {
        avatar("avatar_a.png", QColor(52, 152, 219), QStringLiteral("李"));
        avatar("avatar_b.png", QColor(46, 204, 113), QStringLiteral("王"));
        avatar("avatar_c.png", QColor(231, 126, 34), QStringLiteral("张"));
        draw("del.png", 12, 12, [](QPainter& p, QRect) {
            p.setPen(QPen(QColor(140, 140, 140), 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(2.5, 2.5), QPointF(9.5, 9.5));
            p.drawLine(QPointF(9.5, 2.5), QPointF(2.5, 9.5));
        });
        // Ten points alternate between radius 9 and 4, a tenth of a turn apart, starting straight
        // up. The first is at (10, 1.5); the second, at 54 degrees above the right, is at about
        // (12.35, 7.26).
        draw("icon_star.png", 20, 20, [](QPainter& p, QRect) {
            QPainterPath star;
            for (int i = 0; i < 10; ++i) {
                const double r = i % 2 ? 4.0 : 9.0, a = M_PI / 5 * i - M_PI / 2;
                const QPointF pt(10 + r * std::cos(a), 10.5 + r * std::sin(a));
                // Only the first point starts the path; each later one adds an edge.
                i ? star.lineTo(pt) : star.moveTo(pt);
            }
            star.closeSubpath();
            p.fillPath(star, QColor(245, 176, 65));
        });
        draw("icon_chat.png", 20, 20, [](QPainter& p, QRect) {
            p.setBrush(QColor(14, 146, 239));
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRectF(2, 3, 16, 11), 3, 3);
            // The tail triangle starts at y 13, inside the body's bottom edge at 14, so the two
            // fill as one bubble.
            p.drawPolygon(QPolygonF({QPointF(6, 13), QPointF(6, 18), QPointF(11, 13)}));
        });
        // Gradients are 8 by 32 and vertical: each row has one colour, running from the top colour
        // down to the bottom colour.
        gradient("plate.png", QColor(236, 244, 252), QColor(206, 226, 246));
        gradient("state_n.png", QColor(74, 172, 245), QColor(14, 146, 239));
        gradient("state_h.png", QColor(110, 190, 250), QColor(40, 160, 245));
        gradient("state_p.png", QColor(10, 120, 200), QColor(8, 100, 170));
    }
    // Joins the name to the temporary directory; it does not check that such a file was drawn.
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

private:
    // The image starts transparent, so only what fn paints is opaque. The painter ends before
    // save, so the image is no longer being painted when it is written.
    template <typename Fn> void draw(const char* name, int w, int h, Fn fn) {
        QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        fn(p, img.rect());
        p.end();
        img.save(path(name));
    }
    void avatar(const char* name, QColor colour, const QString& text) {
        draw(name, 40, 40, [&](QPainter& p, QRect r) {
            p.setBrush(colour);
            p.setPen(Qt::NoPen);
            // The disc is inset a pixel on each side of the 40 by 40 picture, so its antialiased
            // edge is not cut off.
            p.drawEllipse(r.adjusted(1, 1, -1, -1));
            QFont f(QStringLiteral("WenQuanYi Micro Hei"), 15, QFont::Bold);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(r, Qt::AlignCenter, text);
        });
    }
    void gradient(const char* name, QColor top, QColor bottom) {
        draw(name, 8, 32, [&](QPainter& p, QRect r) {
            QLinearGradient g(0, 0, 0, r.height());
            g.setColorAt(0, top);
            g.setColorAt(1, bottom);
            p.fillRect(r, g);
        });
    }
    // QTemporaryDir removes its directory when destroyed; held by the static in pictures(), the
    // files last until the program ends.
    QTemporaryDir m_dir;
};

// Built on the first call as a function-local static, so every window shares one set of drawn
// files.
const Pictures& pictures() {
    static Pictures p;
    return p;
}

// The object name lets a style sheet select these buttons as #btnNormal.
QPushButton* normalButton(QWidget* parent, const QString& text, QRect g) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("btnNormal"));
    b->setGeometry(g);
    return b;
}

// A login-like dialog: line edits, check boxes, the account combo box and plain buttons.
class AccountsWindow : public BaseWindow {
public:
    AccountsWindow() : BaseWindow(nullptr, false) {
        resize(380, 300);
        setWindowTitle(QStringLiteral("登录 - 基础窗口"));
        const Pictures& pics = pictures();

        auto* hint = new QLabel(QStringLiteral("帐号"), this);
        hint->setGeometry(24, 56, 60, 24);
        auto* combo = new QSkinComboBox(this);
        combo->setGeometry(80, 56, 220, 26);
        combo->addSkinItem(QStringLiteral("li.wei"), pics.path("avatar_a.png"), pics.path("del.png"));
        combo->addSkinItem(QStringLiteral("wang.fang"), pics.path("avatar_b.png"), pics.path("del.png"));
        combo->addSkinItem(QStringLiteral("zhang.min"), pics.path("avatar_c.png"), pics.path("del.png"));
        combo->setEditText(QStringLiteral("li.wei"));
        // The combo box is also the connection's context, so the connection ends with it; each
        // sig_del removes the row with the id it carries.
        connect(combo, &QSkinComboBox::sig_del, combo, [combo](int id, QString) { combo->delItem(id); });

        auto* pwdHint = new QLabel(QStringLiteral("密码"), this);
        pwdHint->setGeometry(24, 94, 60, 24);
        auto* pwd = new QLineEdit(this);
        pwd->setEchoMode(QLineEdit::Password);
        pwd->setText(QStringLiteral("secret"));
        pwd->setGeometry(80, 94, 220, 26);

        auto* remember = new QCheckBox(QStringLiteral("记住密码"), this);
        remember->setChecked(true);
        remember->setGeometry(80, 132, 100, 22);
        auto* autoLogin = new QCheckBox(QStringLiteral("自动登录"), this);
        autoLogin->setGeometry(190, 132, 100, 22);
        auto* partly = new QCheckBox(QStringLiteral("部分选中"), this);
        partly->setTristate(true);
        partly->setCheckState(Qt::PartiallyChecked);
        partly->setGeometry(80, 160, 100, 22);

        auto* addGroup = new QPushButton(this);
        addGroup->setObjectName(QStringLiteral("btnAddGroup"));
        // The bottom controls are placed from width() and height() after resize(380, 300): the
        // add-group button at y 260, OK at (232, 259) and Cancel at (304, 259).
        addGroup->setGeometry(24, height() - 40, 52, 23);
        QPushButton* ok =
            normalButton(this, QStringLiteral("登录"), QRect(width() - 148, height() - 41, 64, 25));
        QPushButton* cancel =
            normalButton(this, QStringLiteral("取消"), QRect(width() - 76, height() - 41, 64, 25));
        // Each control is registered with the resize helper once its geometry is set. The flag
        // pattern differs between the bottom-right buttons, the bottom-left button and the two
        // fields.
        resizeHelper.addCtrl(addGroup, false, true, false, false);
        resizeHelper.addCtrl(ok, true, true, false, false);
        resizeHelper.addCtrl(cancel, true, true, false, false);
        resizeHelper.addCtrl(combo, false, false, true, false);
        resizeHelper.addCtrl(pwd, false, false, true, false);
    }
};

// Every button style, the button list and the labels; resizable by its border.
class ControlsWindow : public BaseWindow {
public:
    ControlsWindow() : BaseWindow(nullptr, true) {
        resize(440, 360);
        setWindowTitle(QStringLiteral("控件一览 (可调整大小)"));
        // Of the windows in this file, only this one enables resizing, and it keeps at least 360
        // by 300.
        resizeEnable(true);
        setMinimumSize(360, 300);
        const Pictures& pics = pictures();

        auto* icon = new QSkinButton(this);
        icon->setImg(pics.path("icon_star.png"));
        icon->setCheckable(true);
        // Checkable and already checked, so the checked look shows from the start.
        icon->setChecked(true);
        icon->setGeometry(16, 48, 32, 32);

        auto* iconText = new QSkinButton(this);
        iconText->setBtnStyle(QSkinButton::IconTextStyle);
        iconText->setImg(pics.path("icon_chat.png"));
        iconText->setText(QStringLiteral("会话 (3)"));
        iconText->setTextCol(QColor(60, 60, 60));
        iconText->setGeometry(60, 48, 110, 32);
        auto* iconTextChecked = new QSkinButton(this);
        iconTextChecked->setBtnStyle(QSkinButton::IconTextStyle);
        iconTextChecked->setImg(pics.path("icon_star.png"));
        iconTextChecked->setText(QStringLiteral("收藏"));
        iconTextChecked->setCheckable(true);
        iconTextChecked->setChecked(true);
        iconTextChecked->setGeometry(176, 48, 110, 32);

        auto* imageText = new QSkinButton(this);
        imageText->setBtnStyle(QSkinButton::ImageTextStyle);
        imageText->setImg(pics.path("plate.png"));
        imageText->setText(QStringLiteral("搜索: 联系人、群组"));
        imageText->setGeometry(16, 92, 270, 28);

        auto* threeState = new QSkinButton(this);
        // Three pictures in one call: the files drawn as state_n, state_h and state_p.
        threeState->setImg(pics.path("state_n.png"), pics.path("state_h.png"), pics.path("state_p.png"));
        threeState->setText(QStringLiteral("发送"));
        threeState->setGeometry(300, 92, 72, 28);

        auto* frame = new QSkinButton(this);
        frame->setBtnStyle(QSkinButton::ImageFrameStyle);
        frame->setImg(pics.path("avatar_b.png"));
        frame->setGeometry(300, 44, 40, 40);

        auto* head = new QSkinLabel(this);
        head->setImg(pics.path("avatar_a.png"));
        head->setGeometry(16, 136, 40, 40);
        auto* grey = new QSkinLabel(this);
        grey->setImg(pics.path("avatar_c.png"));
        // The same kind of label as the one before, with showGray turned on for comparison.
        grey->showGray(true);
        grey->setGeometry(64, 136, 40, 40);
        auto* named = new QSkinLabel(this);
        named->setBgColor(242, 235, 205);
        named->setText(QStringLiteral("  李伟 (在线) / 张敏 (离线)"), QColor(60, 60, 60));
        named->setGeometry(112, 141, 240, 30);

        auto* list = new QButtonList(this);
        list->setGeometry(16, 188, 408, 84);
        list->addBtn(1, pics.path("icon_star.png"));
        list->addBtn(2, pics.path("icon_chat.png"));
        list->addBtn(3, pics.path("avatar_b.png"));

        // Placed at (364, 319) for the first 440 by 360 size; a click closes the window through
        // onCloseWin.
        QPushButton* close =
            normalButton(this, QStringLiteral("关闭"), QRect(width() - 76, height() - 41, 64, 25));
        connect(close, &QPushButton::clicked, this, &BaseWindow::onCloseWin);
        resizeHelper.addCtrl(close, true, true, false, false);
        // Only the button list is registered with both of the last two flags set.
        resizeHelper.addCtrl(list, false, false, true, true);
    }
};

// A caption-less tool window on a background picture, title colour white.
BaseWindow* makeToolWindow() {
    // The third argument is Qt::white. The window has no parent, so the returned window belongs to
    // the caller.
    auto* w = new BaseWindow(nullptr, false, Qt::white);
    w->resize(240, 150);
    // The window has no caption bar, and the label sits 16 pixels from its top.
    w->hideTop();
    w->setBg(pictures().path("plate.png"));
    auto* text = new QLabel(QStringLiteral("hideTop(): 无标题栏的工具窗口\n背景图拉伸铺满"), w);
    text->setGeometry(16, 16, 210, 60);
    auto* ok = normalButton(w, QStringLiteral("确定"), QRect(160, 110, 64, 25));
    // QObject::connect is named in full because this is a free function, not a member.
    QObject::connect(ok, &QPushButton::clicked, w, &BaseWindow::onCloseWin);
    return w;
}

} // namespace

// Three parentless windows, in this order; the caller owns them.
std::vector<QWidget*> makeWindowGallery() {
    return {new AccountsWindow, new ControlsWindow, makeToolWindow()};
}

// The menu lives on this function's stack. It pops 150 pixels left of over's right edge and 190
// down, in screen coordinates: over a window 380 wide, that is local x 230.
void popGalleryMenu(QWidget* over) {
    QSkinMenu menu;
    menu.addItem(1, QStringLiteral("发送消息"), QString());
    menu.addItem(2, QStringLiteral("查看资料"), QString());
    menu.addItem(3, QStringLiteral("修改备注"), QString());
    menu.addItem(4, QStringLiteral("删除好友"), QString());
    const QPoint at = over->mapToGlobal(QPoint(over->width() - 150, 190));
    menu.pop(at.x(), at.y());
}

// findChild searches all descendants and takes the first combo box it finds; if there is none,
// nothing opens.
void openGalleryCombo(QWidget* in) {
    if (auto* combo = in->findChild<QSkinComboBox*>())
        combo->showPopup();
}
