#include "common/html_sanitizer.h"

#include <QRegularExpression>
#include <QSet>

#include <gumbo.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kestivo {

namespace {

/// Open elements at one time beyond which the parser's tree building turns
/// slow (tens of thousands of nested blocks take minutes).
constexpr int kMaxOpenNesting = 8192;

const QSet<QString>& droppedElements()
{
    static const QSet<QString> set { "script",   "iframe", "object",   "embed",    "link",   "meta",
                                     "base",     "svg",    "form",     "input",    "button", "textarea",
                                     "select",   "option", "noscript", "template", "math",   "frame",
                                     "frameset", "applet", "portal",   "style" };
    return set;
}

const QSet<QString>& keptAttributes()
{
    static const QSet<QString> set { "href",        "src",         "alt",   "title",   "width",   "height",
                                     "style",       "class",       "align", "colspan", "rowspan", "border",
                                     "cellpadding", "cellspacing", "start", "type",    "dir",     "lang" };
    return set;
}

const QSet<QString>& allowedSchemes()
{
    static const QSet<QString> set { "http", "https", "mailto", "tg" };
    return set;
}

const QSet<QString>& voidElements()
{
    static const QSet<QString> set {
        "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr",
        "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"
    };
    return set;
}

const QRegularExpression& entityPattern()
{
    static const QRegularExpression pattern(QStringLiteral("&#x([0-9a-fA-F]+);?|&#(\\d+);?|&(\\w+);"));
    return pattern;
}

std::optional<QString> namedReference(const QString& name)
{
    static const QHash<QString, QString> table {
        { "colon", ":" }, { "tab", "\t" },  { "newline", "\n" }, { "lpar", "(" }, { "rpar", ")" },
        { "amp", "&" },   { "quot", "\"" }, { "apos", "'" },     { "sol", "/" },  { "nbsp", " " },
    };
    auto it = table.find(name.toLower());
    if (it == table.end())
        return std::nullopt;
    return *it;
}

/// A number read from a reference becomes its character; one that is not
/// a code point becomes the replacement character, so that it can never
/// complete a scheme name.
QString characterOf(qulonglong codePoint)
{
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return QString(QChar(QChar::ReplacementCharacter));
    const char32_t c = static_cast<char32_t>(codePoint);
    return QString::fromUcs4(&c, 1);
}

QString decodeOnce(const QString& text)
{
    QString out;
    qsizetype last = 0;
    auto it = entityPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        bool ok = false;
        if (match.hasCaptured(1)) {
            const qulonglong value = match.captured(1).toULongLong(&ok, 16);
            out += ok ? characterOf(value) : match.captured(0);
        } else if (match.hasCaptured(2)) {
            const qulonglong value = match.captured(2).toULongLong(&ok, 10);
            out += ok ? characterOf(value) : match.captured(0);
        } else {
            out += namedReference(match.captured(3)).value_or(match.captured(0));
        }
    }
    out += QStringView(text).mid(last);
    return out;
}

/// Character references decoded up to three more times.
QString decodeReferences(const QString& value)
{
    QString text = value;
    for (int pass = 0; pass < 3; ++pass) {
        QString decoded = decodeOnce(text);
        if (decoded == text)
            break;
        text = std::move(decoded);
    }
    return text;
}

/// Blanks and control characters removed, lower-cased.
QString compacted(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
            continue;
        kept += c;
    }
    return kept.toLower();
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

/// CSS escapes decoded: a backslash and up to six hex digits (and one blank
/// after them) is that character, a backslash and any other character is
/// that character. Style parsers accept escapes inside function names, so
/// "u\72l(" is a url( as much as the plain form.
QString cssUnescaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        qsizetype end = i + 1;
        while (end < text.size() && end - i <= 6 && isHexDigit(text[end]))
            ++end;
        if (end == i + 1) {
            out += text[++i];
            continue;
        }
        out += characterOf(text.mid(i + 1, end - i - 1).toULongLong(nullptr, 16));
        if (end < text.size() && text[end].unicode() <= 0x20)
            ++end;
        i = end - 1;
    }
    return out;
}

