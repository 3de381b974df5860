#include "vantor/QScrollWidget.h"

#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace {
// Width of the vertical scroll bar that the style sheet gives; rows end where it begins.
constexpr int kScrollBarWidth = 8;
} // namespace

QScrollWidget::QScrollWidget(QWidget* parent) : QWidget(parent) {
    m_scroll = new QScrollArea(parent);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(this);

    QFile qss(QStringLiteral(":/res/qss/scrollbar.qss"));
    if (qss.open(QIODevice::ReadOnly)) {
        const QString sheet = QString::fromUtf8(qss.readAll());
        m_scroll->setStyleSheet(sheet);
        // Under a window that has a style sheet of its own (every skinned window does), the
        // area's sheet does not reach its bars before the first show: give it to them too.
        m_scroll->verticalScrollBar()->setStyleSheet(sheet);
        m_scroll->horizontalScrollBar()->setStyleSheet(sheet);
    }
    m_scroll->installEventFilter(this);
}

void QScrollWidget::setGeometry(const QRect& rect) {
    setGeometry(rect.left(), rect.top(), rect.width(), rect.height());
}

void QScrollWidget::setGeometry(int x, int y, int w, int h) {
    resize(w, h);
    m_scroll->setGeometry(x, y, w, h);
}

void QScrollWidget::setInWidgetHeight(int h) {
    m_contentHeight = h;
    updateRectSize();
}

void QScrollWidget::show() {
    m_scroll->show();
}

void QScrollWidget::hide() {
    m_scroll->hide();
}

bool QScrollWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_scroll)
        return false;
    if (event->type() == QEvent::Resize) {
        updateRectSize();
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        // The area must not scroll on keys: the list or tree moves its selection instead.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return false;
}

void QScrollWidget::updateRectSize() {
    const int w = m_scroll->width();
    const int h = m_scroll->height();
    if (h < m_contentHeight) {
        resize(w - kScrollBarWidth, m_contentHeight);
    } else {
        m_contentHeight = h;
        resize(w, h);
    }
}
