/*
 * Runs HttpDownload against a loopback HTTP server whose routes, registered in SetUp, serve a
 * whole file, a chunked body, an error page, a cut body, a stalled body, a redirect and a held
 * response. Each test calls download() and watches sig_finish and sig_process through QSignalSpy,
 * then checks succeeded(), isBusy() or the file on disk. The stall and slow routes block their
 * server thread on m_release, which tests and TearDown set so those threads can return. Failed
 * transfers are expected to leave no file, and a busy or reset downloader must not emit an extra
 * finish.
 */
#include "forum/HttpDownload.h"

#include "testing/LoopbackHttp.h"
#include "testing/TestSupport.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/resource.h>

namespace {

using testing_support::readFile;
using testing_support::TempDir;

// The content of any byte depends only on its position, cycling a to z: index 27 holds 'b' because
// 27 % 26 = 1, so a slice of body(5000) can be compared against the whole.
std::string body(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

class HttpDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = m_http.server();
        s.Get("/file.zip", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(body(300000), "application/zip");
        });
        // No length announced: the body comes in chunks.
        s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            // The offset is the count of bytes already sent, so slices of 1000 go out at offsets
            // 0, 1000, up to 4000, and the call at 5000 ends the body: exactly body(5000) in five
            // writes.
            res.set_chunked_content_provider("application/zip", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= 5000) {
                    sink.done();
                    return true;
                }
                const std::string part = body(5000).substr(offset, 1000);
                sink.write(part.data(), part.size());
                return true;
            });
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>not here</html>", "text/html");
        });
        // Announces 1000 bytes, sends 500 and drops the connection.
        s.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "application/zip",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The second call comes at offset 500; returning false
                                         // aborts the response, so the client gets 500 of the 1000
                                         // bytes announced.
                                         if (offset > 0)
                                             return false;
                                         sink.write(std::string(500, 'x').data(), 500);
                                         return true;
                                     });
        });
        // Sends half of what it announces, then says nothing more until the test ends.
        s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "application/zip",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The first call sends 500 bytes; the next one waits
                                         // silently with the connection open, which is what the
                                         // client's transfer timeout must catch.
                                         if (offset == 0) {
                                             sink.write(std::string(500, 'x').data(), 500);
                                             return true;
                                         }
                                         testing_support::waitUntil([this] { return m_release.load(); });
                                         return false;
                                     });
        });
        s.Get("/moved",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file.zip"); });
        // Holds the GET until the test lets it go.
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            // Blocks this handler's server thread, so the download stays busy until the test sets
            // m_release.
            testing_support::waitUntil([this] { return m_release.load(); });
            res.set_content("late", "application/zip");
        });
        m_http.start();
    }
    // Frees any handler still blocked in waitUntil, so the server threads can return when m_http
    // is destroyed after TearDown.
    void TearDown() override { m_release = true; }

    QString url(const std::string& path) const { return QString::fromStdString(m_http.url(path)); }
    QString local(const std::string& name) const { return QString::fromStdString(m_dir.file(name)); }

    // Runs one download to its end; returns the number of sig_finish.
    int run(HttpDownload& download, const std::string& name, const std::string& path) {
        QSignalSpy finished(&download, &HttpDownload::sig_finish);
        download.download(local(name), url(path));
        // EXPECT instead of ASSERT, so a hang is reported yet the count is still returned; after a
        // timed-out wait it is 0.
        EXPECT_TRUE(finished.wait(testing_support::kHangDeadlineMs));
        return finished.count();
    }

    testing_support::LoopbackHttp m_http;
    TempDir m_dir;
    std::atomic<bool> m_release{false};
};

TEST_F(HttpDownloadTest, WholeFileArrivesWithProgressAndEndsIdle) {
    HttpDownload download;
    QSignalSpy progress(&download, &HttpDownload::sig_process);
    // The target lies two folders below the temp folder root.
    EXPECT_EQ(run(download, "sub/dir/file.zip", "/file.zip"), 1);

    EXPECT_TRUE(download.succeeded());
    EXPECT_FALSE(download.isBusy());
    EXPECT_EQ(readFile(m_dir.file("sub/dir/file.zip")), body(300000));
    ASSERT_FALSE(progress.isEmpty());
    // Both arguments of the last report equal the full 300000 bytes, so the final progress covers
    // the whole body.
    EXPECT_EQ(progress.last().at(0).toInt(), 300000);
    EXPECT_EQ(progress.last().at(1).toInt(), 300000);
}

TEST_F(HttpDownloadTest, ABodyWithoutAnnouncedLengthIsStillFetched) {
    HttpDownload download;
    EXPECT_EQ(run(download, "file.zip", "/chunked"), 1);
    EXPECT_TRUE(download.succeeded());
    EXPECT_EQ(readFile(m_dir.file("file.zip")), body(5000));
}

TEST_F(HttpDownloadTest, AnOlderLongerFileIsReplacedWhole) {
    // The old file is longer than the new body; an exact match afterwards shows the file was
    // truncated, not overwritten in place with "old tail" left behind.
    testing_support::writeFile(m_dir.file("file.zip"), body(400000) + "old tail");
    HttpDownload download;
    run(download, "file.zip", "/file.zip");
    EXPECT_EQ(readFile(m_dir.file("file.zip")), body(300000));
}

