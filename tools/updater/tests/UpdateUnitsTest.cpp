// The pieces of the update run: list, line joining, addresses, signatures, downloads.
#include "UpdateHttp.h"
#include "UpdateInstall.h"
#include "UpdateList.h"
#include "UpdateSite.h"
#include "UpdateTrust.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace zephrun;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Three of the four children count. b has no text and is skipped, c has no sha256 attribute and
// gets an empty digest, and d's name comes from CDATA; a root named List is accepted.
TEST(UpdateList, NamesEachChildByItsFirstNodeAndSkipsEmptyChildren) {
    const auto files = parseUpdateList("<List><a sha256=\"ab\">x.txt</a><b/><c>dir\\y.dll</c>"
                                       "<d sha256=\"cd\"><![CDATA[z.txt]]></d></List>");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "x.txt");
    EXPECT_EQ(files[0].sha256, "ab");
    EXPECT_EQ(files[1].name, "dir\\y.dll");
    EXPECT_EQ(files[1].sha256, "");
    EXPECT_EQ(files[2].name, "z.txt");
}

// Unparseable text, an empty root and a root holding only text all give an empty list instead of
// an error.
TEST(UpdateList, NoRootOrNoChildrenGivesNothing) {
    EXPECT_TRUE(parseUpdateList("").empty());
    EXPECT_TRUE(parseUpdateList("not xml at all").empty());
    EXPECT_TRUE(parseUpdateList("<Files></Files>").empty());
    EXPECT_TRUE(parseUpdateList("<Files>text only</Files>").empty());
}

TEST(UpdateList, KeepsGbkBytes) {
    // The name's bytes come back exactly as given, with no encoding conversion.
    const std::string gbkName = "\xC6\xA4\xB7\xF4\\bg.png";
    const auto files = parseUpdateList("<Files><f sha256=\"00\">" + gbkName + "</f></Files>");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, gbkName);
}

TEST(UpdateHttp, JoinLinesDropsLineEndsAndCarriageReturnsBeforeThem) {
    // Each LF is removed together with one CR directly before it, and a trailing CR is dropped as
    // well; a CR inside the text stays.
    EXPECT_EQ(joinLines("http://x/update\r\n"), "http://x/update");
    EXPECT_EQ(joinLines("a\nb\r\nc"), "abc");
    EXPECT_EQ(joinLines("a\rb"), "a\rb"); // a lone CR inside is text
    EXPECT_EQ(joinLines("http://x/update\r"), "http://x/update");
    EXPECT_EQ(joinLines(""), "");
}

TEST(UpdateHttp, FileAddressUsesSlashesAndEncodesOtherBytes) {
    // Backslashes become folder slashes, and the other listed bytes are percent-encoded in
    // upper-case hex: space becomes %20, '#' becomes %23 and '?' becomes %3F.
    EXPECT_EQ(fileAddress("http://h/u", "skin\\main\\bg.png"), "http://h/u/skin/main/bg.png");
    EXPECT_EQ(fileAddress("http://h/u", "a b#?.txt"), "http://h/u/a%20b%23%3F.txt");
    EXPECT_EQ(fileAddress("http://h/u", "\xC6\xA4"), "http://h/u/%C6%A4");
    // The second byte of a double-byte character may be '\\': it is no folder separator.
    EXPECT_EQ(fileAddress("http://h/u", "\x95\x5C\\a"), "http://h/u/%95%5C/a");
}

TEST(UpdateTrust, DigestTextMustBe64HexDigits) {
    // The digest text must be exactly 64 hex digits in either case; 65 characters, or 63 digits
    // plus a 'g', fail.
    const std::string hex(64, 'a');
    EXPECT_TRUE(parseDigest(hex));
    EXPECT_TRUE(parseDigest(std::string(64, 'F')));
    EXPECT_FALSE(parseDigest(""));
    EXPECT_FALSE(parseDigest(hex + "a"));
    EXPECT_FALSE(parseDigest(std::string(63, 'a') + "g"));
}

