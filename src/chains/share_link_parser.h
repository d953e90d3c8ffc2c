#pragma once

// Share links of single proxy nodes ("ss", "vmess", "vless", "trojan",
// "hysteria2"/"hy2", "tuic", "socks5"/"socks", "http"/"https") read into the
// core's own proxy form, keys in the order the core documents them. A link
// that is well formed but asks for what the core cannot do is refused with a
// named reason, so that the user learns why nothing was added; anything else
// that cannot be read gives nothing. Stateless, logs nothing.

#include "common/json.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace kestivo {

/// A link the core could not run: `reason` is one of port, trojanTransport,
/// transport, vmessXhttp, xhttpMode, vlessKcp, kcpHeader, tcpHeader;
/// `detail` the offending value as found (or empty).
class UnsupportedShareLink : public std::exception {
public:
    UnsupportedShareLink(QString reason, QString detail);
    UnsupportedShareLink(QString reason, QString detail, QString message);

    const char* what() const noexcept override { return m_what.c_str(); }
    QString message;
    QString reason;
    QString detail;

private:
    std::string m_what;
};

struct ShareLinkResult {
    std::optional<Json> node;
    std::optional<UnsupportedShareLink> unsupported;
};

class ShareLinkParser {
public:
    static ShareLinkResult tryParse(const QString& line);
    static std::optional<Json> parse(const QString& line);
    /// The nodes of the lines of a pasted text, in order.
    static QList<Json> parseMany(const QString& text);
    /// The refusal of the first refused line.
    static std::optional<UnsupportedShareLink> firstUnsupported(const QString& text);
};

/// The user's text for a refusal, in the current language.
QString shareLinkReasonText(const UnsupportedShareLink& unsupported);

} // namespace kestivo
