/*
 * Builds a frameless dialog that fades in and out and draws its own caption strip, title and
 * minimise, maximise and close buttons. An NcFramelessHelper is always created, but only a
 * parentless window is attached to it and made movable. Resizing stays off until
 * resizeEnable(true). The helper and a QSkinShadow are held in unique pointers and released in the
 * destructor. Painting draws, in order, the background colour, the caption strip, a stretched
 * picture and an unscaled picture, taking colours and pictures from SkinTheme; applySkin reloads
 * them. Each resize repositions the registered caption buttons and re-cuts a rounded mask.
 */
#include "vantor/BaseWindow.h"

#include "vantor/NcFramelessHelper.h"
#include "vantor/QSkinShadow.h"
#include "vantor/SkinTheme.h"
#include "vantor/WindowPlacement.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace {

QPushButton* makeCaptionButton(QWidget* parent, const char* name) {
    auto* btn = new QPushButton(QString(), parent);
    btn->setObjectName(QLatin1String(name));
    btn->resize(24, 24);
    btn->setFocusPolicy(Qt::NoFocus);
    return btn;
}

} // namespace

BaseWindow::BaseWindow(QWidget* parent, bool showMax, const QColor& titleTextCol) : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    // The width is read once here, and every caption position below comes from it. For example,
    // with w = 400 close sits at x 372, maximise at 348 and minimise at 324.
    const int w = rect().width();

    m_frameless = std::make_unique<NcFramelessHelper>();
    m_bgColor = QColor(250, 250, 250, 255);
    // Only a parentless window is attached to the helper and given the frameless flag.
    if (!parent) {
        m_frameless->attach(this);
        m_frameless->setMovable(true);
        m_frameless->setResizable(false);
        setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    }
    setMouseTracking(true);

    m_title = new QLabel(QString(), this);
    // Captions name peers, groups, forum pages and notices: text from outside, never markup.
    m_title->setTextFormat(Qt::PlainText);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    // This must follow the label's creation, because refreshTitle returns early while m_title is
    // null.
    setTitleTextCol(titleTextCol);
    m_title->setGeometry(10, 5, w - 5, 24);

    m_btnMin = makeCaptionButton(this, "btnMin");
    m_btnMax = makeCaptionButton(this, "btnMax");
    m_btnClose = makeCaptionButton(this, "btnClose");
    connect(m_btnMin, &QPushButton::clicked, this, &BaseWindow::onMinWin);
    connect(m_btnMax, &QPushButton::clicked, this, &BaseWindow::onMaxWin);
    connect(m_btnClose, &QPushButton::clicked, this, &BaseWindow::onCloseWin);

    // The buttons sit 24 px apart from the right edge. Without a maximise button, the minimise
    // button takes its slot.
    m_btnClose->move(w - 28, 1);
    if (showMax) {
        m_btnMax->move(w - 52, 1);
        m_btnMin->move(w - 76, 1);
    } else {
        m_btnMax->hide();
        m_btnMin->move(w - 52, 1);
    }

    resizeHelper.create(this);
    resizeHelper.addCtrl(m_btnClose, true, false, false, false, false, 1.0f);
    resizeHelper.addCtrl(m_btnMax, true, false, false, false, false, 1.0f);
    resizeHelper.addCtrl(m_btnMin, true, false, false, false, false, 1.0f);

    applyStyleSheet();

    // The animation is parented to the dialog and deletes itself when stopped, so nothing keeps a
    // pointer to it. The window starts fully transparent.
    auto* fadeIn = new QPropertyAnimation(this, "windowOpacity", this);
    fadeIn->setDuration(kFadeMs);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);

    // The shadow is created last, so the setWindowFlags call made in the constructor finds
    // m_shadow null and leaves the shadow alone.
    m_shadow = std::make_unique<QSkinShadow>();
    m_shadow->create(this);
}

BaseWindow::~BaseWindow() {
    // Hidden first: the helper gives the window its old flags back, which would show it again.
    hide();
    // Explicit resets fix the order: the helper goes before the shadow, whatever order the members
    // are declared in.
    m_frameless.reset();
    m_shadow.reset();
}

