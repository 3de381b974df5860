// The configurator's window driven with QTest on a config.ocx in a temporary folder.
#include "MaridelDlg.h"
#include "config/ClientConfig.h"
#include "testing/TestSupport.h"
#include "win32/Ini.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// The exact texts the dialog passes to its sink, compared after conversion from UTF-8.
const char* const Refused = "请填写后再保存!";
const char* const Saved = "保存成功!";

// Declaring messages before dialog means it is built first and destroyed last, so the recording
// sink never appends to a list that is gone. The dialog is shown so that clicks and visibility
// checks behave as they would for a user.
struct Configurator {
    explicit Configurator(const std::string& path)
        : dialog(path, [this](QWidget*, const QString& text) { messages << text; }) {
        dialog.show();
    }
    // Finds a field by the object name the constructor gave it; a renamed field yields null here.
    QLineEdit* field(const char* name) { return dialog.findChild<QLineEdit*>(QString::fromLatin1(name)); }
    void fill(const QString& webSite, const QString& softName, const QString& reg) {
        // As if pasted: key clicks cannot carry Chinese text.
        for (auto [name, text] : {std::pair{"webSite", webSite}, {"softName", softName}, {"reg", reg}}) {
            field(name)->selectAll();
            // Selecting everything first makes insert replace the field's text instead of adding
            // to it.
            field(name)->insert(text);
        }
    }
    // The click runs SaveSettings synchronously, so messages and the file are final when save()
    // returns.
    void save() { QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton); }

    QStringList messages;
    CMaridelDlg dialog;
};

std::string value(const std::string& path, const clientconfig::Key& key) {
    return clientconfig::readText(path, key);
}

// CRLF lines, a leading comment and keys outside the three site keys (ChatPort, SoftVersion, and
// an UpdateKey value that ends in '='), against which a save must change only the site keys.
// SoftName is stored as GBK bytes.
const std::string Existing =
    "; site file\r\n[Server]\r\nWebSite=http://old.example\r\nChatPort=8000\r\n"
    "UpdateKey=abc=\r\n[Client]\r\nSoftName=\xCB\xD1\xB7\xB6\r\nSoftVersion=20240101\r\n"
    "[Other]\r\nReg=register\r\n";

TEST(Configurator, OpensWithTheThreeSiteKeys) {
    TempDir dir;
    const std::string path = clientconfig::pathIn(dir.path());
    writeFile(path, Existing);
    Configurator c(path);
    EXPECT_EQ(c.field("webSite")->text(), QStringLiteral("http://old.example"));
    EXPECT_EQ(c.field("softName")->text(), QStringLiteral("搜范"));
    EXPECT_EQ(c.field("reg")->text(), QStringLiteral("register"));
    bool about = false;
    for (QAction* action : c.dialog.actions())
        about = about || action->text() == QStringLiteral("关于 Maridel(&A)...");
    EXPECT_TRUE(about);
}

// With no file, every field loads empty and the first save has to create the file.
TEST(Configurator, MissingFileShowsEmptyFieldsAndTheFirstSaveCreatesIt) {
    TempDir dir;
    const std::string path = clientconfig::pathIn(dir.path());
    Configurator c(path);
    EXPECT_TRUE(c.field("webSite")->text().isEmpty());
    c.fill(QStringLiteral("http://bbs.example.com"), QStringLiteral("论坛助手"), QStringLiteral("register"));
    c.save();
    EXPECT_EQ(c.messages, QStringList{QString::fromUtf8(Saved)});
    EXPECT_EQ(value(path, clientconfig::keys::WebSite), "http://bbs.example.com");
    EXPECT_EQ(value(path, clientconfig::keys::SoftName), "\xC2\xDB\xCC\xB3\xD6\xFA\xCA\xD6"); // GBK
    EXPECT_EQ(value(path, clientconfig::keys::Reg), "register");
}

// writtenRegLine is searched for as a raw line of the file, so the blanks of a Reg kept as entered
// are checked exactly, for example "Reg=  \r\n".
struct SaveCase {
    const char* name;
    const char* webSite;
    const char* softName;
    const char* reg;
    const char* message;
    const char* writtenWebSite; // nullptr: the file stays as it was
    const char* writtenSoftName;
    const char* writtenRegLine;
};

void PrintTo(const SaveCase& c, std::ostream* out) {
    *out << c.name;
}

class ConfiguratorSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(ConfiguratorSave, ChecksTrimsAndWritesOnlyTheSiteKeys) {
    const SaveCase& p = GetParam();
    TempDir dir;
    const std::string path = clientconfig::pathIn(dir.path());
    writeFile(path, Existing);
    Configurator c(path);
    c.fill(QString::fromUtf8(p.webSite), QString::fromUtf8(p.softName), QString::fromUtf8(p.reg));
    c.save();

