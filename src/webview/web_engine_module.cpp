// The module's entry point: the web engine's human-check dialog and the
// support chat's panel behind the application's web-view interface.

#include "common/log/common_print.h"
#include "webview/article_web_view.h"
#include "webview/captcha_web_dialog.h"
#include "webview/chat_panel.h"
#include "webview/webview_module.h"

#include <QtGlobal>

#include <memory>

#include <unistd.h>

namespace kestivo {

namespace {

/// The web engine cannot start its sandbox for root, and then ends the whole
/// program on the spot, before it can stop its core or put the system proxy
/// back. Run as root, the web pages go without the sandbox instead. Read when
/// the engine starts, so it is set before the module makes anything.
void allowWebEngineAsRoot()
{
    if (::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    commonPrint().log(QStringLiteral("[webview] 以 root 身份运行, 网页引擎不启用沙箱"));
}

class WebEngineModule : public WebViewModule {
public:
    explicit WebEngineModule(ChatPanelWiring wiring)
        : m_wiring(std::move(wiring))
    { }

    QCoro::Task<account::CaptchaResult> solveCaptcha(QString origin, account::CaptchaSpec spec) override
    {
        return CaptchaWebDialog::solve(std::move(origin), std::move(spec));
    }

    void openChat(const account::ChatPageParameters& parameters) override
    {
        if (!m_panel)
            m_panel = std::make_unique<ChatPanel>(m_wiring);
        m_panel->open(parameters);
    }

    void showArticle(QQuickItem* area, ArticlePageModel* model) override { new ArticleWebView(area, model); }

private:
    ChatPanelWiring m_wiring;
    std::unique_ptr<ChatPanel> m_panel;
};

} // namespace

} // namespace kestivo

extern "C" Q_DECL_EXPORT kestivo::WebViewModule* kestivo_webview_module(const kestivo::ChatPanelWiring* wiring)
{
    kestivo::allowWebEngineAsRoot();
    return new kestivo::WebEngineModule(wiring ? *wiring : kestivo::ChatPanelWiring {});
}
