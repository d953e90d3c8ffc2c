#pragma once

// The remote configuration document as object storage serves it, so that
// several stand-in instances can play the client's configuration sources:
//
//   GET /oss/<shape>.json[?key=K][&delay_ms=N]
//
// shapes: full, host-list, panel-urls (the three accepted forms, pointing at
// this stand-in as panel and subscription host), custom (the document set
// with POST /_sim/oss-document {"document": ...}), and the broken answers
// empty, blank, missing (404), array, garbage. With "key" the body is
// enciphered as the provider does it: base64 of the UTF-8 bytes XORed with
// the repeating key.

#include "panel_reply.h"

#include <QHttpServerRequest>

#include <functional>
#include <optional>

namespace sim {

struct DocumentAnswer {
    PanelReply reply;
    int delayMs = 0;
};

class ConfigDocumentRoutes {
public:
    std::optional<DocumentAnswer> serve(const QHttpServerRequest& request) const;
    /// Control routes under "/_sim/"; none for another path.
    std::optional<PanelReply> control(const QString& path, const QHttpServerRequest& request);

    static QByteArray encipher(const QByteArray& plain, const QByteArray& key);
    /// Sections other routes add to every served document.
    void setDecoration(std::function<void(Json&)> decorate) { m_decorate = std::move(decorate); }

private:
    std::optional<Json> m_custom;
    std::function<void(Json&)> m_decorate;
};

} // namespace sim