    EXPECT_EQ(c.messages, QStringList{QString::fromUtf8(p.message)});
    // Saving, whether it succeeds or is refused, never closes the dialog.
    EXPECT_TRUE(c.dialog.isVisible());
    EXPECT_EQ(c.field("webSite")->text(), QString::fromUtf8(p.webSite)); // the field keeps what was typed
    const std::string after = readFile(path);
    // A null expectation means the file must stay byte for byte as it was written.
    if (!p.writtenWebSite) {
        EXPECT_EQ(after, Existing);
        return;
    }
    EXPECT_EQ(value(path, clientconfig::keys::WebSite), p.writtenWebSite);
    EXPECT_EQ(value(path, clientconfig::keys::SoftName), p.writtenSoftName);
    EXPECT_NE(after.find(p.writtenRegLine), std::string::npos) << after;
    // Everything else stays as it was.
    EXPECT_EQ(value(path, clientconfig::keys::SoftVersion), "20240101");
    EXPECT_EQ(value(path, clientconfig::keys::UpdateKey), "abc=");
    EXPECT_EQ(clientconfig::readNumber(path, clientconfig::keys::ChatPort), 8000u);
    // The leading comment line is still at offset 0, so the rewrite kept the file's head.
    EXPECT_EQ(after.rfind("; site file\r\n", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfiguratorSave,
    ::testing::Values(
        SaveCase{"Plain", "http://new.example", "Name", "reg", Saved, "http://new.example", "Name",
                 "Reg=reg\r\n"},
        SaveCase{"TrimmedAddressAndName", "  http://new.example ", " Name\t", "reg", Saved,
                 "http://new.example", "Name", "Reg=reg\r\n"},
        SaveCase{"RegOfBlanksIsSavedAsEntered", "http://new.example", "Name", "  ", Saved,
                 "http://new.example", "Name", "Reg=  \r\n"},
        SaveCase{"BlankAddressRefused", "   ", "Name", "reg", Refused, nullptr, nullptr, nullptr},
        SaveCase{"EmptyNameRefused", "http://new.example", "", "reg", Refused, nullptr, nullptr, nullptr},
        SaveCase{"BlankNameRefused", "http://new.example", "  ", "reg", Refused, nullptr, nullptr, nullptr},
        SaveCase{"EmptyRegRefused", "http://new.example", "Name", "", Refused, nullptr, nullptr, nullptr},
        SaveCase{"TextWithoutGbkFormReported", "http://new.example", "Name \xF0\x9F\x98\x80", "reg",
                 "保存失败,无法写入配置文件config.ocx!", nullptr, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The loaded values are saved unchanged, once by the button and once by Enter in the Reg field
// through the default button, and each save reports success.
TEST(Configurator, SavingTwiceReportsSuccessEachTime) {
    TempDir dir;
    const std::string path = clientconfig::pathIn(dir.path());
    writeFile(path, Existing);
    Configurator c(path);
    c.save();
    QTest::keyClick(c.field("reg"), Qt::Key_Return); // Enter saves too
    EXPECT_EQ(c.messages, (QStringList{QString::fromUtf8(Saved), QString::fromUtf8(Saved)}));
    EXPECT_EQ(value(path, clientconfig::keys::WebSite), "http://old.example");
}

TEST(Configurator, FailedWriteIsReported) {
    TempDir dir;
    const std::string path = clientconfig::pathIn(dir.path());
    // A folder at the file's path makes the fields load empty and every write fail.
    std::filesystem::create_directories(path); // a folder where the file should be
    Configurator c(path);
    c.fill(QStringLiteral("http://new.example"), QStringLiteral("Name"), QStringLiteral("reg"));
    c.save();
    EXPECT_EQ(c.messages, QStringList{QStringLiteral("保存失败,无法写入配置文件config.ocx!")});
}

TEST(Configurator, AboutEntryOpensTheAboutBox) {
    TempDir dir;
    Configurator c(clientconfig::pathIn(dir.path()));
    QAction* entry = nullptr;
    for (QAction* action : c.dialog.actions())
        if (action->text() == QStringLiteral("关于 Maridel(&A)..."))
            entry = action;
    ASSERT_TRUE(entry);

    QString caption;
    QStringList texts;
    // Queued with no delay, it runs inside the event loop of the About box's exec(), because
    // trigger() does not return until the box closes.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(about);
        caption = about->windowTitle();
        for (auto* label : about->findChildren<QLabel*>())
            texts << label->text();
        QTest::mouseClick(about->findChild<QPushButton*>(), Qt::LeftButton);
    });
    entry->trigger(); // returns once "确定" has closed the box
    EXPECT_EQ(caption, QStringLiteral("关于 Maridel"));
    EXPECT_TRUE(texts.contains(QStringLiteral("Maridel，1.0 版")));
    // Closing the About box leaves the configurator open.
    EXPECT_TRUE(c.dialog.isVisible());
}

TEST(Configurator, CancelClosesWithoutSaving) {
    TempDir dir;
    const std::string path = clientconfig::pathIn(dir.path());
    writeFile(path, Existing);
    Configurator c(path);
    c.fill(QStringLiteral("http://new.example"), QStringLiteral("Name"), QStringLiteral("reg"));
    QTest::mouseClick(c.dialog.findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
    // The Cancel button goes to reject(), which hides the dialog with result Rejected and writes
    // nothing and reports nothing.
    EXPECT_FALSE(c.dialog.isVisible());
    EXPECT_EQ(c.dialog.result(), QDialog::Rejected);
    EXPECT_EQ(readFile(path), Existing);
    EXPECT_TRUE(c.messages.isEmpty());
}

} // namespace