// Error pages, cut bodies and unreachable servers end the download as failed, with no file left.
TEST_F(HttpDownloadTest, FailuresEndWithSignalAndLeaveNoFile) {
    // No server is started on this port, so the third case fails at connect.
    const int closedPort = testing_support::freePort();
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(closedPort) + "/file.zip";
    for (const auto& [name, address] :
         std::vector<std::pair<std::string, QString>>{{"404", url("/missing")},
                                                      {"cut", url("/cut")},
                                                      {"refused", QString::fromStdString(unreachable)}}) {
        SCOPED_TRACE(name);
        HttpDownload download;
        QSignalSpy finished(&download, &HttpDownload::sig_finish);
        download.download(local(name), address);
        // ASSERT, so a case that hangs stops the loop; SCOPED_TRACE names the case in any failure.
        ASSERT_TRUE(finished.wait(testing_support::kHangDeadlineMs));
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(download.succeeded());
        EXPECT_FALSE(download.isBusy());
        EXPECT_FALSE(QFile::exists(local(name)));
    }
}

// Bytes that never reach the file (a full disk; here a file size limit) make no download,
// though the server sent them all.
TEST_F(HttpDownloadTest, BytesThatDoNotReachTheFileFailTheDownload) {
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of the signal
    // killing the test process.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 100000 bytes is below the 300000-byte body, so writing stops a third of the way in.
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    HttpDownload download;
    QSignalSpy finished(&download, &HttpDownload::sig_finish);
    download.download(local("full.zip"), url("/file.zip"));
    const bool ended = finished.wait(testing_support::kHangDeadlineMs);
    // The limit and the signal are restored before any ASSERT can return, so a failure cannot
    // leave later tests under the 100000-byte cap.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(download.succeeded());
    EXPECT_FALSE(download.isBusy());
    EXPECT_FALSE(QFile::exists(local("full.zip")));
}

TEST_F(HttpDownloadTest, ARedirectIsFollowedToTheFile) {
    HttpDownload download;
    EXPECT_EQ(run(download, "moved.zip", "/moved"), 1);
    EXPECT_TRUE(download.succeeded());
    EXPECT_EQ(readFile(m_dir.file("moved.zip")), body(300000));
}

// A server that stops sending ends the download as failed, and the downloader is free again.
TEST_F(HttpDownloadTest, AStalledTransferTimesOut) {
    HttpDownload download;
    // 300 ms is far less than the stall, which lasts until m_release is set.
    download.setTransferTimeout(300);
    EXPECT_EQ(run(download, "stalled.zip", "/stall"), 1);
    EXPECT_FALSE(download.succeeded());
    EXPECT_FALSE(download.isBusy());
    EXPECT_FALSE(QFile::exists(local("stalled.zip")));
    // Lets the stalled handler return, so its server thread is free before the next transfer.
    m_release = true;
    // The short limit was for the stalled transfer only: a busy machine pauses a healthy one too.
    download.setTransferTimeout(testing_support::kHangDeadlineMs);
    EXPECT_EQ(run(download, "file.zip", "/file.zip"), 1);
    EXPECT_TRUE(download.succeeded());
}

TEST_F(HttpDownloadTest, ASecondDownloadWhileBusyIsDropped) {
    HttpDownload download;
    QSignalSpy finished(&download, &HttpDownload::sig_finish);
    download.download(local("first"), url("/slow"));
    // Issued while the first GET is still held by /slow, since m_release is only set after both
    // calls.
    download.download(local("second"), url("/file.zip"));
    m_release = true;
    ASSERT_TRUE(finished.wait(testing_support::kHangDeadlineMs));
    EXPECT_EQ(readFile(m_dir.file("first")), "late");
    EXPECT_FALSE(QFile::exists(local("second")));
    // A further 300 ms in which no second sig_finish may arrive.
    EXPECT_FALSE(finished.wait(300));
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(HttpDownloadTest, ResetAbandonsTheTransferSilentlyAndAllowsTheNext) {
    HttpDownload download;
    QSignalSpy finished(&download, &HttpDownload::sig_finish);
    QSignalSpy progress(&download, &HttpDownload::sig_process);
    download.download(local("abandoned"), url("/slow"));
    ASSERT_TRUE(download.isBusy());
    // Reset while /slow still holds the GET; the abandoned reply only arrives after m_release is
    // set below.
    download.reset();
    EXPECT_FALSE(download.isBusy());

    EXPECT_EQ(run(download, "file.zip", "/file.zip"), 1);
    EXPECT_TRUE(download.succeeded());
    m_release = true;
    EXPECT_FALSE(finished.wait(300)); // nothing more comes for the abandoned one
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(HttpDownloadTest, AFileThatCannotBeOpenedEndsIdleAtOnce) {
    HttpDownload download;
    QSignalSpy finished(&download, &HttpDownload::sig_finish);
    // A folder cannot be opened as a file, so download() returns idle at once without emitting
    // sig_finish.
    download.download(QString::fromStdString(m_dir.path()), url("/file.zip")); // a folder
    EXPECT_FALSE(download.isBusy());
    EXPECT_EQ(finished.count(), 0);
}

} // namespace
