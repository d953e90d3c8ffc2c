#include "app/boot/web_view_loader.h"

#include "common/log/common_print.h"
#include "desktop/web_view_environment.h"
#include "views/usercentre/article_page_model.h"
#include "views/usercentre/article_web_view_hook.h"

#include <QCoreApplication>
#include <QDir>

namespace kestivo {

QString WebViewLoader::defaultModulePath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../lib/libkestivo_webview.so"));
}

WebViewLoader::WebViewLoader(ChatPanelWiring wiring, QString modulePath)
    : m_wiring(std::move(wiring))
    , m_library(modulePath)
{ }

WebViewLoader::~WebViewLoader()
{
    // Unhooked before the module goes: a hook called in between would load
    // it again.
    m_hooks.clear();
    m_module.reset();
    // The library stays mapped: objects it made may still be on their way
    // out through deferred deletion.
}

void WebViewLoader::install()
{
    account::CaptchaGate::solver
        = [this](QString origin, account::CaptchaSpec spec) { return solve(std::move(origin), std::move(spec)); };
    // Asked right before a chat opens: a module that does not load offers
    // no web view, so the chat goes to the browser instead of nowhere.
    account::CustomerServiceHelper::webViewAvailable
        = [this] { return WebView2Check::isInstalled() && module() != nullptr; };
    account::CustomerServiceHelper::showChatPanel = [this](const account::ChatPageParameters& parameters) {
        if (WebViewModule* loadedModule = module())
            loadedModule->openChat(parameters);
    };
    ArticleWebViewHook::available = [this] { return WebView2Check::isInstalled() && module() != nullptr; };
    ArticleWebViewHook::attach = [this](QQuickItem* area, ArticlePageModel* model) {
        if (WebViewModule* loadedModule = module())
            loadedModule->showArticle(area, model);
        else if (model)
            model->webViewFailed();
    };
    m_hooks.push_back(HookRegistration::undoing([] {
        account::CaptchaGate::solver = nullptr;
        account::CustomerServiceHelper::webViewAvailable = nullptr;
        account::CustomerServiceHelper::showChatPanel = nullptr;
        ArticleWebViewHook::available = nullptr;
        ArticleWebViewHook::attach = nullptr;
    }));
}

WebViewModule* WebViewLoader::module()
{
    if (m_module || m_failed)
        return m_module.get();
    const auto factory = reinterpret_cast<WebViewModuleFactory>(m_library.resolve(kWebViewModuleFactory));
    if (!factory) {
        m_failed = true;
        commonPrint().log(QStringLiteral("[webview] 网页模块加载失败: ") + m_library.errorString());
        return nullptr;
    }
    m_module.reset(factory(&m_wiring));
    return m_module.get();
}

QCoro::Task<account::CaptchaResult> WebViewLoader::solve(QString origin, account::CaptchaSpec spec)
{
    WebViewModule* loadedModule = module();
    if (!loadedModule)
        co_return account::CaptchaResult { std::nullopt, account::CaptchaFailure::unreachable };
    auto solving = loadedModule->solveCaptcha(std::move(origin), std::move(spec));
    co_return co_await std::move(solving);
}

} // namespace kestivo
