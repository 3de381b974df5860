/*
 * Uses the QQTree as a flat list. It creates one team with id 1 and header height 0, which clear
 * creates again, so every row added through this class goes into that team.
 */
#include "vantor/QSkinListTemp.h"

namespace {
constexpr int kTeamId = 1;
}

QSkinListTemp::QSkinListTemp(QWidget* parent) : QQTree(parent) {
    initTeam();
}

void QSkinListTemp::initTeam() {
    addTeam(kTeamId, QStringLiteral("默认分组"), 0, true);
    setTeamHeight(kTeamId, 0);
}

void QSkinListTemp::clear() {
    QQTree::clear();
    initTeam();
}

void QSkinListTemp::addTextItem(int id, const QString& name, const QString& signature) {
    addItem2(id, kTeamId, name, signature, QString());
}

void QSkinListTemp::addIconItem(int id, const QString& name, const QString& iconPath) {
    // Icon rows pass the name again as the second text.
    addItem2(id, kTeamId, name, name, iconPath);
}

void QSkinListTemp::selectItem1() {
    selectItem(kTeamId, 1);
}
