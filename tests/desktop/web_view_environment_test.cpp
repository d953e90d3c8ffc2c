/*
 * Checks how links leave the application and where its web views keep their data. The first tests
 * feed addresses to launchExternalSafely with a recording opener, and to the two navigation
 * functions, which answer stay, block or openExternal. The rest run the environment's start on
 * real folders inside a temporary directory and read the chosen folder back from
 * zuviWebViewEnvironment(). That environment is shared by the whole process, so these tests reset
 * it before each start that is meant to take effect and again when they finish.
 */
#include "desktop/web_view_environment.h"

#include "support/async_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kestivo;
using namespace kestivo::test;

namespace {

std::optional<QUrl> url(const char* text)
{
    return QUrl(QString::fromUtf8(text));
}

TEST(SafeLaunch, OnlyAllowedSchemesLeave)
{
    const struct {
        const char* text;
        bool opened;
    } cases[] = {
        { "  https://panel.example/a  ", true }, { "https:///x", false },           { "javascript:alert(1)", false },
        { "file:///etc/passwd", false },         { "ftp://h.example/x", false },    { "tg://resolve?domain=x", true },
        { "mailto:help@example.com", true },     { "HTTPS://Panel.example", true }, { "", false },
    };
    for (const auto& c : cases) {
        QList<QUrl> opened;
        // The opener records the address and reports success, so a false answer can only come from
        // launchExternalSafely itself. append() returns nothing, hence the comma before true.
        const bool answer
            = await(launchExternalSafely(QString(c.text), [&](const QUrl& u) { return opened.append(u), true; }));
        EXPECT_EQ(answer, c.opened) << c.text;
        EXPECT_EQ(opened.size(), c.opened ? 1 : 0) << c.text;
    }
    EXPECT_FALSE(await(launchExternalSafely(std::nullopt, [](const QUrl&) { return true; })));
    // An opener that throws counts as a failed launch: the answer is false and the exception
    // doesn't reach the caller.
    EXPECT_FALSE(await(launchExternalSafely(QString("https://a.example"),
                                            [](const QUrl&) -> bool { throw std::runtime_error("no browser"); })));
}

TEST(SafeLaunch, NavigationRules)
{
    using A = WebViewNavAction;
    EXPECT_EQ(webViewNavAction(url("about:blank"), false), A::stay);
    EXPECT_EQ(webViewNavAction(url("about:config"), false), A::block);
    // The second argument decides for data: pages, which stay when it is true and are blocked when
    // it is false.
    EXPECT_EQ(webViewNavAction(url("data:text/html,hi"), true), A::stay);
    EXPECT_EQ(webViewNavAction(url("data:text/html,hi"), false), A::block);
    EXPECT_EQ(webViewNavAction(url("https://x.example/p"), true), A::openExternal);
    EXPECT_EQ(webViewNavAction(url("intent://scan/#Intent;end"), true), A::block);
    EXPECT_EQ(webViewNavAction(std::nullopt, true), A::block);

    const std::optional<QString> h = QString("chat.example");
    EXPECT_EQ(chatWebViewNavAction(url("https://chat.example/c"), true, h), A::stay);
    EXPECT_EQ(chatWebViewNavAction(url("https://CHAT.example/c"), true, h), A::stay);
    EXPECT_EQ(chatWebViewNavAction(url("https://other.example/"), true, h), A::openExternal);
    // With the second argument false another https host may load in place, yet mailto is blocked
    // where it would otherwise open outside.
    EXPECT_EQ(chatWebViewNavAction(url("https://other.example/"), false, h), A::stay);
    EXPECT_EQ(chatWebViewNavAction(url("http://127.0.0.1:8080/x"), true, h), A::stay);
    EXPECT_EQ(chatWebViewNavAction(url("mailto:a@b.example"), true, h), A::openExternal);
    EXPECT_EQ(chatWebViewNavAction(url("mailto:a@b.example"), false, h), A::block);
    EXPECT_EQ(chatWebViewNavAction(url("https:///x"), true, h), A::block);
    EXPECT_EQ(chatWebViewNavAction(url("about:blank"), false, h), A::stay);
    // Without a chat host even chat.example is a foreign page and opens outside, while localhost
    // still stays.
    EXPECT_EQ(chatWebViewNavAction(url("https://chat.example/"), true, std::nullopt), A::openExternal);
    EXPECT_EQ(chatWebViewNavAction(url("http://localhost/"), true, std::nullopt), A::stay);
}

TEST(WebViewEnvironment, FirstWritableCandidateWins)
{
    QTemporaryDir dir;
    EXPECT_EQ(webViewDataFolderCandidates("", dir.path()), QStringList { dir.filePath("Zuvi/WebView2") });
    EXPECT_TRUE(webViewDataFolderCandidates("", "").isEmpty());

    // A file where the first folder should be: it cannot be created.
    QFile blocker(dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    resetZuviWebViewEnvironment();
    const QStringList candidates { dir.filePath("blocked/Zuvi/WebView2"), dir.filePath("tmp/Zuvi/WebView2") };
    await(initZuviWebViewEnvironment(candidates));
    ASSERT_TRUE(zuviWebViewEnvironment());
    EXPECT_EQ(zuviWebViewEnvironment()->userDataFolder, candidates[1]);
    EXPECT_TRUE(QFileInfo(candidates[1]).isDir());

    // Set once per process.
    await(initZuviWebViewEnvironment(QStringList { dir.filePath("again") }));
    EXPECT_EQ(zuviWebViewEnvironment()->userDataFolder, candidates[1]);

    // With the only candidate under the plain file nothing can be created, and the environment
    // stays unset instead of falling back to a folder outside the list.
    resetZuviWebViewEnvironment();
    await(initZuviWebViewEnvironment(QStringList { dir.filePath("blocked/x") }));
    EXPECT_FALSE(zuviWebViewEnvironment());
    resetZuviWebViewEnvironment();

    EXPECT_TRUE(WebView2Check::probe({ "/nonexistent", dir.path() }) == false);
    // An empty file is enough: the probe answers by the library's name in one of the folders, and
    // a missing folder such as /nonexistent doesn't stop the search.
    QFile library(dir.filePath("libQt6WebEngineCore.so.6"));
    ASSERT_TRUE(library.open(QIODevice::WriteOnly));
    library.close();
    EXPECT_TRUE(WebView2Check::probe({ "/nonexistent", dir.path() }));
}

TEST(WebViewEnvironment, AFolderOfAnotherUserIsNotUsed)
{
    // The temporary folder is shared: another user may have made the
    // product's folder there first, and could then read the web views'
    // cookies or swap the folder under them.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("shared/Zuvi/WebView2")));
    for (const char* folder : { "shared/Zuvi", "shared/Zuvi/WebView2" }) {
        // Only root may give a folder to another user, so this assertion ends the test when it
        // runs unprivileged.
        ASSERT_EQ(::chown(QFile::encodeName(dir.filePath(folder)).constData(), 65534, 65534), 0);
        // Everyone else may read, write and enter, so lack of access can't be the reason the
        // folder is passed over.
        ASSERT_TRUE(QFile::setPermissions(dir.filePath(folder),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadOther | QFileDevice::WriteOther
                                              | QFileDevice::ExeOther));
    }
    resetZuviWebViewEnvironment();
    const QStringList candidates { dir.filePath("shared/Zuvi/WebView2"), dir.filePath("own/Zuvi/WebView2") };
    await(initZuviWebViewEnvironment(candidates));
    ASSERT_TRUE(zuviWebViewEnvironment());
    EXPECT_EQ(zuviWebViewEnvironment()->userDataFolder, candidates[1]);
    EXPECT_EQ(
        QFileInfo(candidates[1]).permissions()
            & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup),
        0)
        << "the folder is the user's alone";
    resetZuviWebViewEnvironment();
}

} // namespace