/// The form of a style attribute that the active-content tests read.
QString styleForCheck(const QString& value)
{
    return compacted(cssUnescaped(decodeReferences(value)));
}

QString lowerName(const QByteArray& utf8)
{
    return QString::fromUtf8(utf8).toLower();
}

QString elementName(const GumboElement& element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
    GumboStringPiece original = element.original_tag;
    if (original.length == 0 || original.data == nullptr)
        return {};
    gumbo_tag_from_original_text(&original);
    return lowerName(QByteArray(original.data, static_cast<qsizetype>(original.length)));
}

/// A name of ASCII letters, digits and hyphens. The HTML parser ends a tag
/// name only at an ASCII blank, so a name may hold characters (a no-break
/// space, quotes, "=") at which a less strict renderer ends it and reads the
/// rest as attributes that were never filtered.
bool plainElementName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z][a-z0-9-]*$"));
    return plain.match(name).hasMatch();
}

bool schemeAllowed(const QString& value)
{
    static const QRegularExpression scheme(QStringLiteral("^([a-z][a-z0-9+.\\-]*):"));
    const QString decoded = html_sanitizer_detail::decodeForSchemeCheck(value);
    if (decoded.isEmpty())
        return true;
    const auto match = scheme.match(decoded);
    return !match.hasMatch() || allowedSchemes().contains(match.captured(1));
}

bool styleAllowed(const QString& value)
{
    const QString decoded = styleForCheck(value);
    for (const char* fragment : { "javascript:", "expression(", "@import", "url(data:text/html" }) {
        if (decoded.contains(QLatin1String(fragment)))
            return false;
    }
    return true;
}

/// Sizes and spans a text layout takes without stalling or overflowing: up
/// to three digits (a span up to 100). Larger ones, or other notations such
/// as "1e9", are dropped.
bool layoutValueKept(const QString& name, const QString& value)
{
    static const QSet<QString> sizes { "width", "height", "cellpadding", "cellspacing", "border" };
    static const QRegularExpression size(QStringLiteral("^\\s*\\d{1,3}(\\.\\d+)?(px|%)?\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression span(QStringLiteral("^\\s*\\d{1,3}\\s*$"));
    if (sizes.contains(name))
        return size.match(value).hasMatch();
    if (name == QLatin1String("colspan") || name == QLatin1String("rowspan"))
        return span.match(value).hasMatch() && value.trimmed().toInt() <= 100;
    return true;
}

/// A style whose lengths stay below 1000 (of any unit): a layout stalls on
/// paddings and spacings of millions of pixels and overflows on larger ones.
bool styleSizesKept(const QString& checkForm)
{
    static const QRegularExpression hexColor(QStringLiteral("#[0-9a-f]+"));
    // Four or more digits before any decimal point.
    static const QRegularExpression longNumber(QStringLiteral("(^|[^0-9.])\\d{4,}"));
    return !QString(checkForm).remove(hexColor).contains(longNumber);
}

bool attributeKept(const QString& name, const QString& value, bool imagesApart)
{
    if (!keptAttributes().contains(name) || !layoutValueKept(name, value))
        return false;
    if (name == QLatin1String("href") || name == QLatin1String("src"))
        return schemeAllowed(value);
    if (name == QLatin1String("style")) {
        // A style can fetch images too (background-image and the like).
        if (imagesApart && styleForCheck(value).contains(QLatin1String("url(")))
            return false;
        if (!styleSizesKept(styleForCheck(value)))
            return false;
        return styleAllowed(value);
    }
    return true;
}

void appendEscaped(QString& out, const QString& text, bool inAttribute)
{
    out.reserve(out.size() + text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case 0xA0:
            out += QLatin1String("&nbsp;");
            break;
        case '"':
            out += inAttribute ? QLatin1String("&quot;") : QLatin1String("\"");
            break;
        case '<':
            out += inAttribute ? QLatin1String("<") : QLatin1String("&lt;");
            break;
        case '>':
            out += inAttribute ? QLatin1String(">") : QLatin1String("&gt;");
            break;
        default:
            out += c;
        }
    }
}

void appendStartTag(QString& out, const QString& name, const GumboElement& element, bool imagesApart)
{
    out += QLatin1Char('<');
    out += name;
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        const QString attrName = lowerName(QByteArray(attribute->name));
        const QString value = attribute->value ? QString::fromUtf8(attribute->value) : QString();
        if (!attributeKept(attrName, value, imagesApart))
            continue;
        out += QLatin1Char(' ');
        out += attrName;
        out += QLatin1String("=\"");
        appendEscaped(out, value, true);
        out += QLatin1Char('"');
    }
    out += QLatin1Char('>');
}

