// The module's entry point: the web engine's human-check dialog and the
// support chat's panel behind the application's web-view interface.

#include "webview/captcha_web_dialog.h"
#include "webview/chat_panel.h"
#include "webview/webview_module.h"

#include <memory>

namespace kestivo {

namespace {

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

private:
    ChatPanelWiring m_wiring;
    std::unique_ptr<ChatPanel> m_panel;
};

} // namespace

} // namespace kestivo

extern "C" Q_DECL_EXPORT kestivo::WebViewModule* kestivo_webview_module(const kestivo::ChatPanelWiring* wiring)
{
    return new kestivo::WebEngineModule(wiring ? *wiring : kestivo::ChatPanelWiring {});
}
