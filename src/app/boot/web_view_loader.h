#pragma once

// Loads the web-content module the first time a page needs a web view (the
// panel's human check, the support chat) and points those hooks at it. A
// module that cannot be loaded is said once in the log; the hooks then act
// as if there were no web view.

#include "common/late_hook.h"
#include "webview/webview_module.h"

#include <QLibrary>
#include <QString>

#include <memory>

namespace kestivo {

class WebViewLoader {
public:
    /// The module beside the program's libraries.
    static QString defaultModulePath();

    explicit WebViewLoader(ChatPanelWiring wiring, QString modulePath = defaultModulePath());
    /// Lets go of the module's objects (the chat panel lives inside the main
    /// window: call before it goes) and unhooks them.
    ~WebViewLoader();
    WebViewLoader(const WebViewLoader&) = delete;
    WebViewLoader& operator=(const WebViewLoader&) = delete;

    /// Points the human check's solver and the support chat at the module.
    void install();
    bool loaded() const { return m_module != nullptr; }

private:
    WebViewModule* module();
    QCoro::Task<account::CaptchaResult> solve(QString origin, account::CaptchaSpec spec);

    ChatPanelWiring m_wiring;
    QLibrary m_library;
    std::unique_ptr<WebViewModule> m_module;
    bool m_failed = false;
    HookRegistrations m_hooks;
};

} // namespace kestivo
