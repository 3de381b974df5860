/*
 * Builds the on-screen pieces that the companion programs share: a MessageSink that shows a modal
 * box, the 9-point dialog font, a dialog-unit to pixel converter that measures the widget's font,
 * and the About box with the action that opens it. dialogUnits reads whatever font the widget has
 * when it is called, so callers set dialogFont first, as showAbout does. fromGbk and toGbk wrap
 * the platform converters so that Qt text can cross to the GBK bytes of the INI file.
 */
#include "companion/CompanionUi.h"

#include "win32/Text.h"

#include <QAction>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace companion {

MessageSink messageBoxSink(const QString& programName) {
    // programName is captured by value, so the sink stays usable after the caller's string is
    // gone; exec() blocks until the box is closed, so the sink returns only then.
    return [programName](QWidget* owner, const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, programName, text, QMessageBox::Ok, owner);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        box.exec();
    };
}

QFont dialogFont() {
    QFont font;
    font.setPointSize(9);
    return font;
}

QRect dialogUnits(const QWidget* dialog, int x, int y, int width, int height) {
    const QFontMetrics metrics(dialog->font());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Average character width, rounded to the nearest pixel: if the 52 letters take 364 px, 364/26
    // is 14, and (14+1)/2 gives 7.
    const int baseX = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    const int baseY = metrics.height();
    // Integer division truncates: with baseX 7, a width of 50 units is 50*7/4 = 87 px; with a
    // height of 15 px, 14 units is 14*15/8 = 26 px.
    return QRect(x * baseX / 4, y * baseY / 8, width * baseX / 4, height * baseY / 8);
}

void showAbout(QWidget* owner, const QString& programName, const QIcon& icon) {
    QDialog about(owner);
    about.setWindowTitle(QStringLiteral("关于 %1").arg(programName));
    about.setFont(dialogFont());
    // The font is set on the line before, so the size is measured with the 9 pt font and not the
    // default one.
    about.setFixedSize(dialogUnits(&about, 0, 0, 170, 62).size());

    auto* picture = new QLabel(&about);
    picture->setPixmap(icon.pixmap(32, 32));
    picture->setGeometry(dialogUnits(&about, 14, 14, 21, 20));
    auto* text = new QLabel(QStringLiteral("%1，1.0 版").arg(programName), &about);
    text->setGeometry(dialogUnits(&about, 42, 14, 114, 8));
    auto* ok = new QPushButton(QStringLiteral("确定"), &about);
    ok->setGeometry(dialogUnits(&about, 113, 41, 50, 14));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &about, &QDialog::accept);
    about.exec();
}

void addAboutEntry(QWidget* dialog, const QString& programName, const QIcon& icon) {
    // The action is parented to the dialog, so it is destroyed with it, and the lambda's captured
    // dialog pointer cannot outlive its target.
    auto* action = new QAction(QStringLiteral("关于 %1(&A)...").arg(programName), dialog);
    action->setShortcut(QKeySequence(Qt::Key_F1));
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, dialog,
                     [dialog, programName, icon] { showAbout(dialog, programName, icon); });
    dialog->addAction(action);
    dialog->setContextMenuPolicy(Qt::ActionsContextMenu);
}

QString fromGbk(const std::string& bytes) {
    return QString::fromStdU16String(platform::fromGbk(bytes));
}

std::string toGbk(const QString& text, bool* ok) {
    std::string out;
    const bool converted = platform::utf16ToGbk(text.toStdU16String(), out);
    // `ok` may be null; the string is returned whatever the conversion gave.
    if (ok)
        *ok = converted;
    return out;
}

} // namespace companion