// A missing resource only logs a warning; an empty byte array is then set, which clears the style
// sheet.
void BaseWindow::applyStyleSheet() {
    QFile file(QStringLiteral(":/res/qss/base.qss"));
    if (!file.open(QIODevice::ReadOnly))
        qWarning() << "Can't open the style sheet file.";
    setStyleSheet(QString::fromUtf8(file.isOpen() ? file.readAll() : QByteArray()));
}

void BaseWindow::setWindowTitle(const QString& title) {
    QDialog::setWindowTitle(title);
    // The label is null until the constructor creates it, so an earlier call only sets the native
    // title.
    if (m_title)
        m_title->setText(title);
}

void BaseWindow::setTitleTextCol(const QColor& col) {
    m_titleCol = col;
    refreshTitle();
}

// The requested colour is kept only when its contrast against the caption colour reaches
// kTitleContrast. Otherwise white is used, so the title stays readable when a skin changes the
// caption.
QColor BaseWindow::titleTextColour() const {
    return SkinTheme::contrast(m_titleCol, SkinTheme::captionColour()) >= SkinTheme::kTitleContrast
               ? m_titleCol
               : QColor(Qt::white);
}

void BaseWindow::refreshTitle() {
    if (!m_title)
        return;
    // The palette starts from the application's, so only WindowText differs from the defaults.
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::WindowText, titleTextColour());
    m_title->setPalette(pal);
}

// After a skin change, the title colour is re-checked against the new caption colour, and
// skin-following backgrounds are reloaded.
void BaseWindow::applySkin() {
    refreshTitle();
    if (m_bgFollowsSkin)
        loadBackgrounds();
    update();
}

void BaseWindow::setVisible(bool visible) {
    // Only a top-level, parentless window that has not been moved explicitly is placed by
    // WindowPlacement, just before it shows.
    if (visible && isWindow() && !parentWidget() && !testAttribute(Qt::WA_Moved))
        WindowPlacement::place(this);
    QDialog::setVisible(visible);
}

void BaseWindow::setWindowFlags(Qt::WindowFlags flags) {
    // Only the stay-on-top hint is passed to the shadow, and only once the shadow exists.
    if (flags.testFlag(Qt::WindowStaysOnTopHint) && m_shadow)
        m_shadow->setWindowFlags(QSkinShadow::baseFlags() | Qt::WindowStaysOnTopHint);
    QDialog::setWindowFlags(flags);
}

void BaseWindow::hideTop() {
    m_title->hide();
    m_btnMin->hide();
    m_btnMax->hide();
    m_btnClose->hide();
    // Changing flags re-creates the native window, and Qt hides a window whose flags change, so a
    // caller must show it again.
    setWindowFlags(windowFlags() | Qt::Tool);
}

