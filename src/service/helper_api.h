#pragma once

// The helper's HTTP API: seven routes behind one request guard (loopback
// Host with the helper port, no Origin, the key in x-zuvi-helper). Every
// route answers 200; a request no route takes gets an empty 403 when the
// guard refused it somewhere, else an empty 400.

#include "service/core_controller.h"
#include "service/http_message.h"

#include <memory>
#include <optional>

namespace kestivo::helper {

/// Whether a request with these header values may pass.
bool requestGuard(const std::optional<QByteArray>& host, const std::optional<QByteArray>& origin,
                  const std::optional<QByteArray>& key, const HelperSettings& settings);

class HelperApi {
public:
    explicit HelperApi(std::shared_ptr<CoreController> controller);

    HttpResponse handle(const HttpRequest& request);

private:
    std::shared_ptr<CoreController> m_controller;
};

} // namespace kestivo::helper
