#pragma once

// The embedded web content (the panel's human check and the support chat)
// lives in a module of its own: loading the web engine costs tens of
// megabytes of memory at once, which most runs never need. The application
// loads the module when a page first asks for a web view, through this
// interface and the factory the module exports under kWebViewModuleFactory.

#include "account/panel/captcha_gate.h"
#include "account/panel/chat_identity.h"
#include "account/panel/customer_service_helper.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QQuickItem;
class QWindow;

namespace kestivo {

class ArticlePageModel;

struct ChatPanelWiring {
    /// The window the panel docks into.
    // optional: the panel is a window of its own when empty (a panel opened without the main window)
    std::function<QWindow*()> hostWindow;
    /// The signed-in visitor, or none.
    // optional: an anonymous visitor when empty (the module is made by a loader that may know no session)
    std::function<std::optional<account::ChatIdentity>()> identity;
    /// Crisp's hosted pages.
    // optional: the remote configuration's when empty (the program hands in none; tests point at their own)
    std::function<QString()> crispEmbedBase;
};

class WebViewModule {
public:
    virtual ~WebViewModule() = default;
    /// Has the human check solved in a web page of its own.
    virtual QCoro::Task<account::CaptchaResult> solveCaptcha(QString origin, account::CaptchaSpec spec) = 0;
    /// Opens the support chat's panel (made on first use).
    virtual void openChat(const account::ChatPageParameters& parameters) = 0;
    /// Shows an article page's document in a web view over its content area.
    virtual void showArticle(QQuickItem* area, ArticlePageModel* model) = 0;
};

/// The module's entry point: its objects for this application.
using WebViewModuleFactory = WebViewModule* (*)(const ChatPanelWiring* wiring);
inline constexpr char kWebViewModuleFactory[] = "kestivo_webview_module";

} // namespace kestivo
