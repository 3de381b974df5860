#pragma once
// What the two companion programs (updater and configurator) share on screen: the message
// box they report through, dialog-unit geometry, the About box and GBK text at the INI border.
#include <QIcon>
#include <QRect>
#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace companion {

// Tells the user something: a message box with one OK button "确定", owned by `owner` and
// titled with the program's name. Tests put a recorder in its place.
using MessageSink = std::function<void(QWidget* owner, const QString& text)>;
MessageSink messageBoxSink(const QString& programName);

// The 9 pt font of the companion dialogs.
QFont dialogFont();

// A control's place given in dialog units, converted with the widget's font the way dialog
// templates are laid out (horizontal units of a quarter average character width, vertical
// units of an eighth of the character height).
QRect dialogUnits(const QWidget* dialog, int x, int y, int width, int height);

// The About box: caption "关于 <name>", the program icon, "<name>，1.0 版" and "确定".
void showAbout(QWidget* owner, const QString& programName, const QIcon& icon);
// Makes the About box reachable from the dialog: "关于 <name>(&A)..." in its context menu
// (right mouse button, or the menu key) and on F1.
void addAboutEntry(QWidget* dialog, const QString& programName, const QIcon& icon);

// config.ocx holds GBK text. Invalid GBK reads as empty; `ok` is false when a character
// has no GBK form (the result is then empty).
QString fromGbk(const std::string& bytes);
std::string toGbk(const QString& text, bool* ok = nullptr);

} // namespace companion
