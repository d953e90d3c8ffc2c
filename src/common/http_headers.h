#pragma once

// Header helpers shared by the panel client and the subscription downloader.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace kestivo {

/// Every UTF-16 code unit outside the printable ASCII range 32..126 becomes
/// "?", so the text is safe as a header value.
QString sanitizeHeaderValue(const QString& text);

/// The subscription user-info header of a response: "subscription-userinfo"
/// (any letter case) when not blank, else the first header, in order, whose
/// lower-cased name ends with it (a vendor-prefixed name) and whose value is
/// not blank; none otherwise.
std::optional<QString> readSubscriptionUserinfo(const QList<QPair<QByteArray, QByteArray>>& headers);

} // namespace kestivo
