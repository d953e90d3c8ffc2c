/*
 * Turns a notice's raw text into styled rich text plus a separate list of image addresses. The
 * text is trimmed and capped, its kind is detected, Markdown is converted to HTML, the HTML is
 * filtered with its images set apart, and the result is wrapped together with a style sheet built
 * from the colour scheme. HTML and Markdown content have a sheet each, and both draw on the same
 * colour roles. Titles take a shorter path that ends in plain text, and times are formatted on
 * their own. No state is kept between calls.
 */
#include "views/home/notice_content.h"

#include "common/html_sanitizer.h"
#include "common/localized_text_source.h"
#include "common/markdown_html.h"
#include "common/text_keys.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

namespace kestivo {

namespace {

QString px(double size)
{
    // Always with a fractional part: 22 is "22.0px".
    QString text = QString::number(size, 'g', 15);
    // A size large enough to be written with an exponent, such as "1e+20", is left alone, because
    // ".0" behind the exponent would spoil the number.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text + QStringLiteral("px");
}

// fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would ignore.
QColor color(Argb argb)
{
    return QColor::fromRgba(argb);
}

// The given alpha replaces the colour's own opacity: 0xFF102030 with 0.5 gives
// "rgba(16,32,48,0.5)".
QString rgba(Argb argb, double alpha)
{
    const QColor c = color(argb);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// Colours already written as "#rrggbb" text, ready to be put into either style sheet.
struct Roles {
    QString onSurface, primary, tertiary, codeBackground, outline;
};

// A scheme value of 0 counts as unset and falls back to a related role: the highest container to
// the surface, tertiary to secondary, outline to the text colour. Fully transparent black
// therefore cannot be chosen for these three.
Roles rolesOf(const ColorScheme& s)
{
    const Argb highest = s.surfaceContainerHighest ? s.surfaceContainerHighest : s.surface;
    const Argb tertiary = s.tertiary ? s.tertiary : s.secondary;
    const Argb outline = s.outline ? s.outline : s.onSurface;
    return { NoticeHtmlStyles::colorToHex(color(s.onSurface)), NoticeHtmlStyles::colorToHex(color(s.primary)),
             NoticeHtmlStyles::colorToHex(color(tertiary)), NoticeHtmlStyles::colorToHex(color(highest)),
             NoticeHtmlStyles::colorToHex(color(outline)) };
}

/// A text document that never loads a resource by itself.
class InertDocument : public QTextDocument {
protected:
    // The base class may read local files or ask the document's parent; an invalid variant ends
    // the lookup here instead.
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// Neither argument is escaped: the body must have passed the filter beforehand, and the css must
// not hold a closing style tag.
QString wrap(const QString& css, const QString& body)
{
    return QStringLiteral("<html><head><style>") + css + QStringLiteral("</style></head><body>") + body
        + QStringLiteral("</body></html>");
}

} // namespace

// One matching opening tag anywhere is enough, so Markdown with a single "<br>" in it is handled
// as HTML from start to end. "<br/>" and "<b>" do not match: the first has a slash where ">" or
// white space is needed, the second is not in the list.
NoticeRenderType detectNoticeContentType(const QString& text)
{
    static const QRegularExpression tags(
        QStringLiteral("<(p|div|span|h[1-6]|ul|ol|li|br|hr|strong|em|a|img|table|tr|td|th|blockquote|pre|code)[>\\s]"),
        QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = text.trimmed();
    return !trimmed.isEmpty() && tags.match(trimmed).hasMatch() ? NoticeRenderType::html : NoticeRenderType::markdown;
}

QString formatNoticeTime(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return localizedText(msg::unknownTime);
    QDateTime time;
    // Types without a case here, doubles among them, are not read as times and come back as their
    // own text.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const qint64 number = value.toLongLong();
        // Beyond this a product in milliseconds would overflow.
        if (number > 4'000'000'000'000'000LL || number < -4'000'000'000'000'000LL)
            return value.toString();
        // Numbers above 10^12 are taken as milliseconds, others as seconds: 1700000000 is
        // multiplied to 1700000000000, while 1700000000000 is used as it stands, and both name the
        // same moment. A millisecond count at or below the limit, or a negative one, is thus read
        // as seconds.
        time = QDateTime::fromMSecsSinceEpoch(number > 1'000'000'000'000LL ? number : number * 1000);
        break;
    }
    case QMetaType::QString:
        time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        break;
    case QMetaType::QDateTime:
        time = value.toDateTime();
        break;
    default:
        return value.toString();
    }
    if (!time.isValid())
        return value.toString();
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Each channel is padded to two digits, so 0, 128, 255 gives "#0080ff"; without the padding small
// values would shorten the text and shift the channels.
QString NoticeHtmlStyles::colorToHex(const QColor& c)
{
    return QStringLiteral("#%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'));
}

QString NoticeHtmlStyles::styleSheet(const ColorScheme& s, const NoticeTextSizes& z)
{
    const Roles r = rolesOf(s);
    // Headings share colour and line height and differ in size, weight and margin.
    auto heading = [&](const char* tag, double size, const char* weight, const char* margin) {
        return QStringLiteral("%1 { font-size: %2; font-weight: %3; color: %4; line-height: 1.3; margin: %5; }\n")
            .arg(QLatin1String(tag), px(size), QLatin1String(weight), r.onSurface, QLatin1String(margin));
    };
    QString css;
    css += QStringLiteral("body { font-size: %1; color: %2; line-height: 1.6; }\n").arg(px(z.bodyMedium), r.onSurface);
    css += heading("h1", z.titleLarge, "bold", "16px 0 12px 0");
    css += heading("h2", z.titleMedium, "bold", "14px 0 10px 0");
    css += heading("h3", z.bodyLarge, "bold", "12px 0 8px 0");
    // From h4 down the size is that of the body text, so weight and margin alone set a heading
    // apart; h5 and h6 come out alike.
    css += heading("h4", z.bodyMedium, "bold", "10px 0 8px 0");
    css += heading("h5", z.bodyMedium, "600", "10px 0 8px 0");
    css += heading("h6", z.bodyMedium, "600", "10px 0 8px 0");
    css += QStringLiteral("p { margin: 0 0 12px 0; line-height: 1.6; }\n");
    css += QStringLiteral("a { color: %1; text-decoration: underline; }\n").arg(r.primary);
    css += QStringLiteral("code { font-family: monospace; font-size: %1; background-color: %2; color: %3; "
                          "padding: 2px 4px; border-radius: 4px; }\n")
               .arg(px(z.bodySmall), r.codeBackground, r.tertiary);
    css += QStringLiteral("pre { font-family: monospace; font-size: %1; background-color: %2; padding: 12px; "
                          "margin: 8px 0; border: 1px solid %3; border-radius: 8px; overflow: auto; }\n")
               .arg(px(z.bodySmall), r.codeBackground, r.outline);
    css += QStringLiteral("blockquote { color: %1; font-style: italic; border-left: 4px solid %2; padding-left: 12px; "
                          "margin: 8px 0; }\n")
               .arg(r.onSurface, r.primary);
    css += QStringLiteral("ul, ol { margin: 8px 0; padding-left: 20px; }\n");
    css += QStringLiteral("li { margin-bottom: 4px; }\n");
    css += QStringLiteral("strong, b { font-weight: bold; }\n");
    css += QStringLiteral("em, i { font-style: italic; }\n");
    css += QStringLiteral("hr { border: none; border-top: 1px solid %1; margin: 16px 0; }\n").arg(r.outline);
    return css;
}

// The sources handed out are those the filter found, of whatever scheme, so the caller still has
// to pass them through webImagesOnly before loading. With a null images pointer they are dropped,
// and the markup is free of images either way.
QString NoticeHtmlStyles::buildNoticeHtml(const QString& html, const ColorScheme& scheme, QStringList* images,
                                          const NoticeTextSizes& sizes)
{
    HtmlWithoutImages clean = sanitizeUntrustedHtmlImagesApart(html);
    if (images)
        *images = clean.imageSources;
    return wrap(styleSheet(scheme, sizes), clean.html);
}

QString NoticeMarkdownStyles::getNoticeContentStyle(const ColorScheme& s, const NoticeTextSizes& z)
{
    const Roles r = rolesOf(s);
    // Roles holds the outline as opaque hex text, but the translucent borders below need the raw
    // colour. The fallback is the same as in rolesOf and must stay in step with it, or borders of
    // one sheet would differ in hue.
    const Argb outline = s.outline ? s.outline : s.onSurface;
    // Unlike in the HTML sheet no margins are set here; h4 to h6 share the body size and are told
    // apart by weights of 700, 600 and 500.
    auto heading = [&](const char* tag, double size, int weight, double spacing) {
        return QStringLiteral("%1 { font-size: %2; font-weight: %3; color: %4; line-height: 1.3; "
                              "letter-spacing: %5px; }\n")
            .arg(QLatin1String(tag), px(size))
            .arg(weight)
            .arg(r.onSurface)
            .arg(spacing);
    };
    QString css;
    css += QStringLiteral("body, p { font-size: %1; color: %2; line-height: 1.6; letter-spacing: 0.15px; }\n")
               .arg(px(z.bodyMedium), r.onSurface);
    css += heading("h1", z.titleLarge, 700, 0.15);
    css += heading("h2", z.titleMedium, 700, 0.15);
    css += heading("h3", z.bodyLarge, 700, 0.15);
    css += heading("h4", z.bodyMedium, 700, 0.1);
    css += heading("h5", z.bodyMedium, 600, 0.1);
    css += heading("h6", z.bodyMedium, 500, 0.1);
    css += QStringLiteral("strong, b { font-weight: 700; }\n");
    css += QStringLiteral("em, i { font-style: italic; color: %1; }\n").arg(rgba(s.onSurface, 0.85));
    css += QStringLiteral("s, del { text-decoration: line-through; color: %1; }\n").arg(rgba(s.onSurface, 0.6));
    css += QStringLiteral("a { color: %1; text-decoration: underline; }\n").arg(r.primary);
    css += QStringLiteral("li { color: %1; }\n").arg(r.onSurface);
    css += QStringLiteral("code { font-family: monospace; font-size: %1; background-color: %2; color: %3; "
                          "letter-spacing: 0px; }\n")
               .arg(px(z.bodySmall), r.codeBackground, r.tertiary);
    css += QStringLiteral("pre { background-color: %1; border: 1px solid %2; padding: 12px; }\n")
               .arg(r.codeBackground, rgba(outline, 0.2));
    css += QStringLiteral("blockquote { font-style: italic; color: %1; line-height: 1.5; "
                          "border-left: 4px solid %2; padding: 4px 0 4px 12px; }\n")
               .arg(rgba(s.onSurface, 0.7), rgba(s.primary, 0.5));
    css += QStringLiteral("hr { border-top: 1px solid %1; }\n").arg(rgba(outline, 0.3));
    css += QStringLiteral("th { font-weight: 700; font-size: %1; }\n").arg(px(z.bodyMedium));
    css += QStringLiteral("th, td { border: 1px solid %1; padding: 8px; font-size: %2; }\n")
               .arg(rgba(outline, 0.2), px(z.bodyMedium));
    return css;
}

QStringList webImagesOnly(const QStringList& sources)
{
    QStringList kept;
    for (const QString& source : sources) {
        const QUrl url(source, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            && !url.host().isEmpty())
            kept.append(source);
    }
    return kept;
}


// The ellipsis comes on top of the limit, so a cut text can hold maxLength + 1 characters. The
// limit must not be negative.
QString cappedNoticeText(const QString& text, qsizetype maxLength)
{
    if (text.size() <= maxLength)
        return text;
    qsizetype cut = maxLength;
    // With a limit of 512 and a high surrogate at index 511, the cut moves to 511 and the whole
    // pair is dropped. The test for cut > 0 keeps a limit of 0 from reading index -1.
    if (cut > 0 && text[cut - 1].isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

// The cap comes first so that neither the conversion nor the layout meets an overlong title, and
// the filter runs before the document parses the markup. simplified() then folds line breaks and
// runs of spaces into single spaces, which yields the one line.
QString noticeTitleText(const QString& markdown)
{
    InertDocument document;
    document.setHtml(
        sanitizeUntrustedHtmlImagesApart(noticeMarkdownToHtml(cappedNoticeText(markdown, kMaxNoticeTitleLength))).html);
    return document.toPlainText().simplified();
}

RenderedNotice renderNoticeContent(const QString& content, const ColorScheme& scheme)
{
    // Trimming before the cap keeps leading blanks from using up the limit. Detection runs on the
    // capped text, so a tag beyond the cut has no say in the type.
    QString text = cappedNoticeText(content.trimmed(), kMaxNoticeContentLength);
    // The replacement message goes through the same detection and styling as real content, so an
    // empty notice still yields a complete document.
    if (text.isEmpty())
        text = localizedText(msg::noContent);
    RenderedNotice out;
    out.type = detectNoticeContentType(text);
    if (out.type == NoticeRenderType::html) {
        out.html = NoticeHtmlStyles::buildNoticeHtml(text, scheme, &out.images);
        out.images = webImagesOnly(out.images);
        return out;
    }
    // Filtering has to follow the conversion: raw HTML inside the Markdown and markup that the
    // conversion itself produces are then both covered.
    const HtmlWithoutImages clean = sanitizeUntrustedHtmlImagesApart(noticeMarkdownToHtml(text));
    out.images = webImagesOnly(clean.imageSources);
    out.html = wrap(NoticeMarkdownStyles::getNoticeContentStyle(scheme), clean.html);
    return out;
}

} // namespace kestivo
