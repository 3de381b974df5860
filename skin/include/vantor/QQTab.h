#pragma once
// A horizontal strip of equally wide tabs, each bound to a page widget placed below it by the
// caller. Clicking a tab shows its page; the old and new pages slide sideways in 100 ms.
// Tabs are drawn from four pictures each or as plain text boxes. The strip never deletes a page.
#include "vantor/QBaseElement.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QPropertyAnimation;
#include <vector>

class QQTabItem : public QBaseElement {
public:
    QImage hoverBg;
    QImage selectedBg;
    QImage selectedIcon;
    QImage normalIcon;
    QPointer<QWidget> page; // not owned
    int order = 0;
};

class QQTab : public QWidget {
    Q_OBJECT
public:
    enum QQTabStyle { ImageTab = 0, TextTab = 1 };

    explicit QQTab(QWidget* parent);
    ~QQTab() override;

    int addItem(QWidget* page, const QString& hoverBg, const QString& selectedBg, const QString& selectedIcon,
                const QString& normalIcon, const QString& name);
    void delItem(QWidget* page);
    void clear();
    void show();
    void hide();
    void setStyle(QQTabStyle style);
    void setOrder(int id, int order);
    void orderItem();
    // Selects the tab with that id and shows its page; 0 selects the first tab.
    void selectItem(int id);
    void ajustSize();

signals:
    void sig_clicked(int id);
    void sig_rclicked();

public slots:
    void onCurAnimateFinish();
    void onPreAnimateFinish();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void slide(QQTabItem* from, QQTabItem* to);
    // Ends a running slide at once, both pages where it would leave them.
    void finishSlide();
    void paintImageTab(QPainter& painter, const QQTabItem& tab);
    void paintTextTab(QPainter& painter, const QQTabItem& tab);

    QQTabStyle m_style = ImageTab;
    bool m_sliding = false;
    std::vector<QQTabItem*> m_items;
    QQTabItem* m_preItem = nullptr;
    QQTabItem* m_curItem = nullptr;
    QRect m_slideGeometry; // where the pages sit when no slide runs
    QPointer<QPropertyAnimation> m_incoming;
    QPointer<QPropertyAnimation> m_outgoing;
    int m_nextId = 1;
};
