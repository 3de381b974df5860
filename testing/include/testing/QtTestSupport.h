#pragma once
// Helpers for the client tests: a temporary home (Documents and ~/.config inside it), and
// acting on the modal box that a blocking call opens.
#include "testing/TestSupport.h"

#include <QApplication>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

// Sets an environment variable for its lifetime through Qt, under the lock that Qt's own
// readers take: a thread that starts reads the environment (Qt asks for QT_NO_GLIB), and a
// plain setenv() that adds a variable moves the environment away under such a reader.
class QtScopedEnv {
public:
    QtScopedEnv(const char* name, const std::string& value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name)) {
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~QtScopedEnv() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    QtScopedEnv(const QtScopedEnv&) = delete;
    QtScopedEnv& operator=(const QtScopedEnv&) = delete;

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// Points HOME, XDG_DOCUMENTS_DIR and XDG_CONFIG_HOME into a fresh folder for its lifetime.
class TempHome {
public:
    std::string path() const { return m_dir.path(); }
    QString users() const { return QString::fromStdString(m_dir.file("Documents/Sorvan/IM/Users/")); }

private:
    testing_support::TempDir m_dir;
    QtScopedEnv m_home{"HOME", m_dir.path()};
    QtScopedEnv m_documents{"XDG_DOCUMENTS_DIR", m_dir.file("Documents")};
    QtScopedEnv m_config{"XDG_CONFIG_HOME", m_dir.file(".config")};
};

// Everything the Qt message handler receives while it is installed.
class MessageCapture {
public:
    MessageCapture() {
        s_messages = &m_messages;
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { s_messages->append(text); });
    }
    ~MessageCapture() {
        qInstallMessageHandler(m_previous);
        s_messages = nullptr;
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;
    const QStringList& messages() const { return m_messages; }

private:
    static inline QStringList* s_messages = nullptr;
    QStringList m_messages;
    QtMessageHandler m_previous;
};

// Text from outside with markup of every kind a label could render: a picture, a link, bold.
inline QString markupText(const QString& picture) {
    return QStringLiteral("<img src=\"file://%1\"><a href=\"http://127.0.0.1:9/\">链接</a><b>粗</b>")
        .arg(picture);
}

// Whether a label shows its text as markup: what it draws differs from the same text drawn as
// it stands.
inline bool labelShowsMarkup(QLabel* label) {
    const Qt::TextFormat format = label->textFormat();
    const QImage shown = label->grab().toImage();
    label->setTextFormat(Qt::PlainText);
    const QImage literal = label->grab().toImage();
    label->setTextFormat(format);
    return shown != literal;
}

namespace qt_test_detail {
// Runs `act` on what `find` gives as soon as it gives a window, looking every 10 ms until the
// test's one deadline, and only while the test that asked runs: a look left over must not act
// on a later test's window.
inline void
whenFound(QWidget* (*find)(), std::function<void(QWidget*)> act,
          QDeadlineTimer until = QDeadlineTimer(testing_support::kHangDeadlineMs),
          const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
    QTimer::singleShot(10, [find, act, until, test] {
        if (::testing::UnitTest::GetInstance()->current_test_info() != test)
            return;
        if (QWidget* w = find())
            act(w);
        else if (!until.hasExpired())
            whenFound(find, act, until, test);
    });
}
} // namespace qt_test_detail

// Runs `act` on the modal window as soon as one is open, so that a blocking exec() inside the
// test can be answered.
inline void whenModal(std::function<void(QWidget*)> act) {
    qt_test_detail::whenFound(&QApplication::activeModalWidget, std::move(act));
}

// As whenModal, for the pop-up menu that a blocking pop() opens.
inline void whenPopup(std::function<void(QWidget*)> act) {
    qt_test_detail::whenFound(&QApplication::activePopupWidget, std::move(act));
}

// Clicks the item with that text of the next pop-up menu (closes it when there is none).
inline void chooseMenuItem(const QString& text) {
    whenPopup([text](QWidget* popup) {
        auto* menu = qobject_cast<QMenu*>(popup);
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        menu->close();
    });
}
