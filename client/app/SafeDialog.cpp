/*
 * Builds a small window with a question picker and an answer field, fills the picker from
 * questions() so that an item's position is its question id, and on save hands that id and the
 * typed answer to the session and closes with acceptance. The window keeps nothing itself; the
 * session holds the choice.
 */
#include "app/SafeDialog.h"

#include "core/SessionInfo.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The order of this list is the id mapping: the combo box lists the entries in this order, so the
// currentIndex read in onBtnOk is the position here, and reordering or inserting entries changes
// which id a stored answer carries.
QStringList SafeDialog::questions() {
    return {QStringLiteral("无安全问题"),           QStringLiteral("母亲的名字"),
            QStringLiteral("爷爷的名字"),           QStringLiteral("父亲出生的城市"),
            QStringLiteral("你其中一位老师的名字"), QStringLiteral("你个人计算机的型号"),
            QStringLiteral("你最喜欢的餐馆名称"),   QStringLiteral("驾使执照最后4位数字")};
}

SafeDialog::SafeDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80, 255)) {
    setObjectName(QStringLiteral("SafeDialog"));
    resize(265, 171);

    auto* grid = new QWidget(this);
    grid->setObjectName(QStringLiteral("gridLayoutWidget"));
    grid->setGeometry(20, 40, 222, 81);
    auto* layout = new QGridLayout(grid);
    layout->setObjectName(QStringLiteral("gridLayout"));
    layout->setHorizontalSpacing(20);
    layout->setVerticalSpacing(6);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* label = new QLabel(QStringLiteral("安全问题:"), grid);
    label->setObjectName(QStringLiteral("label"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_comboBoxQuestion = new QComboBox(grid);
    m_comboBoxQuestion->setObjectName(QStringLiteral("comboBoxQuestion"));
    m_comboBoxQuestion->addItems(questions());
    auto* label2 = new QLabel(QStringLiteral("回答:"), grid);
    label2->setObjectName(QStringLiteral("label_2"));
    label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_editAnswer = new QLineEdit(grid);
    m_editAnswer->setObjectName(QStringLiteral("editAnswer"));
    layout->addWidget(label, 0, 0);
    layout->addWidget(m_comboBoxQuestion, 0, 1);
    layout->addWidget(label2, 1, 0);
    layout->addWidget(m_editAnswer, 1, 1);

    auto* btnOk = new QPushButton(QStringLiteral("保存"), this);
    btnOk->setGeometry(103, 130, 64, 25);
    // The style sheet draws buttons of this name as the client's normal buttons.
    btnOk->setObjectName(QStringLiteral("btnNormal"));
    setWindowTitle(QStringLiteral("安全问题"));
    connect(btnOk, &QPushButton::clicked, this, &SafeDialog::onBtnOk);
}

void SafeDialog::onBtnOk() {
    // With the eight fixed entries the box is never empty, so the index is at least 0; the answer
    // goes over as typed, untrimmed, and an empty answer is stored too.
    SessionInfo::instance()->setQuestion(m_comboBoxQuestion->currentIndex(), m_editAnswer->text());
    accept();
}