// Deeply nested input must not exhaust the stack: the walk keeps its own
// stack, and the parser's tree is released as one arena rather than node
// by node (the library frees its tree recursively).
struct Arena {
    std::vector<void*> blocks;
    ~Arena()
    {
        for (void* block : blocks)
            std::free(block);
    }
    static void* allocate(void* self, size_t size)
    {
        void* block = std::malloc(size);
        if (block == nullptr)
            std::abort();
        static_cast<Arena*>(self)->blocks.push_back(block);
        return block;
    }
    static void release(void*, void*) { }
};

struct Frame {
    const GumboNode* node;
    QString endTag;
    unsigned next = 0;
    /// What this element adds to the depths below.
    int writtenLevels = 0;
    int tableLevels = 0;
    int flattenedTables = 0;
};

/// Depths beyond which elements keep only their content. A text layout's
/// time grows with nesting: steeply for tables (twenty nested ones take
/// seconds), slowly for the rest.
constexpr int kMaxWrittenDepth = 128;
constexpr int kMaxTableDepth = 6;

bool tablePart(const QString& name)
{
    static const QSet<QString> set {
        "table", "caption", "colgroup", "col", "thead", "tbody", "tfoot", "tr", "td", "th"
    };
    return set.contains(name);
}

/// Writes the kept children of the fragment in document order. Dropped
/// elements leave with their whole content, comments are left out, and
/// text is always escaped, also inside elements a browser would read as
/// raw text, since the output may be drawn by a renderer that does not.
QString serializeKept(const GumboNode* root, QStringList* imagesApart)
{
    QString out;
    std::vector<Frame> stack;
    stack.push_back({ root, {}, 0 });
    int writtenDepth = 0;
    int tableDepth = 0;
    int flattenedTables = 0;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const GumboVector& children = frame.node->v.element.children;
        if (frame.next >= children.length) {
            out += frame.endTag;
            writtenDepth -= frame.writtenLevels;
            tableDepth -= frame.tableLevels;
            flattenedTables -= frame.flattenedTables;
            stack.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(children.data[frame.next++]);
        switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            appendEscaped(out, QString::fromUtf8(child->v.text.text), false);
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const QString name
                = child->type == GUMBO_NODE_TEMPLATE ? QStringLiteral("template") : elementName(child->v.element);
            if (droppedElements().contains(name))
                break;
            const bool table = name == QLatin1String("table");
            const bool flatten = (table && tableDepth >= kMaxTableDepth) || (flattenedTables > 0 && tablePart(name));
            if (!plainElementName(name) || writtenDepth >= kMaxWrittenDepth || flatten) {
                // Written without its tags: only its content shows.
                stack.push_back({ child, {}, 0, 0, 0, flatten && table ? 1 : 0 });
                flattenedTables += stack.back().flattenedTables;
                break;
            }
            if (imagesApart && name == QLatin1String("img")) {
                if (const GumboAttribute* src = gumbo_get_attribute(&child->v.element.attributes, "src")) {
                    const QString value = QString::fromUtf8(src->value);
                    if (!value.isEmpty() && schemeAllowed(value))
                        imagesApart->append(value);
                }
                break;
            }
            appendStartTag(out, name, child->v.element, imagesApart != nullptr);
            if (voidElements().contains(name))
                break;
            stack.push_back({ child, QStringLiteral("</%1>").arg(name), 0, 1, table ? 1 : 0, 0 });
            ++writtenDepth;
            tableDepth += stack.back().tableLevels;
            break;
        }
        default:
            break;
        }
    }
    return out;
}

} // namespace

