#pragma once
// Answers the client's message boxes while it lives, as the user would, recording their texts.
#include "core/QSkinMessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers every message box that opens, recording its text: yes or no, or what `answer` says
// for the text.
class BoxAnswerer {
public:
    explicit BoxAnswerer(bool yes) : BoxAnswerer([yes](const QString&) { return yes; }) {}
    explicit BoxAnswerer(std::function<bool(const QString&)> answer) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            auto* box = qobject_cast<QSkinMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            texts << box->findChild<QLabel*>(QStringLiteral("label"))->text();
            answer(texts.last()) ? box->onBtnOk() : box->onBtnCancel();
        });
        m_timer.start(10);
    }
    QStringList texts;

private:
    QTimer m_timer;
};
