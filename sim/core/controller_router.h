/*
 * Declares the request handler that sends each controller request to a private method for its
 * group of routes. These methods answer through the Reply callback, which can run after handle()
 * has returned.
 */
#pragma once

#include "http_connection.h"

#include <QObject>

namespace kestivo::zuvicore {

class CoreRuntime;

/// The controller's routes. Every route, stream upgrades included, needs
/// "Authorization: Bearer <secret>" unless the secret is empty.
class ControllerRouter : public QObject, public RequestHandler {
    Q_OBJECT
public:
    explicit ControllerRouter(CoreRuntime& core, QObject* parent = nullptr);

    void handle(const HttpRequest& request, std::function<void(HttpResponse)> reply) override;
    bool authorised(const HttpRequest& head) const override;

private:
    using Reply = std::function<void(HttpResponse)>;

    void version(Reply reply);
    void configs(const HttpRequest& request, Reply reply);
    void proxies(const HttpRequest& request, Reply reply);
    void groups(const HttpRequest& request, Reply reply);
    void providers(const HttpRequest& request, Reply reply);
    void connections(const HttpRequest& request, Reply reply);
    void dnsQuery(const HttpRequest& request, Reply reply);
    void stream(const HttpRequest& request, Reply reply);
    // Called from proxies() once the name is known to exist, so it does not look it up again.
    void delay(const QString& name, const HttpRequest& request, Reply reply);

    // Held by reference and not owned, so the core has to outlive the router.
    CoreRuntime& core_;
};

} // namespace kestivo::zuvicore
