// The login window on a real X display, under a person's pointer: its surface drags the
// frameless window, and a click on one of its links leaves the window where it is.
#include "testing/LoginFixture.h"
#include "testing/RealInput.h"

#include "app/LoginDialog.h"
#include "forum/QSkinWebViewDialog.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Where the window last saw the pointer move, in its own coordinates.
class PointerSeen : public QObject {
public:
    explicit PointerSeen(QWidget* window) { window->installEventFilter(this); }
    QPoint last;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseMove)
            last = static_cast<QMouseEvent*>(event)->pos();
        return false;
    }
};

QSkinWebViewDialog* signUpWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* signUp = qobject_cast<QSkinWebViewDialog*>(w))
            return signUp;
    return nullptr;
}

using LoginDialogOnX = LoginFixture;

// No window manager: the window's mover moves it itself, at once, so that a drag it still
// believes in shows in the window's place as soon as the pointer moves.
TEST_F(LoginDialogOnX, AClickOnALinkLeavesTheWindowWhereItIs) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    testing_support::RealInput input;
    ASSERT_TRUE(input.ok());
    startForum();
    auto dialog = std::make_unique<LoginDialog>();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), testing_support::kHangDeadlineMs));
    const PointerSeen seen(dialog.get());
    const QPoint placed = dialog->pos();
    const QPoint surface(400, 120); // the background picture, no control on it
    const auto pointerAt = [&](QPoint at) {
        input.moveTo(dialog.get(), at);
        return QTest::qWaitFor([&] { return seen.last == at; }, testing_support::kHangDeadlineMs);
    };

    // The press on the link passes through to the window, the link takes the release.
    input.click(dialog->signUpLink(), QPoint(10, 7));
    ASSERT_TRUE(QTest::qWaitFor([] { return signUpWindow() != nullptr; }, testing_support::kHangDeadlineMs));
    delete signUpWindow();
    ASSERT_TRUE(pointerAt(surface));
    EXPECT_EQ(dialog->pos(), placed) << "the window follows the pointer after a click on a link";

    // The mover still drags the window by its surface.
    ASSERT_TRUE(pointerAt(surface));
    input.press();
    input.moveTo(dialog.get(), surface + QPoint(30, 20));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->pos() == placed + QPoint(30, 20); },
                                testing_support::kHangDeadlineMs));
    input.release();
}

} // namespace
