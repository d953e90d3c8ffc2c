#pragma once

// Live support through one of three hosted chat vendors (SalesSmartly, Crisp,
// Chatwoot), chosen by the remote configuration's order. The chat opens in
// the embedded chat panel when a web view is available, else in the user's
// browser; SalesSmartly's browser route is a page served on loopback for
// 30 s. After sign-in the chosen vendor's connection is warmed.

#include "account/panel/chat_identity.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace kestivo::account {

/// The vendor settings of the remote configuration.
struct ChatChannelSettings {
    QStringList order;
    QString chatwootBaseUrl;
    QString chatwootWebsiteToken;
    QString salesmartlyScriptUrl;
    QString crispWebsiteId;
    QString crispEmbedBase;

    static ChatChannelSettings fromBoardConfig();
};

/// One channel's parameters for the chat panel.
struct ChatPageParameters {
    std::optional<QString> salesmartlyScriptUrl;
    std::optional<QString> crispWebsiteId;
    std::optional<QString> chatwootBaseUrl;
    std::optional<QString> chatwootWebsiteToken;
};

class CustomerServiceHelper {
public:
    static constexpr const char* kDefaultOrder[] = { "salesmartly", "crisp", "chatwoot" };
    static constexpr const char* kSalesmartlyHome = "https://www.salesmartly.com";

    // Wired by the application: whether the embedded web view can be used,
    // the chat panel, and opening an address in the browser (the desktop's
    // safe launcher). Unwired: no web view, no panel, nothing opened.
    static inline std::function<bool()> webViewAvailable;
    static inline std::function<void(const ChatPageParameters&)> showChatPanel;
    static inline std::function<void(const QString& url)> openExternal;
    /// How long the browser route's page server lives.
    static inline std::chrono::milliseconds browserServerLife { 30000 };
    /// Where the warm-up goes for SalesSmartly.
    static inline QString salesmartlyWarmUpUrl = QString::fromLatin1(kSalesmartlyHome) + QStringLiteral("/robots.txt");

    /// The first configured channel of the order (the default order when it
    /// is empty), or none.
    static std::optional<QString> pickActiveChannel(const ChatChannelSettings& settings);
    /// The configured order, trimmed and lower-cased, or the default order.
    static QStringList orderInUse(const ChatChannelSettings& settings);

    /// Opens the chosen channel; returns at once.
    static void open();
    /// Never fails.
    static QCoro::Task<> preWarm();

    /// The browser page for SalesSmartly.
    static QString buildSalesmartlyHtml(const QString& scriptUrl);
    /// Serves the page on loopback and opens it; the server's port, or none
    /// when it could not be bound (the vendor's home page opens instead).
    static std::optional<quint16> openSalesmartlyInBrowser(const QString& scriptUrl);
};

} // namespace kestivo::account
