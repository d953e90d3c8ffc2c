// Where the support chat's frames may go, for the two kinds of chat page: a
// loopback page of our own and a vendor's hosted page.

#include "webview/chat_navigation_policy.h"

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

struct Case {
    const char* chatPage;
    const char* target;
    bool mainFrame;
    WebViewNavAction expected;
};

const char* name(WebViewNavAction action)
{
    switch (action) {
    case WebViewNavAction::stay:
        return "stay";
    case WebViewNavAction::openExternal:
        return "openExternal";
    case WebViewNavAction::block:
        break;
    }
    return "block";
}

} // namespace

TEST(ChatNavigationPolicy, ThePageKeepsItsOwnOriginAndFramesGoWhereTheChatNeeds)
{
    using enum WebViewNavAction;
    const char* local = "http://localhost:4321/";
    const char* hosted = "https://client.crisp.example/chat/embed/?website_id=x";
    const Case cases[] = {
        // Our own loopback page: only its own origin, whatever the case.
        { local, "http://localhost:4321/again", true, stay },
        { local, "http://LOCALHOST:4321/x", true, stay },
        { local, "about:blank", true, stay },
        // Another port of this machine is another program's server, and the
        // same server under another name is another origin: refused, not
        // handed to the browser.
        { local, "http://localhost:4322/", true, block },
        { local, "http://127.0.0.1:4321/", true, block },
        { local, "http://[::1]:4321/", true, block },
        { local, "https://localhost:4321/", true, block },
        { local, "http://localhost/", true, block },
        // Elsewhere is for the browser (on the user's click).
        { local, "https://help.example/doc", true, openExternal },
        { local, "mailto:support@example.com", true, openExternal },
        { local, "javascript:alert(1)", true, block },
        { local, "file:///etc/passwd", true, block },
        // The vendors' widgets live in frames of their own hosts.
        { local, "https://widget.example/frame", false, stay },
        { local, "http://127.0.0.1:9999/", false, stay },
        { local, "mailto:support@example.com", false, block },
        // A vendor's hosted page: its own origin, its port by default.
        { hosted, "https://client.crisp.example/chat/other", true, stay },
        { hosted, "https://client.crisp.example:443/", true, stay },
        { hosted, "https://client.crisp.example:8443/", true, block },
        { hosted, "http://client.crisp.example/", true, block },
        { hosted, "http://127.0.0.1:5555/", true, block },
        { hosted, "https://elsewhere.example/", true, openExternal },
        // Before the panel has an address, nothing but a blank page stays.
        { "", "http://localhost:4321/", true, block },
        { "", "about:blank", true, stay },
        { "", "https://help.example/doc", true, openExternal },
    };
    for (const Case& c : cases) {
        const WebViewNavAction got = ChatNavigationPolicy(QUrl(QString::fromLatin1(c.chatPage)))
                                         .decide(QUrl(QString::fromLatin1(c.target)), c.mainFrame);
        EXPECT_EQ(got, c.expected) << c.chatPage << " -> " << c.target << (c.mainFrame ? " (page)" : " (frame)") << ": "
                                   << name(got);
    }
}