TEST(UpdateTrust, FileDigestMatchesSha256) {
    TempDir dir;
    writeFile(dir.file("f"), "abc");
    const auto digest = fileDigest(dir.file("f"));
    ASSERT_TRUE(digest);
    // The expected value is the well-known SHA-256 of "abc". A missing file gives no digest
    // instead of throwing.
    EXPECT_EQ(*digest, *parseDigest("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_FALSE(fileDigest(dir.file("missing")));
}

TEST(UpdateTrust, PublicKeyIsBase64OfExactly32Bytes) {
    zephrun_test::UpdateSite site;
    // Surrounding spaces and CR LF are trimmed. Valid Base64 of the wrong length fails, whether
    // too short (AAAA decodes to 3 bytes) or too long (the key plus extra bytes), and so does
    // non-Base64 text.
    EXPECT_TRUE(decodePublicKey(site.keyBase64()));
    EXPECT_TRUE(decodePublicKey(" " + site.keyBase64() + "\r\n"));
    EXPECT_FALSE(decodePublicKey(""));
    EXPECT_FALSE(decodePublicKey("AAAA"));
    EXPECT_FALSE(decodePublicKey(site.keyBase64() + "AAAA"));
    EXPECT_FALSE(decodePublicKey("not base64 at all!"));
}

TEST(UpdateTrust, SignatureChecksMessageKeyAndLength) {
    zephrun_test::UpdateSite site;
    const auto key = *decodePublicKey(site.keyBase64());
    const std::string signature = site.sign("list");
    // A changed message, a signature of 63 or 65 bytes, and a single flipped bit all fail
    // verification.
    EXPECT_TRUE(verifySignature("list", signature, key));
    EXPECT_FALSE(verifySignature("list!", signature, key));
    EXPECT_FALSE(verifySignature("list", signature.substr(0, 63), key));
    EXPECT_FALSE(verifySignature("list", signature + "x", key));
    std::string flipped = signature;
    flipped[10] ^= 1;
    EXPECT_FALSE(verifySignature("list", flipped, key));
}

// A publisher following the README: key, raw public key and signature made with openssl.
TEST(UpdateTrust, OpensslMadeSignatureVerifies) {
    // The test is skipped, not failed, where the openssl command is missing.
    if (std::system("openssl version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "openssl is not available";
    TempDir dir;
    const std::string d = dir.path();
    writeFile(d + "/update_files.php", "<Files><File sha256=\"00\">a.txt</File></Files>\r\n");
    const std::string commands =
        "cd '" + d +
        "' && openssl genpkey -algorithm ed25519 -out key.pem 2>/dev/null"
        " && openssl pkey -in key.pem -pubout -outform DER | tail -c 32 | base64 > key.txt"
        " && openssl pkeyutl -sign -inkey key.pem -rawin -in update_files.php -out update_files.php.sig";
    ASSERT_EQ(std::system(commands.c_str()), 0);

    const auto key = decodePublicKey(readFile(d + "/key.txt"));
    ASSERT_TRUE(key);
    EXPECT_TRUE(
        verifySignature(readFile(d + "/update_files.php"), readFile(d + "/update_files.php.sig"), *key));
    // Appending one space fails, which shows the signature covers the exact bytes.
    EXPECT_FALSE(verifySignature(readFile(d + "/update_files.php") + " ",
                                 readFile(d + "/update_files.php.sig"), *key));
}

TEST(UpdateDownload, ReportsTheSizeFirstAndEveryPiece) {
    zephrun_test::UpdateSite site;
    const std::string content(100000, 'x');
    site.addFile("big.bin", content);
    TempDir dir;
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    ASSERT_TRUE(DownloadFile(
        site.base() + "/update/big.bin", dir.file("big.bin"),
        [&](std::int64_t received, std::int64_t total) { reports.emplace_back(received, total); }));
    EXPECT_EQ(readFile(dir.file("big.bin")), content);
    ASSERT_GE(reports.size(), 2u);
    using Report = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(reports.front(), Report(0, 100000));
    EXPECT_EQ(reports.back(), Report(100000, 100000));
}

TEST(UpdateDownload, FailureLeavesNoFileAndAStopEndsIt) {
    zephrun_test::UpdateSite site;
    TempDir dir;
    // A 404 and a port with no listener both fail, and no file is left at the local path.
    EXPECT_FALSE(DownloadFile(site.base() + "/update/missing.bin", dir.file("m"), {}));
    EXPECT_FALSE(fs::exists(dir.file("m")));
    EXPECT_FALSE(DownloadFile("http://127.0.0.1:" + std::to_string(testing_support::freePort()) + "/x",
                              dir.file("n"), {}));

    site.addFile("f.bin", "content");
    // A stop flag that is already set ends the download and leaves no file; a file: address is
    // refused as well.
    StopFlag stop{true};
    EXPECT_FALSE(DownloadFile(site.base() + "/update/f.bin", dir.file("f"), {}, &stop));
    EXPECT_FALSE(fs::exists(dir.file("f")));
    EXPECT_FALSE(DownloadFile("file:///etc/hostname", dir.file("g"), {}));
}

TEST(UpdateHttp, TextNeedsASuccessStatus) {
    zephrun_test::UpdateSite site;
    EXPECT_EQ(HttpGetText(site.base() + "/plugin.php?id=quol:get_info&type=updateurl"),
              site.base() + "/update");
    EXPECT_EQ(HttpGetText(site.base() + "/plugin.php?id=quol:other"), "");
}

TEST(UpdateInstall, ReplacedFilesKeepTheirModeNewProgramsBecomeExecutable) {
    TempDir dir;
    writeFile(dir.file("s1"), "#!/bin/sh\n");
    writeFile(dir.file("s2"), "plain");
    writeFile(dir.file("s3"), "#!/bin/sh\nnew\n");
    writeFile(dir.file("old"), "old");
    fs::permissions(dir.file("old"), fs::perms(0700));
    fs::create_directories(dir.file("inst"));
    // Missing folders are created. A new file starting with #! gets 0755 and other new files 0644,
    // while a replaced file keeps its 0700 mode and gets the new content.
    const auto result = installFiles({{dir.file("s1"), dir.file("inst/sub/prog")},
                                      {dir.file("s2"), dir.file("inst/doc.txt")},
                                      {dir.file("s3"), dir.file("old")}});
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(fs::status(dir.file("inst/sub/prog")).permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(dir.file("inst/doc.txt")).permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(dir.file("old")).permissions(), fs::perms(0700));
    EXPECT_EQ(readFile(dir.file("old")), "#!/bin/sh\nnew\n");
}

TEST(UpdateInstall, AFailedItemRestoresEverythingBefore) {
    TempDir dir;
    writeFile(dir.file("new1"), "new1");
    writeFile(dir.file("t1"), "old1");
    fs::create_directories(dir.file("t2")); // a folder where a file should go
    // The second item's source is missing, so the install fails with t3 named as the failed
    // target. t1 gets its old content back, and neither t3 nor t1.zephrun-new remains.
    const auto result = installFiles({{dir.file("new1"), dir.file("t1")},
                                      {dir.file("missing"), dir.file("t3")},
                                      {dir.file("new1"), dir.file("t2")}});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failedTarget, dir.file("t3"));
    EXPECT_EQ(readFile(dir.file("t1")), "old1");
    EXPECT_FALSE(fs::exists(dir.file("t3")));
    EXPECT_FALSE(fs::exists(dir.file("t1.zephrun-new")));
}

// A link planted in the installation must never be written through.
TEST(UpdateInstall, ALinkAtATemporaryNameIsRefusedNotFollowed) {
    TempDir dir;
    writeFile(dir.file("new"), "new");
    writeFile(dir.file("outside"), "outside");
    writeFile(dir.file("t1"), "old1");
    writeFile(dir.file("t2"), "old2");
    // A symlink at t2's temporary name makes t2 fail without anything being written through the
    // link, and the already installed t1 is rolled back.
    fs::create_symlink(dir.file("outside"), dir.file("t2.zephrun-new"));
    writeFile(dir.file("t1.zephrun-new"), "left by an earlier run"); // a plain file is replaced
    const auto result = installFiles({{dir.file("new"), dir.file("t1")}, {dir.file("new"), dir.file("t2")}});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failedTarget, dir.file("t2"));
    EXPECT_EQ(readFile(dir.file("outside")), "outside");
    EXPECT_EQ(readFile(dir.file("t1")), "old1");
    EXPECT_EQ(readFile(dir.file("t2")), "old2");

    // With the link removed, the same install succeeds, so the plain leftover at t1.zephrun-new is
    // no obstacle.
    fs::remove(dir.file("t2.zephrun-new"));
    ASSERT_TRUE(installFiles({{dir.file("new"), dir.file("t1")}, {dir.file("new"), dir.file("t2")}}).ok);
    EXPECT_EQ(readFile(dir.file("t1")), "new");
    EXPECT_EQ(readFile(dir.file("t2")), "new");
}

TEST(UpdateDownload, ALinkAtTheLocalPathIsRefusedNotFollowed) {
    zephrun_test::UpdateSite site;
    site.addFile("f.bin", "content");
    TempDir dir;
    writeFile(dir.file("outside"), "outside");
    // When the local path is itself a symlink, the download fails, the link's target keeps its
    // content and the link stays.
    fs::create_symlink(dir.file("outside"), dir.file("f"));
    EXPECT_FALSE(DownloadFile(site.base() + "/update/f.bin", dir.file("f"), {}));
    EXPECT_EQ(readFile(dir.file("outside")), "outside");
    EXPECT_TRUE(fs::is_symlink(dir.file("f")));

    // A plain file already at the path is replaced by the full download, not appended to.
    writeFile(dir.file("g"), "an earlier, partial copy");
    ASSERT_TRUE(DownloadFile(site.base() + "/update/f.bin", dir.file("g"), {}));
    EXPECT_EQ(readFile(dir.file("g")), "content");
}

} // namespace
