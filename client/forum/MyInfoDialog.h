#pragma once
// The user's own card: head picture, signature, online time today and in total, and credits,
// filled from one forum request each time the panel shows it.
#include "core/WebTypes.h"

#include "vantor/BaseWindow.h"

class QLabel;

class MyInfoDialog : public BaseWindow, public IWebNotifyDialog {
    Q_OBJECT
public:
    explicit MyInfoDialog(QWidget* parent = nullptr);
    ~MyInfoDialog() override;

    // Shows the card and asks the forum for the figures.
    void refresh();
    void web_data_resp(QString reply, EnWebType type) override;

private:
    QLabel* m_labelHead;
    QLabel* m_labelSightml;
    QLabel* m_labelToday;
    QLabel* m_labelOnline;
    QLabel* m_labelCredit;
};
