#pragma once
// Rows and teams of the buddy tree: the head picture and its grey copy, painting in the two
// row styles, the head area watched for hover cards, flashing and online reordering.
#include "vantor/QBaseElement.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <list>
#include <unordered_map>

class QPainter;

enum EnQQTreeStyle {
    QQTreeStyleDesktop = 0, // icon or nothing, then the name; header shows the team name
    QQTreeStyleFriend = 1,  // head picture, remark or name; header shows online/total counts
};

// States arrive from the network as plain numbers: every int is a valid value, and anything but
// offline counts as online.
enum EnQQTreeItemState : int {
    QQTreeItemOnline = 0,
    QQTreeItemOffline = 1,
};

class QQTreeItem : public QBaseElement {
public:
    // The side of the square a row draws its head picture in.
    static constexpr int kHeadSize = 32;

    QQTreeItem() = default;

    // Head picture and its grey copy from a file; an empty path changes nothing.
    void setIcon(const QString& path);
    // Head picture handed over in memory; its grey copy is made too, so that an offline row
    // still shows a (grey) head. The icon path stays as it was.
    void setIcon(const QPixmap& head);
    void setCol(const QColor& hover, const QColor& select);
    void setTextCol(const QColor& colour) { m_textCol = colour; }
    void setState(EnQQTreeItemState state) { m_state = state; }
    EnQQTreeItemState getState() const { return m_state; }
    void setMarkName(const QString& name) { m_markName = name; }
    QString getMarkName() const { return m_markName; }
    void setSightml(const QString& text) { m_signature = text; }
    QString getSightml() const { return m_signature; }
    void setFlash(bool flash) { m_flash = flash; }
    bool getFlash() const { return m_flash; }
    int flashFrame() const { return m_flashFrame; }
    void flashNextFrame() { m_flashFrame = (m_flashFrame + 1) % 4; }
    void flash() {
        if (m_flash)
            flashNextFrame();
    }
    const QPixmap& headPicture() const { return m_head; }
    const QImage& greyPicture() const { return m_grey; }
    QString iconPath() const { return m_iconPath; }

    // The 50-pixel-wide strip at the row's left that holds the head picture.
    bool isMouseInUserHead(const QPoint& pos) const;
    void drawFriend(QPainter* painter);
    void drawDesktop(QPainter* painter);

private:
    void fill(QPainter* painter) const;
    QRect headRect() const;

    QPixmap m_head;
    QImage m_grey;
    EnQQTreeItemState m_state = QQTreeItemOffline;
    QString m_iconPath;
    QColor m_textCol{0, 0, 0};
    QString m_markName;
    QString m_signature;
    bool m_flash = false;
    int m_flashFrame = 0;
    QColor m_hoverCol;
    QColor m_selectCol;
};

// A team of the buddy tree; it owns its rows and keeps the count of its flashing rows. Rows
// are found by id through an index (the first row of an id in display order), so that adding,
// finding, moving and setting the state of a row cost the same however many rows there are.
class QQTreeTeam : public QBaseElement {
public:
    QQTreeTeam() = default;
    QQTreeTeam(const QQTreeTeam&) = delete;
    QQTreeTeam& operator=(const QQTreeTeam&) = delete;
    ~QQTreeTeam();

    // Places the header at y and, when open, the rows below it; returns the y after them.
    int layout(int y, int width);
    int totalHeight() const;
    void paint(QPainter* painter, const QRect& exposed);
    bool getHitItem(const QPoint& pos, int& team, int& item) const;
    // The first row hit at pos (rows are stacked in order); null when none or closed.
    QQTreeItem* rowAt(const QPoint& pos) const;
    void pressPass(const QPoint& pos);

    bool getOpen() const { return m_open; }
    void setOpen(bool open);
    int getType() const { return m_type; }
    void setType(int type) { m_type = type; }
    void setStyle(EnQQTreeStyle style) { m_style = style; }
    void setColours(const QColor& hover, const QColor& select);
    QColor hoverColour() const { return m_hoverCol; }
    QColor selectColour() const { return m_selectCol; }

    QQTreeItem* getItem(int id) const;
    bool isExist(int id) const { return getItem(id) != nullptr; }
    bool delItem(int id);
    void clearItems();
    // Adds a row the tree built; the team owns it from then on.
    void addItem(QQTreeItem* item, bool atFront);
    // Unlinks the first row with that id and hands it to the caller; null when absent.
    QQTreeItem* takeItem(int id);
    using Items = std::list<QQTreeItem*>;
    const Items& items() const { return m_items; }

    int getNextItem(int id) const;
    int getPreItem(int id) const;
    int moveItemUp(int id);
    int moveItemDown(int id);
    void clearSelect();
    bool selectItem(int id);
    bool selectUp(int id);
    bool selectNext(int id);
    int getSelectItem() const;

    void setMarkName(int id, const QString& name);
    void setFlash(int id, bool flash);
    void setState(int id, EnQQTreeItemState state);
    int flashingCount() const { return m_flashing; }
    bool blinkPhase() const { return m_blink; }
    // One flash tick: the caption blinks and every flashing row moves its head.
    void flashTick();
    int onlineCount() const;
    int itemCount() const { return static_cast<int>(m_items.size()); }
    // The header's text: a friend team's name with its online and total counts, empty while
    // it blinks off.
    QString caption() const;

private:
    struct IndexEntry {
        Items::iterator first; // the first row of the id in display order
        int count = 0;         // rows with the id
    };

    Items::iterator findRow(int id);
    Items::const_iterator findRow(int id) const;
    int rowsWithId(int id) const;
    void indexAdd(Items::iterator row, bool atFront);
    void indexRemove(Items::iterator row);
    // After a row of an id that several rows share moved: which of them comes first now.
    void reindexFirst(int id);
    template <class F> void forEachWithId(int id, F f);
    void forgetFlash(const QQTreeItem* item);

    int m_flashing = 0;
    bool m_blink = false;
    bool m_open = false;
    int m_type = 0;
    EnQQTreeStyle m_style = QQTreeStyleDesktop;
    QColor m_selectCol;
    QColor m_hoverCol;
    Items m_items;
    std::unordered_map<int, IndexEntry> m_index;
};
