#include "forum/ThreadListDialog.h"

#include "core/SessionInfo.h"
#include "vantor/QSkinWebView.h"

ThreadListDialog::ThreadListDialog(QWidget* parent) : QWidget(parent) {
    resize(300, 200);
    m_web = new QSkinWebView(this);
    m_web->setGeometry(0, 0, width(), height());
    m_web->setUrl(SessionInfo::instance()->getPluginUrl(QStringLiteral("thread_list&fid=0&pageIndex=1")));
}

void ThreadListDialog::resizeEvent(QResizeEvent*) {
    m_web->setGeometry(0, 0, width(), height());
}
