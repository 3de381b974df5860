#pragma once
// The base of an owner-drawn tree whose teams are all of one kind and whose rows are all of
// one kind: typed lookups, new teams in the tree's colours, moving a row to another team, the
// row operations every such tree offers (a row added, renamed, given a remark or a new picture)
// and the painting of teams and rows. Each operation ends with the tree showing its result:
// a changed layout is laid out (at once, unless the tree defers it), a changed row repainted.
#include "vantor/QSkinTree.h"

#include <QColor>
#include <QPainter>

#include <type_traits>

// A row of a QSkinTeamTree: a name, or the remark the user gave in its place, a second line of
// text, a picture from a file, and the colours of its team.
class QSkinTeamRow : public QSkinTreeItem {
public:
    QString shownName() const { return remark.isEmpty() ? getName() : remark; }
    // Loads the picture; an empty path keeps the one the row has.
    void setPicture(const QString& path) {
        if (!path.isEmpty())
            loadPicture(path);
    }
    // Fills the row with the selection colour when selected, else with the hover colour when
    // the pointer is over it.
    void paintBackground(QPainter* painter) const;

    QString remark;
    QString text;
    QColor hoverCol;
    QColor selectCol;

protected:
    // `path` is not empty.
    virtual void loadPicture(const QString& path) = 0;
};

// A team of a QSkinTeamTree: the colours it hands its rows, and its header.
class QSkinTeam : public QSkinTreeTeam {
public:
    // When the header shows (height not 0): the hover fill, the expander and the caption.
    void paintHeader(QPainter* painter, const QString& caption) const;

    QColor hoverCol;
    QColor selectCol;
};

// `Team` derives from QSkinTeam and has caption(); `Row` derives from QSkinTeamRow and has
// paint(QPainter*) const.
template <class Team, class Row> class QSkinTeamTree : public QSkinTree {
    static_assert(std::is_base_of<QSkinTeam, Team>::value, "a team of a team tree is a QSkinTeam");
    static_assert(std::is_base_of<QSkinTeamRow, Row>::value, "a row of a team tree is a QSkinTeamRow");

public:
    static constexpr int kTeamHeight = 30;

    using QSkinTree::QSkinTree;

    // Adds an empty team at the end; its identifier (see newTeamId).
    int addTeam(int id, const QString& name, int type, bool open) {
        id = newTeamId(id);
        auto* t = new Team;
        t->setId(id);
        t->setName(name);
        t->setType(type);
        t->setOpen(open);
        t->setRect(QRect(0, 0, width(), kTeamHeight));
        t->hoverCol = m_hoverCol;
        t->selectCol = m_selectCol;
        teamMade(*t);
        teams.push_back(t);
        teamsChanged();
        return id;
    }
    Team* getTeam(int id) const { return static_cast<Team*>(findTeam(id)); }
    void getTeams(std::vector<Team*>* out) const {
        for (QSkinTreeTeam* t : teams)
            out->push_back(static_cast<Team*>(t));
    }
    // The team's type, 0 for a team that is not there.
    int getTeamType(int id) const {
        const Team* t = getTeam(id);
        return t ? t->getType() : 0;
    }
    // 0 hides the header.
    void setTeamHeight(int id, int height) {
        for (QSkinTreeTeam* t : teams)
            if (t->getId() == id)
                t->setHeight(height);
    }
    // Moves the row to the end of another team, unselected; nothing when the teams are the
    // same or the row or either team is missing.
    void moveItem(int toTeam, int fromTeam, int id) {
        Team* from = getTeam(fromTeam);
        Team* to = getTeam(toTeam);
        if (!from || !to || from == to)
            return;
        auto& items = from->items;
        auto it = items.begin();
        while (it != items.end() && (*it)->getId() != id)
            ++it;
        if (it == items.end())
            return;
        QSkinTreeItem* item = *it;
        items.erase(it);
        item->setSelect(false);
        to->items.push_back(item);
        rowLeft(*from);
        teamsChanged();
    }

    // Appends a row to the team unless the team holds that id already (another team may hold
    // a second row of it): `name` shown, `text` kept, the picture loaded from `picturePath`.
    // Nothing when the team is missing; the tree is laid out either way. The new row, or null.
    Row* addItem(int id, int teamId, const QString& name, const QString& text, const QString& picturePath) {
        Team* t = getTeam(teamId);
        Row* added = t && !t->isExist(id) ? appendRow(*t, id, name, text, picturePath) : nullptr;
        teamsChanged();
        return added;
    }
    // The first row with that id: a new name and text.
    void updateItem(int id, const QString& name, const QString& text) {
        if (Row* r = getRow(id)) {
            r->setName(name);
            r->text = text;
        }
        update();
    }
    // Every row with that id: the remark shown in place of the name (empty: the name again).
    void setMarkName(int id, const QString& remark) {
        for (QSkinTreeTeam* t : teams)
            for (QSkinTreeItem* item : t->items)
                if (item->getId() == id)
                    row(item)->remark = remark;
        update();
    }
    // The first row with that id: its picture loaded again; an empty path changes nothing.
    void setItemImg(int id, const QString& path) {
        if (Row* r = getRow(id))
            r->setPicture(path);
        update();
    }
    // The first row with that id, searching the teams in order; null when none.
    Row* getRow(int id) const { return row(getItem(id)); }

protected:
    // Appends a row to the team, whatever ids it holds; the caller lays the tree out.
    Row* appendRow(Team& t, int id, const QString& name, const QString& text, const QString& picturePath) {
        auto* added = new Row;
        added->setId(id);
        added->setName(name);
        added->text = text;
        added->setPicture(picturePath);
        added->hoverCol = t.hoverCol;
        added->selectCol = t.selectCol;
        t.items.push_back(added);
        return added;
    }
    static Row* row(QSkinTreeItem* item) { return static_cast<Row*>(item); }
    static Team* team(QSkinTreeTeam* t) { return static_cast<Team*>(t); }
    // After teams or rows changed: lays the tree out.
    virtual void teamsChanged() { ajustSize(); }
    // A row was moved out of `from`.
    virtual void rowLeft(Team& from) { (void)from; }
    // A new team, before it joins the tree.
    virtual void teamMade(Team& made) { (void)made; }
    // Each team's header, and the rows of the open teams, that meet `exposed`.
    void paintTeams(QPainter* painter, const QRect& exposed) const {
        for (QSkinTreeTeam* t : teams) {
            if (t->rect().intersects(exposed))
                team(t)->paintHeader(painter, team(t)->caption());
            if (!t->getOpen())
                continue;
            for (QSkinTreeItem* item : t->items)
                if (item->rect().intersects(exposed))
                    row(item)->paint(painter);
        }
    }

    QColor m_selectCol{0xFF, 0xFA, 0xCD};
    QColor m_hoverCol{0xF0, 0xF3, 0xFD};
};
