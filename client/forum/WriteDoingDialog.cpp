/*
 * Shows the forum's doing form in a web view whose address carries doid, upid and grade. The
 * constructor loads it with all three zero, and setDoing reloads it with the given values,
 * retitling the window as a reply when doid is nonzero.
 */
#include "forum/WriteDoingDialog.h"

#include "core/SessionInfo.h"
#include "vantor/QSkinWebView.h"

WriteDoingDialog::WriteDoingDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80)) {
    resize(420, 260);
    setWindowTitle(QStringLiteral("发表心情"));
    m_web = new QSkinWebView(this);
    m_web->setGeometry(1, 34, width() - 2, height() - 35);
    load();
}

void WriteDoingDialog::setDoing(int doid, int upid, int grade) {
    if (doid != 0)
        setWindowTitle(QStringLiteral("回复心情"));
    m_doid = doid;
    m_upid = upid;
    m_grade = grade;
    load();
}

void WriteDoingDialog::load() {
    m_web->setUrl(SessionInfo::instance()->getPluginUrl(
        QStringLiteral("add_doing_view&doid=%1&upid=%2&grade=%3").arg(m_doid).arg(m_upid).arg(m_grade)));
}
