#pragma once
// A context menu in one call: add items with non-zero identifiers, then pop() returns the
// chosen item's identifier, or 0 when the menu was dismissed. Create it on the stack.
#include <QString>

class QMenu;
class QObject;

class QSkinMenu {
public:
    // The menu itself owns its items, so nothing accumulates on the owner per pop-up.
    explicit QSkinMenu(QObject* owner = nullptr);
    ~QSkinMenu();
    QSkinMenu(const QSkinMenu&) = delete;
    QSkinMenu& operator=(const QSkinMenu&) = delete;

    // The text shows as it stands ("&" included); the icon path is accepted for callers and
    // not shown.
    void addItem(int id, const QString& text, const QString& icon = QString());
    // Runs the menu modally at the global point, or at the cursor when x or y is 0.
    int pop(int x, int y);

    QMenu* menu() const { return m_menu; }

private:
    QMenu* m_menu;
};
