#pragma once
// The forum stand-in on a free loopback port with the demo site, the session signed in as
// 张三 (uid 1) against it, the process-wide request service running, the Documents folder in
// a temporary folder, and a stand-in xdg-open on PATH that records what the client opens.
#include "core/SessionInfo.h"
#include "core/WebServices.h"
#include "forumserver/ForumServer.h"
#include "testing/ClientState.h"
#include "testing/TestSupport.h"

#include "vantor/BaseWindow.h"

#include <httplib.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

class ForumTest : public ::testing::Test {
protected:
    void SetUp() override {
        startForum();
        m_docs = std::make_unique<testing_support::TempDir>();
        m_bin = std::make_unique<testing_support::TempDir>();
        qputenv("XDG_DOCUMENTS_DIR", QByteArray::fromStdString(m_docs->path()));
        resetClientState(); // the services take this test's Documents folder
        m_oldPath = qgetenv("PATH");
        testing_support::writeFile(m_bin->file("xdg-open"),
                                   "#!/bin/sh\nf=$(mktemp \"" + m_bin->path() +
                                       "/open.XXXXXX\")\nprintf '%s' \"$1\" > \"$f.tmp\"\nmv \"$f.tmp\" "
                                       "\"$f.arg\"\nrm -f \"$f\"\n");
        QFile::setPermissions(QString::fromStdString(m_bin->file("xdg-open")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QByteArray::fromStdString(m_bin->path()) + ":" + m_oldPath);

        SessionInfo* s = SessionInfo::instance();
        s->setSiteUrl(site());
        s->setQQLogin(false);
        s->setLoginInfo(QStringLiteral("张三"), QStringLiteral("zhang123"));
        s->setQuestion(0, QString());
        s->setUid(1);
        s->setCreditName(QStringLiteral("金币"));
        WebServices* web = WebServices::instance();
        web->setBaseUrl(site() + "/plugin.php?id=quol:");
        web->setVCGet(true);
        web->start();
    }

    void TearDown() override {
        // A window takes its shadow window along: hold the rest by guarded pointers.
        QList<QPointer<BaseWindow>> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<BaseWindow*>(w))
                open << b;
        for (const QPointer<BaseWindow>& w : open)
            delete w.data();
        QApplication::processEvents();
        if (forum)
            forum->stop();
        qputenv("PATH", m_oldPath);
    }

    // The forum with the demo site on `port` (a free one when 0).
    void startForum(int port = 0) {
        std::string error;
        forum = forum::ForumServer::fromFile(FORUM_DEMO_DATA, &error);
        ASSERT_TRUE(forum) << error;
        // The logger runs once the reply is out: a request counted here has been answered.
        forum->http().set_logger([this](const httplib::Request& req, const httplib::Response&) {
            std::lock_guard<std::mutex> lock(m_hitsLock);
            ++m_answered[req.get_param_value("id")];
        });
        ASSERT_TRUE(forum->start(port));
    }
    // The forum gone, its port refusing connections until startForum(port); gives the port.
    int stopForum() {
        const int port = forum->port();
        forum.reset();
        return port;
    }

    QString site() const { return QString("http://127.0.0.1:%1").arg(forum->port()); }

    int answered(const std::string& id) {
        std::lock_guard<std::mutex> lock(m_hitsLock);
        return m_answered[id];
    }

    // Runs the GUI thread's events until `done` holds or `ms` pass.
    template <class F> static bool pump(F done, int ms = testing_support::kHangDeadlineMs) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            // Closed windows delete themselves later; no event loop runs here to do it.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QThread::msleep(2);
        }
        return true;
    }
    // Runs events for `ms`, for checks that something does not happen.
    static void settle(int ms = 300) {
        pump([] { return false; }, ms);
    }

    // The addresses handed to the browser so far.
    QStringList opened() const {
        QStringList out;
        for (const QFileInfo& f :
             QDir(QString::fromStdString(m_bin->path())).entryInfoList({"*.arg"}, QDir::Files))
            out << QString::fromStdString(testing_support::readFile(f.absoluteFilePath().toStdString()));
        return out;
    }
    // What the browser was asked to open, waiting for `count` openings: plain addresses as they
    // are, forwarding pages (private files holding the forwarding address) as that address.
    QStringList openedAddresses(int count) {
        pump([&] { return opened().size() >= count; });
        QStringList out;
        for (const QString& arg : opened()) {
            if (arg.startsWith('/')) {
                const QString page = QString::fromStdString(testing_support::readFile(arg.toStdString()));
                const int at = page.indexOf("url=");
                out << page.mid(at + 4, page.indexOf('"', at) - at - 4).replace("&amp;", "&");
            } else {
                out << arg;
            }
        }
        return out;
    }

    template <class T> static QList<T*> windows() {
        QList<T*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* t = qobject_cast<T*>(w))
                out << t;
        return out;
    }

    std::unique_ptr<forum::ForumServer> forum;

private:
    std::unique_ptr<testing_support::TempDir> m_docs;
    std::unique_ptr<testing_support::TempDir> m_bin;
    QByteArray m_oldPath;
    std::mutex m_hitsLock;
    std::map<std::string, int> m_answered;
};
