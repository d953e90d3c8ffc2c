#pragma once

// How a notice's content becomes what the notice dialog draws. Notices are
// untrusted: HTML content and the HTML that Markdown content turns into
// (raw HTML included) pass the untrusted-HTML filter, and every image is
// taken out of the markup, so that nothing is fetched until the user asks
// for the images. The style sheets follow the theme's colour scheme.

#include "ui/color_scheme.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kestivo {

enum class NoticeRenderType { markdown, html };

/// html when the trimmed text holds one of the usual block or inline tags
/// followed at once by ">" or white space; otherwise markdown.
NoticeRenderType detectNoticeContentType(const QString& text);

/// "yyyy-MM-dd HH:mm" of a time given as Unix seconds or milliseconds, an
/// ISO-8601 text or a date-time; "Unknown time" for none; the value's own
/// text when it cannot be read.
QString formatNoticeTime(const QVariant& value);

/// Font sizes of the type scale the styles name.
struct NoticeTextSizes {
    double titleLarge = 22;
    double titleMedium = 16;
    double bodyLarge = 16;
    double bodyMedium = 14;
    double bodySmall = 12;
};

struct NoticeHtmlStyles {
    /// "#rrggbb", lower case; the opacity is not written.
    static QString colorToHex(const QColor& color);
    /// Per-element declarations for HTML content.
    static QString styleSheet(const ColorScheme& scheme, const NoticeTextSizes& sizes = {});
    /// The filtered content in a document carrying the style sheet, and the
    /// image sources taken out of it.
    static QString buildNoticeHtml(const QString& html, const ColorScheme& scheme, QStringList* images,
                                   const NoticeTextSizes& sizes = {});
};

struct NoticeMarkdownStyles {
    /// The style sheet of Markdown content for the theme.
    static QString getNoticeContentStyle(const ColorScheme& scheme, const NoticeTextSizes& sizes = {});
};

struct RenderedNotice {
    NoticeRenderType type = NoticeRenderType::markdown;
    /// Rich text with no image in it.
    QString html;
    /// http(s) image addresses, in document order, loaded only on request.
    QStringList images;
};

/// A notice title for one line: its Markdown reduced to plain text.
QString noticeTitleText(const QString& markdown);

/// Lengths beyond which a notice's text is cut: a text layout's time grows
/// steeply with the length of a line it has to break.
inline constexpr qsizetype kMaxNoticeContentLength = 65536;
inline constexpr qsizetype kMaxNoticeTitleLength = 512;

/// The text up to that many characters (never half a surrogate pair), with
/// "…" in place of the rest.
QString cappedNoticeText(const QString& text, qsizetype maxLength);

/// The http(s) addresses with a host among the sources: the only images
/// ever fetched, and only through the image cache.
QStringList webImagesOnly(const QStringList& sources);

/// Empty content shows the "No content" message.
RenderedNotice renderNoticeContent(const QString& content, const ColorScheme& scheme);

} // namespace kestivo
