#pragma once
// What the client writes down while a test runs: its log file (in a temporary folder of its
// own) and every message of Qt's handler, both seen to take a line before the test acts, so
// that what a test then finds in neither was never written.
#include "testing/QtTestSupport.h"
#include "testing/TestSupport.h"

#include "tessaly/LogFile.h"

#include <QDebug>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

class ClientLog {
public:
    ClientLog() {
        LogFile::inst().setFile(m_path, true);
        LogFile::inst().write("log ready");
        qDebug() << "messages ready";
    }
    ~ClientLog() { LogFile::inst().setFile(std::string(), false); }
    ClientLog(const ClientLog&) = delete;
    ClientLog& operator=(const ClientLog&) = delete;

    // Whether both took their first line.
    bool ready() const {
        return text().contains("log ready") && m_capture.messages().contains("messages ready");
    }
    QString text() const { return QString::fromStdString(testing_support::readFile(m_path)); }
    const QStringList& messages() const { return m_capture.messages(); }

    // Fails the test for each of `secrets` that the log or a message holds.
    void expectNone(const QStringList& secrets) const {
        const QString log = text();
        for (const QString& secret : secrets) {
            SCOPED_TRACE(secret.toStdString());
            EXPECT_FALSE(log.contains(secret));
            for (const QString& message : messages())
                EXPECT_FALSE(message.contains(secret)) << message.toStdString();
        }
    }

private:
    testing_support::TempDir m_dir;
    std::string m_path = m_dir.file("client.log");
    MessageCapture m_capture;
};
