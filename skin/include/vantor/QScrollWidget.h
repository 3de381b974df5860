#pragma once
// A widget that lives inside a scroll area it creates itself: the owner-drawn lists and trees
// paint their whole content on it and tell it their content height after each layout.
// Callers place, show and hide the area through this widget's setGeometry, show and hide.
#include <QWidget>

class QScrollArea;

class QScrollWidget : public QWidget {
    Q_OBJECT
public:
    explicit QScrollWidget(QWidget* parent);

    void setGeometry(const QRect& rect);
    void setGeometry(int x, int y, int w, int h);
    void setInWidgetHeight(int h);
    void show();
    void hide();
    QScrollArea* getScroll() const { return m_scroll; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateRectSize();

    QScrollArea* m_scroll = nullptr;
    int m_contentHeight = 0;
};
