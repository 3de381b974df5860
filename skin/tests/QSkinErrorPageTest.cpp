// What a forum page shows when the forum cannot be reached: the client's own page, in its
// language, with the address as text.
#include "vantor/QSkinWebView.h"

#include "testing/TestSupport.h"

#include <QSignalSpy>
#include <QWebElement>
#include <QWebFrame>
#include <gtest/gtest.h>

namespace {

TEST(ErrorPage, AForumThatIsDownIsSaidInTheClientsLanguage) {
    QSkinWebView view(nullptr);
    const QString address = QString("http://127.0.0.1:%1/plugin.php?id=quol:mini&name=<b>x</b>")
                                .arg(testing_support::freePort()); // nothing listens there
    QSignalSpy finished(&view, &QWebView::loadFinished);
    view.setUrl(address);
    ASSERT_TRUE(finished.wait(testing_support::kHangDeadlineMs));
    const QString text = view.page()->mainFrame()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("无法打开页面"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("论坛可能暂时没有运行"))) << text.toStdString();
    EXPECT_TRUE(text.contains("127.0.0.1")) << "the address it tried";
    for (const char* english : {"Failed to load", "Connection refused", "Error"})
        EXPECT_FALSE(text.contains(english)) << english;
    EXPECT_TRUE(view.page()->mainFrame()->findFirstElement("b").isNull()) << "the address shows as text";
}

} // namespace
