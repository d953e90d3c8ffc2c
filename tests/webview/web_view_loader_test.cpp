#include "app/boot/web_view_loader.h"
#include "support/async_test.h"
#include "webview/chat_panel.h"
#include "webview/web_engine_as_root.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace kestivo::test {

namespace {

class WebViewLoaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::allowWebEngineAsRoot(); }
};

account::ChatPageParameters chat()
{
    account::ChatPageParameters p;
    p.chatwootBaseUrl = QStringLiteral("http://127.0.0.1:1");
    p.chatwootWebsiteToken = QStringLiteral("token");
    return p;
}

ChatPanel* openPanel()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<ChatPanel*>(widget); panel && panel->isVisible())
            return panel;
    }
    return nullptr;
}

} // namespace

// Nothing of the web engine is made before a page asks: the first chat loads
// the module and opens its panel, and the loader's end unhooks it.
TEST_F(WebViewLoaderTest, LoadsTheModuleOnFirstUseAndUnhooksAtTheEnd)
{
    auto loader = std::make_unique<WebViewLoader>(ChatPanelWiring {},
                                                  QStringLiteral(KESTIVO_BIN_DIR "/../lib/libkestivo_webview.so"));
    loader->install();
    EXPECT_FALSE(loader->loaded());
    ASSERT_TRUE(account::CustomerServiceHelper::showChatPanel);
    ASSERT_TRUE(account::CaptchaGate::solver);
    account::CustomerServiceHelper::showChatPanel(chat());
    EXPECT_TRUE(loader->loaded());
    EXPECT_NE(openPanel(), nullptr);
    EXPECT_TRUE(account::CustomerServiceHelper::webViewAvailable());

    loader.reset();
    EXPECT_FALSE(account::CustomerServiceHelper::showChatPanel);
    EXPECT_FALSE(account::CustomerServiceHelper::webViewAvailable);
    EXPECT_FALSE(account::CaptchaGate::solver);
    EXPECT_EQ(openPanel(), nullptr);
}

// A module that is not there: no web view is offered (the support chat then
// opens in the browser), the human check is unreachable, and nothing breaks.
TEST_F(WebViewLoaderTest, AMissingModuleActsAsNoWebView)
{
    WebViewLoader loader(ChatPanelWiring {}, QStringLiteral("/nonexistent/libkestivo_webview.so"));
    loader.install();
    ASSERT_TRUE(account::CustomerServiceHelper::webViewAvailable);
    EXPECT_FALSE(account::CustomerServiceHelper::webViewAvailable());
    account::CustomerServiceHelper::showChatPanel(chat());
    EXPECT_FALSE(loader.loaded());
    EXPECT_EQ(openPanel(), nullptr);
    const account::CaptchaResult result
        = await(account::CaptchaGate::solver(QStringLiteral("https://example.test"), account::CaptchaSpec {}));
    EXPECT_FALSE(result.isOk());
    EXPECT_EQ(result.failure, account::CaptchaFailure::unreachable);
}

} // namespace kestivo::test