void BaseWindow::showTitle(bool show) {
    m_title->setVisible(show);
    // Without the coloured strip the header is light: the style sheet gives the caption
    // buttons dark pictures there.
    setProperty("lightCaption", !show);
    // A dynamic property reaches style sheet selectors only after re-polishing, so each caption
    // button is unpolished and polished again.
    for (QPushButton* button : {m_btnMin, m_btnMax, m_btnClose}) {
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
    update();
}

void BaseWindow::showMinBtn(bool show) {
    m_btnMin->setVisible(show);
}

void BaseWindow::showMaxBtn(bool) {}

void BaseWindow::resizeEnable(bool enable) {
    m_frameless->setResizable(enable);
}

bool BaseWindow::isMouseIn() const {
    return geometry().contains(QCursor::pos());
}

void BaseWindow::setBg(const QString& path) {
    m_bgPath = path;
    loadBackgrounds();
}

void BaseWindow::setBg2(const QString& path) {
    m_bg2Path = path;
    loadBackgrounds();
}

void BaseWindow::setBgFollowsSkin(bool follows) {
    m_bgFollowsSkin = follows;
    loadBackgrounds();
}

void BaseWindow::loadBackgrounds() {
    // With m_bgFollowsSkin off, pictures always come from the first skin, so the window keeps its
    // look across skin changes.
    const int skin = m_bgFollowsSkin ? SkinTheme::skin() : SkinTheme::kFirstSkin;
    // An empty path gives a null image, which paintEvent skips.
    m_bg = m_bgPath.isEmpty() ? QImage() : SkinTheme::skinnedPicture(m_bgPath, skin);
    m_bg2 = m_bg2Path.isEmpty() ? QImage() : SkinTheme::skinnedPicture(m_bg2Path, skin);
    update();
}

void BaseWindow::onCloseWin() {
    // m_closeFade doubles as the in-progress flag, so a second close request during the fade is
    // ignored.
    if (m_closeFade)
        return;
    m_closeFade = new QPropertyAnimation(this, "windowOpacity", this);
    m_closeFade->setDuration(kFadeMs);
    m_closeFade->setStartValue(1.0);
    m_closeFade->setEndValue(0.0);
    // With WA_DeleteOnClose, a successful close() deletes the dialog together with the animation
    // parented to it.
    connect(m_closeFade, &QPropertyAnimation::finished, this, [this] {
        close();
        // A derived window may refuse to close: then it must not stay invisible.
        if (isVisible()) {
            setWindowOpacity(1.0);
            m_closeFade->deleteLater();
            m_closeFade = nullptr;
        }
    });
    m_closeFade->start();
    // sig_close is emitted when the fade starts, before close() runs and before a derived window
    // can refuse.
    emit sig_close();
}

void BaseWindow::onMinWin() {
    showMinimized();
}

void BaseWindow::onMaxWin() {
    if (isMaximized()) {
        showNormal();
        // Qt forgets the normal geometry once the maximised geometry is set by hand.
        if (m_normalGeometry.isValid())
            setGeometry(m_normalGeometry);
    } else {
        m_normalGeometry = geometry();
        showMaximized();
        // The primary screen's available area is used, whichever screen the window is on.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            setGeometry(screen->availableGeometry());
        // Qt 5 drops the maximised state when the geometry is set by hand; keep it, so that
        // the next press restores the window.
        if (!isMaximized())
            setWindowState(windowState() | Qt::WindowMaximized);
    }
    emit sig_clickmax();
}

void BaseWindow::centerWindow() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The virtual desktop's size is used but not its origin. For example, 1920x1080 with a 400x300
    // window gives (760, 390).
    const QRect desktop = screen->virtualGeometry();
    move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
}

// These empty overrides keep QDialog's handlers from running; dragging comes from the frameless
// helper's event filter, which sees events first.
void BaseWindow::mousePressEvent(QMouseEvent*) {}

void BaseWindow::mouseMoveEvent(QMouseEvent*) {}

void BaseWindow::leaveEvent(QEvent*) {}

void BaseWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Each later layer covers the earlier ones. m_bg is stretched over the whole window, while
    // m_bg2 keeps its own size at the top-left.
    p.fillRect(rect(), m_bgColor);
    if (!m_title->isHidden())
        p.fillRect(0, 0, width(), kCaptionHeight, SkinTheme::captionColour());
    if (!m_bg.isNull())
        p.drawImage(rect(), m_bg);
    if (!m_bg2.isNull())
        p.drawImage(0, 0, m_bg2);
}

void BaseWindow::resizeEvent(QResizeEvent*) {
    resizeHelper.resing();
    // The mask bitmap has the window's size, so it is rebuilt on every resize.
    updateMask();
}

void BaseWindow::updateMask() {
    QBitmap mask(size());
    mask.fill(Qt::color0);
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::color1);
    // color1 pixels stay visible and color0 pixels are cut away, which leaves a rectangle with 4
    // px rounded corners.
    p.drawRoundedRect(mask.rect(), 4, 4, Qt::AbsoluteSize);
    p.end();
    setMask(mask);
}
