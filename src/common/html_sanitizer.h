#pragma once

// All HTML that the panel supplies is untrusted. Before any view
// draws it, it passes through an allow-list filter over a parsed tree: only
// known-harmless elements and attributes survive, links and image sources keep
// only the http, https, mailto and tg schemes, and style attributes that carry
// active content are dropped. The function is pure and never fails.

#include <QString>
#include <QStringList>

namespace kestivo {

QString sanitizeUntrustedHtml(const QString& html);

/// The same filter, with every image taken out of the markup (and every style
/// that names a url(), which could fetch one): a renderer that fetches image
/// sources by itself then fetches nothing, and the caller loads the kept
/// sources (in document order) only when the user asks.
struct HtmlWithoutImages {
    QString html;
    QStringList imageSources;
};
HtmlWithoutImages sanitizeUntrustedHtmlImagesApart(const QString& html);

namespace html_sanitizer_detail {
/// The normalised form of an attribute value used for the scheme and style
/// tests: character references decoded up to three more times, blanks and
/// control characters removed, lower-cased. The attribute itself is never
/// rewritten with it.
QString decodeForSchemeCheck(const QString& value);
} // namespace html_sanitizer_detail

} // namespace kestivo
