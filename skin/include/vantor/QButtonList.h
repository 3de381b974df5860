#pragma once
// A list of 50 x 50 checkable picture buttons in icon mode that reports the pressed button's
// identifier.
#include <QListWidget>

class QSkinButton;

class QButtonList : public QListWidget {
    Q_OBJECT
public:
    explicit QButtonList(QWidget* parent = nullptr);

    void addBtn(int id, const QString& picture);

signals:
    void clickeditem(int id);

public slots:
    void onBtnClicked(QSkinButton* button);
};