QString html_sanitizer_detail::decodeForSchemeCheck(const QString& value)
{
    return compacted(decodeReferences(value));
}

namespace {

/// Elements whose start tag closes an open one of their kind (or that have
/// no end tag): they do not deepen the parser's stack of open elements.
bool nestsWithoutEndTag(QStringView name)
{
    static const QSet<QString> set { "p",     "li",    "dt",    "dd",    "tr",     "td",     "th",
                                     "thead", "tbody", "tfoot", "rp",    "rt",     "option", "colgroup",
                                     "br",    "img",   "hr",    "wbr",   "area",   "input",  "meta",
                                     "link",  "col",   "base",  "embed", "source", "track",  "param" };
    return set.contains(name.toString().toLower());
}

/// A quick look ahead of the parse: whether more than limit elements are
/// open at once, counting start tags up and end tags down, in one pass.
bool openNestingExceeds(const QString& html, int limit)
{
    int open = 0;
    const qsizetype n = html.size();
    // Tags only move forward: the next ">" is searched again only once
    // passed, so the pass stays linear even without any ">".
    qsizetype nextClose = -1;
    for (qsizetype i = 0; i < n; ++i) {
        if (html[i] != u'<')
            continue;
        const bool closing = i + 1 < n && html[i + 1] == u'/';
        qsizetype start = i + (closing ? 2 : 1);
        qsizetype end = start;
        while (end < n && end - start < 16 && html[end].isLetterOrNumber())
            ++end;
        if (end == start || !html[start].isLetter())
            continue;
        const QStringView name = QStringView(html).mid(start, end - start);
        if (nestsWithoutEndTag(name))
            continue;
        if (closing) {
            open = std::max(0, open - 1);
            continue;
        }
        if (nextClose != n && nextClose < end) {
            nextClose = html.indexOf(u'>', end);
            if (nextClose < 0)
                nextClose = n;
        }
        if (nextClose < n && html[nextClose - 1] == u'/')
            continue;
        if (++open > limit)
            return true;
    }
    return false;
}

QString sanitize(const QString& html, QStringList* imagesApart)
{
    if (html.isEmpty())
        return html;
    // The parser's tree building grows faster than linearly with the nesting
    // of its open elements, not with the number of tags: a long article of
    // many short elements parses quickly. No real notice or article nests
    // this deep; beyond it the whole input is shown as plain text, which is
    // safe.
    if (openNestingExceeds(html, kMaxOpenNesting)) {
        QString text;
        appendEscaped(text, html, false);
        return text;
    }
    const QByteArray utf8 = html.toUtf8();
    Arena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::allocate;
    options.deallocator = &Arena::release;
    options.userdata = &arena;
    options.max_errors = 0;
    options.fragment_context = GUMBO_TAG_DIV;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    GumboOutput* output = gumbo_parse_with_options(&options, utf8.constData(), static_cast<size_t>(utf8.size()));
    // A fragment parse puts the fragment's top-level nodes under one html
    // element that stands for the context.
    return serializeKept(output->root, imagesApart);
}

} // namespace

QString sanitizeUntrustedHtml(const QString& html)
{
    return sanitize(html, nullptr);
}

HtmlWithoutImages sanitizeUntrustedHtmlImagesApart(const QString& html)
{
    HtmlWithoutImages out;
    out.html = sanitize(html, &out.imageSources);
    return out;
}

} // namespace kestivo
