#include "core/AboutDialog.h"

#include "core/SessionInfo.h"

#include <QLabel>

AboutDialog::AboutDialog(QWidget* parent) : BaseWindow(parent, false, QColor(80, 80, 80, 255)) {
    setObjectName(QStringLiteral("AboutDialog"));
    resize(274, 156);
    auto* labelVersion = new QLabel(this);
    labelVersion->setObjectName(QStringLiteral("labelVersion"));
    labelVersion->setGeometry(30, 51, 221, 16);
    auto* labelAbout = new QLabel(this);
    labelAbout->setObjectName(QStringLiteral("labelAbout"));
    labelAbout->setGeometry(30, 80, 221, 41);
    labelAbout->setLayoutDirection(Qt::LeftToRight);
    labelAbout->setWordWrap(true);
    // The names and the text about the software come from the site's configuration.
    labelVersion->setTextFormat(Qt::PlainText);
    labelAbout->setTextFormat(Qt::PlainText);

    setWindowTitle(QStringLiteral("关于软件"));
    // A plain top-level window with the system's frame, above the others.
    setWindowFlags(Qt::WindowStaysOnTopHint);
    const SessionInfo* session = SessionInfo::instance();
    labelVersion->setText(QStringLiteral("%1: v%2").arg(session->getSoftName(), session->getSoftVersion()));
    labelAbout->setText(session->getSoftInfo());
}
