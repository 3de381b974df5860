#include "core/QSkinMessageBox.h"

#include <QLabel>
#include <QPushButton>

QSkinMessageBox::QSkinMessageBox(const QString& text, int type)
    : BaseWindow(nullptr, false, QColor(80, 80, 80)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("提示"));
    resize(300, 150);
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    label->setGeometry(20, 44, 260, 60);
    auto addButton = [this](const QString& caption, int x, int result) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(QStringLiteral("btnNormal"));
        button->setGeometry(x, 112, 64, 25);
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    };
    if (type == 0) {
        addButton(QStringLiteral("确定"), 118, 1);
    } else {
        addButton(QStringLiteral("是"), 80, 1);
        addButton(QStringLiteral("否"), 156, 0);
    }
}

int QSkinMessageBox::showModal(const QString& text, int type) {
    QSkinMessageBox box(text, type);
    return box.exec() == 1 ? 1 : 0;
}
