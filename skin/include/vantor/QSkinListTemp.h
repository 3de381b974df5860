#pragma once
// A buddy tree that looks like a plain list: always exactly one open team (id 1) whose header
// has no height, with shortcuts for filling and selecting its rows.
#include "vantor/QQTree.h"

class QSkinListTemp : public QQTree {
    Q_OBJECT
public:
    explicit QSkinListTemp(QWidget* parent);

    // Empties the list; the one team stays.
    void clear();
    void addTextItem(int id, const QString& name, const QString& signature);
    void addIconItem(int id, const QString& name, const QString& iconPath);
    void selectItem1();

private:
    void initTeam();
};
