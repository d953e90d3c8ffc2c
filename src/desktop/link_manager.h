#pragma once

// Routes the links that reach the application: the only kind it knows,
// "install-config" with a "url" parameter, goes to the shell's handler, which
// decides whether the address is trusted and asks the user before importing.

#include <QMetaObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace kestivo {

class AppLinks;

class LinkManager {
public:
    using Handler = std::function<void(const QString& url)>;

    /// links: null means the process-wide stream.
    explicit LinkManager(AppLinks* links = nullptr);
    ~LinkManager();
    LinkManager(const LinkManager&) = delete;
    LinkManager& operator=(const LinkManager&) = delete;

    /// Listens from now on (replacing an earlier subscription).
    void initAppLinksListen(Handler handler);
    /// Stops listening; safe when not listening.
    void destroy();

    static void dispatchUri(const QUrl& uri, const Handler& handler);

private:
    AppLinks* m_links;
    QMetaObject::Connection m_subscription;
};

/// The process-wide instance, created on first use.
LinkManager& linkManager();

} // namespace kestivo
