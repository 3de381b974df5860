// Which links leave through the credential-carrying forwarding address, and which not at all.
#include "ForumTestFixture.h"

#include "forum/ForumLinks.h"

namespace {

// The process-wide request service stops before the application goes away.
class StopServices : public ::testing::Environment {
public:
    void TearDown() override { WebServices::instance()->stop(); }
};
// gtest takes ownership of the environment; the pointer is kept only so that the registration runs
// during static initialisation, before any test starts.
const auto* const g_stop = ::testing::AddGlobalTestEnvironment(new StopServices);

TEST(ForumLinks, OnlyTheForumsOwnHostGoesThroughTheForwardingAddress) {
    // Only this site's host and port count as the forum's own: the host compares without regard to
    // case and the scheme is ignored (the https row still forwards), but the port must match.
    SessionInfo::instance()->setSiteUrl("http://bbs.example.com:8080");
    struct Case {
        const char* url;
        ForumLinkRoute route;
    };
    // Look-alike hosts that end in another domain, and the forum's address carried in another
    // site's query, stay Plain. Schemes that are not web ones, and the empty address, are routed
    // nowhere.
    const Case cases[] = {
        {"http://bbs.example.com:8080/forum.php?mod=viewthread&tid=3", ForumLinkRoute::Forward},
        {"http://BBS.Example.com:8080/home.php", ForumLinkRoute::Forward},
        {"http://bbs.example.com/forum.php?tid=3", ForumLinkRoute::Plain},      // other port
        {"https://bbs.example.com:8080/x?tid=1", ForumLinkRoute::Forward},      // same host and port
        {"http://bbs.example.com.evil.net:8080/?tid=3", ForumLinkRoute::Plain}, // look-alike host
        {"http://evil.net/?url=http://bbs.example.com:8080/", ForumLinkRoute::Plain},
        {"https://www.example.org/a?tid=1", ForumLinkRoute::Plain},
        {"javascript:alert('tid')", ForumLinkRoute::None},
        {"file:///etc/passwd?tid=1", ForumLinkRoute::None},
        {"mailto:a@b.c", ForumLinkRoute::None},
        {"", ForumLinkRoute::None},
    };
    // The URL is streamed into the failure message, so a failing row names itself.
    for (const Case& c : cases)
        EXPECT_EQ(forumLinkRoute(QUrl(c.url)), c.route) << c.url;
}

class ForumLinksOpen : public ForumTest {};

TEST_F(ForumLinksOpen, ForumLinksForwardAndOthersOpenUnchanged) {
    // Three links are opened but only two openings are awaited, because the javascript link goes
    // nowhere.
    openForumLink(QUrl(site() + "/forum.php?mod=viewthread&tid=3"));
    openForumLink(QUrl("javascript:alert(1)"));
    openForumLink(QUrl("https://www.example.org/page?tid=9"));
    const QStringList got = openedAddresses(2);
    ASSERT_EQ(got.size(), 2);
    // value(0) gives an empty string when nothing matched, so a missing forward fails the checks
    // below instead of crashing.
    const QString forward = got.filter("url_farword").value(0);
    // uid=1 comes from the fixture's setUid(1), and the prefix from its setBaseUrl.
    EXPECT_TRUE(forward.startsWith(site() + "/plugin.php?id=quol:url_farword&uid=1&"))
        << forward.toStdString();
    // The target is appended last and percent-encoded, so its own ? and & cannot split the
    // forwarding address.
    EXPECT_TRUE(
        forward.endsWith("url_to=" + QUrl::toPercentEncoding(site() + "/forum.php?mod=viewthread&tid=3")))
        << forward.toStdString();
    // The foreign link reaches the browser as it was given, its tid parameter kept.
    EXPECT_TRUE(got.contains("https://www.example.org/page?tid=9"));
}

} // namespace
