#pragma once

// The support chat panel's page: which address its web view loads (Crisp's
// hosted page, or a loopback page for SalesSmartly and Chatwoot), the
// script run after each load, a 20 s load watchdog, an error state with
// retry, and the navigation policy. One chat session lives for the process:
// while the channel and the visitor's e-mail stay the same, reopening the
// panel reuses the page already loaded (and its loopback server).

#include "account/panel/chat_identity.h"
#include "account/panel/chat_pages.h"
#include "account/panel/customer_service_helper.h"
#include "account/panel/loopback_page_server.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

/// The process-wide chat session.
class ChatSession {
public:
    static ChatSession& instance();

    QString keepAliveId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::unique_ptr<account::LoopbackPageServer> server;
    std::optional<QString> address;
    std::optional<QString> key;
    /// Runs a script in the live page; set while a web view exists.
    std::function<void(const QString& script)> runScript;

    /// A new session: a fresh keep-alive id, the old server closed.
    void renew();
};

struct ChatPageDeps {
    // optional: an anonymous visitor when empty (the chat panel's wiring may carry no account)
    std::function<std::optional<account::ChatIdentity>()> identity = {};
    account::ChatPageTexts texts;
    /// Crisp's hosted pages.
    // optional: the remote configuration's when empty (the program hands in none; tests point at their own)
    std::function<QString()> crispEmbedBase = {};
    std::chrono::milliseconds watchdog { 20000 };
};

class ChatPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the chat panel")
    Q_PROPERTY(bool loading READ loading NOTIFY changed FINAL)
    Q_PROPERTY(bool failed READ failed NOTIFY changed FINAL)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed FINAL)
    /// Empty until the address is known.
    Q_PROPERTY(QUrl url READ url NOTIFY changed FINAL)
    Q_PROPERTY(QString keepAliveId READ keepAliveId NOTIFY changed FINAL)

public:
    ChatPageModel(account::ChatPageParameters parameters, ChatPageDeps deps, QObject* parent = nullptr);

    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    QString errorText() const { return m_errorText; }
    QUrl url() const { return m_url; }
    QString keepAliveId() const { return ChatSession::instance().keepAliveId; }
    const QString& afterLoadScript() const { return m_afterLoad; }

    /// Prepares the address and arms the watchdog.
    Q_INVOKABLE void start();
    Q_INVOKABLE void retry();
    /// The web view's events.
    Q_INVOKABLE void loadFinished();
    Q_INVOKABLE void loadFailed(const QString& description);
    /// 0 stay, 1 open outside (done here), 2 block.
    Q_INVOKABLE int navigationRequested(const QUrl& target, bool mainFrame);

Q_SIGNALS:
    void changed();

private:
    enum class Vendor { salesmartly, crisp, chatwoot };
    Vendor vendor() const;
    QString sessionKey(const std::optional<account::ChatIdentity>& identity) const;
    void prepare();
    void fail(const QString& text);
    void armWatchdog();

    account::ChatPageParameters m_parameters;
    ChatPageDeps m_deps;
    bool m_loading = true;
    bool m_failed = false;
    QString m_errorText;
    QUrl m_url;
    QString m_afterLoad;
    QTimer m_watchdog;
};

} // namespace kestivo
