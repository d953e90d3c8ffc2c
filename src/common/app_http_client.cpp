#include "common/app_http_client.h"

#include "common/http_client.h"
#include "common/http_environment.h"
#include "common/quit_owned.h"
#include "common/zuvi_http_overrides.h"

#include <QPointer>

#include <stdexcept>

namespace kestivo {

namespace {

QString currentUserAgent()
{
    const auto& read = HttpEnvironment::current().userAgent;
    if (!read)
        throw std::runtime_error("no user agent");
    return read();
}

struct ClientHolder {
    QPointer<HttpClient> client;
    ~ClientHolder() { delete client; } // already gone when the application object went first
};

} // namespace

HttpClient& appHttpClient()
{
    static ClientHolder holder;
    if (!holder.client) {
        holder.client = ZuviHttpOverrides::createHttpClient();
        ownUntilQuit(holder.client);
        holder.client->setUserAgentSource(currentUserAgent);
    }
    return *holder.client;
}

} // namespace kestivo
