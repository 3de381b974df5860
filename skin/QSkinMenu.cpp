#include "vantor/QSkinMenu.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

QSkinMenu::QSkinMenu(QObject*) : m_menu(new QMenu) {}

QSkinMenu::~QSkinMenu() {
    delete m_menu;
}

// Items name teams and members of the forum's: a "&" is shown, never taken as a shortcut key.
void QSkinMenu::addItem(int id, const QString& text, const QString&) {
    auto* action = new QAction(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")), m_menu);
    action->setData(id);
    m_menu->addAction(action);
}

int QSkinMenu::pop(int x, int y) {
    const QPoint at = (x == 0 || y == 0) ? QCursor::pos() : QPoint(x, y);
    QAction* chosen = m_menu->exec(at);
    return chosen ? chosen->data().toInt() : 0;
}
