#pragma once
// A strip of tab buttons, each showing one page of its window and hiding the others. The pages
// stay the window's; the strip only shows and hides them.
#include <QListWidget>
#include <QPointer>

class QSkinButton;

class QSkinTab : public QListWidget {
    Q_OBJECT
public:
    explicit QSkinTab(QWidget* parent);

    void addTab(QWidget* page, const QString& text, const QString& image);
    QSkinButton* button(int index) const;
    QWidget* page(int index) const;

public slots:
    void onBtnClicked(QSkinButton* clicked);

private:
    struct Tab {
        QSkinButton* button = nullptr;
        QPointer<QWidget> page;
    };
    QList<Tab> m_tabs;
};
