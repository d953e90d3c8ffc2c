/*
 * Turns an article body into HTML, either as a full document or as a fragment with inline styles.
 * Both entry points cap the body and hand it to a fresh Conversion, which sets raw HTML and fenced
 * code aside under numbered placeholders, rewrites the remaining Markdown pass by pass, puts the
 * stored HTML back and filters the whole. The order of the passes matters, since each works on the
 * text the one before it left. The document form then gets a style sheet around it, and the
 * fragment form some changes to its inline styles.
 */
#include "usercentre/article_converter.h"

#include "common/html_sanitizer.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <vector>

namespace kestivo::usercentre {

namespace {

/// A pattern with the line rules of the articles' own dialect: "." never
/// matches a line end (LF, CR, U+2028, U+2029) and, in multi-line patterns,
/// "^" and "$" match at each of them. Classes and escapes are left alone.
QRegularExpression linePattern(const QString& pattern, bool multiLine,
                               QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption)
{
    // One class that leaves out the four line ends serves three uses: in place of a dot, as a
    // negative look behind for "^" and as a negative look ahead for "$". "No ordinary character
    // before this point" also holds at the very start of the text, so the two ends of the text
    // need no case of their own.
    static const QString notEnd = QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");
    QString out;
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // An escape is copied together with the character after it, so an escaped dot stays a
        // literal dot and an escaped bracket does not open a class.
        if (c == u'\\' && i + 1 < pattern.size()) {
            out += c;
            out += pattern[++i];
            continue;
        }
        if (inClass) {
            // Within a class ".", "^" and "$" have no line meaning, so the characters pass
            // unchanged up to the next unescaped "]".
            inClass = c != u']';
            out += c;
        } else if (c == u'[') {
            inClass = true;
            out += c;
        } else if (c == u'.') {
            out += notEnd;
        } else if (multiLine && c == u'^') {
            out += QStringLiteral("(?<!") + notEnd + u')';
        } else if (multiLine && c == u'$') {
            out += QStringLiteral("(?!") + notEnd + u')';
        } else {
            out += c;
        }
    }
    QRegularExpression re(out, options);
    Q_ASSERT(re.isValid());
    return re;
}

using Replacer = std::function<QString(const QRegularExpressionMatch&)>;

/// Every non-overlapping match, left to right in one scan.
QString replaceAll(const QString& text, const QRegularExpression& re, const Replacer& replace)
{
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += replace(m);
        last = m.capturedEnd();
    }
    // last is still 0 when nothing matched, because each pattern passed in consumes at least one
    // character. A pattern able to match nothing at position 0 would have its replacement dropped
    // here.
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

QString escapeCode(QString text)
{
    // The ampersand goes first; replaced last, it would turn the "&lt;" just written into
    // "&amp;lt;".
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    return text;
}

// CSS colours of a note: background fills the box, accent draws the left bar and the title. The
// pointers refer to string literals, so nobody frees them.
struct AdmonitionColours {
    const char* background;
    const char* accent;
};

// Expects the type in lower case, as admonitions passes it. A type other than the four named ones
// gets the grey pair, so an unknown note is still drawn as a box.
AdmonitionColours admonitionColours(const QString& type)
{
    if (type == QLatin1String("tip"))
        return { "#e8f5e9", "#2e7d32" };
    if (type == QLatin1String("warning"))
        return { "#fff8e1", "#f57f17" };
    if (type == QLatin1String("danger"))
        return { "#fce4ec", "#c62828" };
    if (type == QLatin1String("info"))
        return { "#e3f2fd", "#1565c0" };
    return { "#f5f5f5", "#333" };
}

/// One conversion: the placeholders that protect raw HTML and code blocks
/// from the Markdown passes, numbered in order of creation.
class Conversion {
public:
    explicit Conversion(bool fragment)
        : m_fragment(fragment)
    { }

    // Raw HTML is set aside first, so that stars or brackets in its attributes are not read as
    // Markdown. Notes come after it: their div, written earlier, would be picked up as raw HTML
    // itself and its text would miss the Markdown passes. Fenced code must be hidden before those
    // passes for the same reason as raw HTML.
    QString run(QString text)
    {
        // A NUL in the body could forge a placeholder; it means nothing in text.
        text.remove(QChar(0));
        text = rawHtml(text);
        text = admonitions(text);
        text = fencedCode(text);
        text = markdownPasses(text);
        text = restorePlaceholders(text);
        // Link and image targets go into the markup straight from the text, so the finished HTML
        // is filtered again and not just the raw pieces.
        return sanitizeUntrustedHtml(text);
    }

private:
    // The number in the key is the index in m_html, so entries must not be removed or reordered
    // before they are restored. The key holds none of the characters that escapeCode or the
    // Markdown passes rewrite, which lets it travel through them unchanged.
    QString placeholder(QString html)
    {
        const QString key = QChar(0) + QStringLiteral("HTML_BLOCK_") + QString::number(m_html.size()) + QChar(0);
        m_html.push_back(std::move(html));
        return key;
    }

    static bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
    static bool isAsciiAlnum(QChar c) { return isAsciiLetter(c) || (c >= u'0' && c <= u'9'); }

    /// An opening tag through the nearest closing tag of the same name, or a
    /// single tag. Found in one pass with an index of the closing tags, so
    /// unclosed tags do not each rescan the rest of the text.
    QString rawHtml(const QString& text)
    {
        const qsizetype n = text.size();
        // Positions are added from left to right, so each list is sorted, as the binary search
        // below requires. Names keep their letter case: an opening tag pairs only with a closing
        // tag spelled the same way.
        QHash<QString, std::vector<qsizetype>> closings;
        for (qsizetype i = text.indexOf(QLatin1String("</")); i >= 0; i = text.indexOf(QLatin1String("</"), i + 1)) {
            qsizetype end = i + 2;
            if (end >= n || !isAsciiLetter(text[end]))
                continue;
            while (end < n && isAsciiAlnum(text[end]))
                ++end;
            // A closing tag is indexed only if ">" follows its name directly.
            if (end < n && text[end] == u'>')
                closings[text.mid(i + 2, end - i - 2)].push_back(i);
        }
        QString out;
        qsizetype copied = 0;
        // Position of the nearest ">" found so far: -1 before the first search, n once there is
        // none left. It is looked up again only when it lies before the end of the current name,
        // so a run of "<" does not start a new search each time.
        qsizetype nextClose = -1;
        qsizetype i = 0;
        while (i < n) {
            i = text.indexOf(u'<', i);
            if (i < 0)
                break;
            qsizetype end = i + 1;
            if (end >= n || !isAsciiLetter(text[end])) {
                ++i;
                continue;
            }
            while (end < n && isAsciiAlnum(text[end]))
                ++end;
            // The name must end at a word boundary.
            if (end < n && text[end] == u'_') {
                ++i;
                continue;
            }
            if (nextClose != n && nextClose < end) {
                nextClose = text.indexOf(u'>', end);
                if (nextClose < 0)
                    nextClose = n;
            }
            if (nextClose == n)
                break; // no tag can end any more
            const QString name = text.mid(i + 1, end - i - 1);
            qsizetype matchEnd = nextClose + 1;
            const auto found = closings.constFind(name);
            if (found != closings.cend()) {
                // The nearest closing tag behind the opening one wins, without counting nested
                // tags of the same name: of two nested divs the block ends at the first closing
                // tag, and the scan resumes there. The 3 covers "</" and ">": for a b element
                // around the single letter x at position 0, the closing tag is at 4 and the match
                // ends at 4 + 1 + 3 = 8.
                const auto at = std::lower_bound(found->begin(), found->end(), nextClose + 1);
                if (at != found->end())
                    matchEnd = *at + name.size() + 3;
            }
            out += QStringView(text).mid(copied, i - copied);
            out += placeholder(sanitizeUntrustedHtml(text.mid(i, matchEnd - i)));
            // The scan goes on behind the whole block, so tags inside it get no placeholders of
            // their own.
            copied = i = matchEnd;
        }
        if (copied == 0)
            return text;
        out += QStringView(text).mid(copied);
        return out;
    }

    // Each closed ":::" block becomes a div. The lines ":::tip", "Hi" and ":::" give the title
    // "TIP", since none was written, and the content "Hi". The div stays in the text and not
    // behind a placeholder, so that bold text and links in a note are still converted.
    QString admonitions(const QString& text)
    {
        static const QRegularExpression pattern
            = linePattern(QStringLiteral("^:::[ \\t]*(\\w+)[ \\t]*(.*?)\\n([\\s\\S]*?)\\n?^:::[ \\t]*$"), true);
        static const QRegularExpression closer = linePattern(QStringLiteral("^:::[ \\t]*$"), true);
        // No note can end after the last closing line: searching only up to
        // it keeps unclosed openers from each scanning the rest.
        qsizetype lastEnd = -1;
        auto it = closer.globalMatch(text);
        while (it.hasNext())
            lastEnd = it.next().capturedEnd();
        if (lastEnd < 0)
            return text;
        const QString head = replaceAll(text.left(lastEnd), pattern, [this](const QRegularExpressionMatch& m) {
            const QString type = m.captured(1).toLower();
            QString title = m.captured(2).trimmed();
            if (title.isEmpty())
                title = type.toUpper();
            QString content = m.captured(3).trimmed();
            // The note ends up on a single line, so later patterns tied to a line start, such as
            // headings and bullets, do not apply inside it.
            content.replace(u'\n', QStringLiteral("<br>"));
            const AdmonitionColours colours = admonitionColours(type);
            // All six values go into one arg call, which fills the markers in a single pass; with
            // chained calls a "%1" typed in a title could be taken for a marker.
            return QStringLiteral("<div style=\"background:%1;border-left:%2 solid %3;border-radius:6px;%4\">"
                                  "<strong style=\"color:%3\">%5</strong><br>%6</div>")
                .arg(QLatin1String(colours.background), m_fragment ? QStringLiteral("3px") : QStringLiteral("4px"),
                     QLatin1String(colours.accent),
                     m_fragment ? QStringLiteral("padding:8px 12px;margin:8px 0")
                                : QStringLiteral("padding:12px 16px;margin:12px 0"),
                     title, content);
        });
        return head + text.mid(lastEnd);
    }

    // The language word after the opening fence is dropped. The code is escaped and stored, so
    // stars and line breaks in it survive the Markdown passes. Raw HTML inside the fence is
    // already a placeholder by now and keeps its key, which is why a stored block can contain an
    // older one.
    QString fencedCode(const QString& text)
    {
        static const QRegularExpression pattern(QStringLiteral("```[\\w]*\\n?([\\s\\S]*?)```"));
        return replaceAll(text, pattern, [this](const QRegularExpressionMatch& m) {
            const QString code = escapeCode(m.captured(1)).trimmed();
            return placeholder(m_fragment ? QStringLiteral("<pre style=\"background:#f4f4f4;padding:10px;border-radius:"
                                                           "6px;overflow-x:auto;margin:6px 0\"><code style=\"font-"
                                                           "family:monospace;font-size:0.9em\">%1</code></pre>")
                                                .arg(code)
                                          : QStringLiteral("<pre><code>%1</code></pre>").arg(code));
        });
    }

    // Gives the opening tag only; callers add the closing one. The style is used for fragments,
    // while the document form leaves the look to documentStyle.
    QString styled(const char* tag, const QString& style) const
    {
        return m_fragment ? QStringLiteral("<%1 style=\"%2\">").arg(QLatin1String(tag), style)
                          : QStringLiteral("<%1>").arg(QLatin1String(tag));
    }

    // Works on text in which raw HTML and fenced code are already placeholders. Blocks that need
    // whole lines (lists, quotes, tables) must be found before the last two steps, which turn the
    // remaining newlines into markup.
    QString markdownPasses(QString text) const
    {
        // Three or more dashes alone on a line. The separator row of a table begins with a pipe
        // and so is left for the table pass.
        static const QRegularExpression rule = linePattern(QStringLiteral("^---+$"), true);
        text.replace(rule,
                     m_fragment ? QStringLiteral("<hr style=\"border:none;border-top:1px solid #e0e0e0;"
                                                 "margin:10px 0\">")
                                : QStringLiteral("<hr>"));

        static const char* const headingStyles[]
            = { "margin:14px 0 4px;font-size:1.4em",  "margin:12px 0 4px;font-size:1.2em",
                "margin:10px 0 3px;font-size:1.08em", "margin:8px 0 3px;font-size:1em",
                "margin:8px 0 3px;font-size:0.95em",  "margin:8px 0 3px;font-size:0.9em" };
        // Each pattern wants exactly its number of "#" at the line start and then a space, so "##
        // a" matches level 2 and not level 1. The list is compiled once and indexed by level - 1.
        static const std::vector<QRegularExpression> headings = [] {
            std::vector<QRegularExpression> list;
            for (int level = 1; level <= 6; ++level)
                list.push_back(linePattern(QStringLiteral("^#{%1} (.+)$").arg(level), true));
            return list;
        }();
        for (int level = 6; level >= 1; --level) {
            const QString open = m_fragment
                ? QStringLiteral("<h%1 style=\"%2\">").arg(level).arg(QLatin1String(headingStyles[level - 1]))
                : QStringLiteral("<h%1>").arg(level);
            text = replaceAll(text, headings[size_t(level - 1)], [&](const QRegularExpressionMatch& m) {
                return open + m.captured(1) + QStringLiteral("</h%1>").arg(level);
            });
        }

        // Longest marker first. If the two-star pattern met "***a***" before the three-star one,
        // it would take "*a" as its content and leave a lone star behind the closing tag, and the
        // one-star pass would then cross the tags. The dot stops at line ends, so emphasis does
        // not span lines.
        static const QRegularExpression strongEm = linePattern(QStringLiteral("\\*\\*\\*(.*?)\\*\\*\\*"), false);
        static const QRegularExpression strong = linePattern(QStringLiteral("\\*\\*(.*?)\\*\\*"), false);
        static const QRegularExpression em = linePattern(QStringLiteral("\\*(.*?)\\*"), false);
        text.replace(strongEm, QStringLiteral("<strong><em>\\1</em></strong>"));
        text.replace(strong, QStringLiteral("<strong>\\1</strong>"));
        text.replace(em, QStringLiteral("<em>\\1</em>"));

        static const QRegularExpression inlineCode(QStringLiteral("`([^`]+)`"));
        text.replace(inlineCode,
                     styled("code",
                            QStringLiteral("background:#f4f4f4;padding:2px 4px;border-radius:3px;"
                                           "font-size:0.9em"))
                         + QStringLiteral("\\1</code>"));

        // Images go before links, because the link pattern also fits the bracketed part of an
        // image and would leave its "!" standing before a link.
        static const QRegularExpression image(QStringLiteral("!\\[([^\\]]*)\\]\\(([^)]+)\\)"));
        text.replace(image,
                     m_fragment ? QStringLiteral("<img alt=\"\\1\" src=\"\\2\" style=\"max-width:100%;"
                                                 "height:auto;border-radius:8px;margin:8px 0\">")
                                : QStringLiteral("<img alt=\"\\1\" src=\"\\2\">"));
        static const QRegularExpression link(QStringLiteral("\\[([^\\]]+)\\]\\(([^)]+)\\)"));
        text.replace(link,
                     m_fragment ? QStringLiteral("<a href=\"\\2\" style=\"color:#1976D2\">\\1</a>")
                                : QStringLiteral("<a href=\"\\2\">\\1</a>"));

        // The replacement strings refer to group 1 as "\1", which QString::replace fills in for a
        // regular expression.
        const QString item = styled("li", QStringLiteral("margin:2px 0")) + QStringLiteral("\\1</li>");
        static const QRegularExpression bullet = linePattern(QStringLiteral("^[-*+] (.+)$"), true);
        text.replace(bullet, item);
        // The two forms write the li tag differently, bare or with a style attribute, so each has
        // its own pattern for a run of items. A change to the item markup above must still fit
        // these.
        static const QRegularExpression docRun = linePattern(QStringLiteral("(<li>.*?</li>\\n?)+"), false);
        static const QRegularExpression fragmentRun = linePattern(QStringLiteral("(<li[^>]*>.*?</li>\\n?)+"), false);
        // Neighbouring items share one list: "- a" and "- b" on two lines give one ul with two li.
        // The run takes in at most one newline after an item, so a blank line ends the list.
        text = replaceAll(text, m_fragment ? fragmentRun : docRun, [this](const QRegularExpressionMatch& m) {
            return styled("ul", QStringLiteral("padding-left:22px;margin:4px 0")) + m.captured(0)
                + QStringLiteral("</ul>");
        });
        static const QRegularExpression numbered = linePattern(QStringLiteral("^\\d+\\. (.+)$"), true);
        text.replace(numbered, item);

        static const QRegularExpression quote = linePattern(QStringLiteral("(^> .+(\\n> .+)*)"), true);
        // The lines lose their first two characters, the "> " the pattern guarantees: "> a" and ">
        // b" become one blockquote with "a", a break and "b".
        text = replaceAll(text, quote, [this](const QRegularExpressionMatch& m) {
            QStringList lines = m.captured(1).split(u'\n');
            for (QString& line : lines)
                line.remove(0, 2);
            return styled("blockquote",
                          QStringLiteral("border-left:3px solid #1976D2;margin:6px 0;padding:2px 0 2px 12px;"
                                         "color:#555"))
                + lines.join(QStringLiteral("<br>")) + QStringLiteral("</blockquote>");
        });

        // Tables are found while their rows are still separated by bare newlines; after the break
        // pass the pattern would no longer fit.
        text = tables(text);

        // Two or more newlines in a row end one paragraph and open the next, however many there
        // are. In the fragment form the outermost pair of p tags is added by fragmentStyleFixes.
        static const QRegularExpression paragraphs(QStringLiteral("\\n\\n+"));
        text.replace(paragraphs, QStringLiteral("\n</p><p>\n"));
        // A newline followed by a tag or by a placeholder's NUL stays as it is, so no break is put
        // before block markup. Between two lines of plain text it becomes a break: "a" and "b" on
        // two lines are shown on two lines.
        static const QRegularExpression breaks(QStringLiteral("(?<!</p>)\\n(?!<|\\x00)"));
        text.replace(breaks, QStringLiteral("<br>\n"));
        return text;
    }

    // The tag is "th" or "td"; in fragments the header cells also get a grey background.
    QString parseRow(const QString& line, const char* tag) const
    {
        const QString open = m_fragment
            ? QStringLiteral("<%1 style=\"border:1px solid #ddd;padding:8px;text-align:left%2\">")
                  .arg(QLatin1String(tag), qstrcmp(tag, "th") == 0 ? QStringLiteral(";background:#f4f4f4") : QString())
            : QStringLiteral("<%1>").arg(QLatin1String(tag));
        QString row = QStringLiteral("<tr>");
        for (const QString& piece : line.split(u'|')) {
            const QString cell = piece.trimmed();
            // The pipes at both ends leave empty pieces: "| a | b |" splits into four, of which
            // the two outer ones are skipped and "a" and "b" become cells.
            if (!cell.isEmpty())
                row += open + cell + QStringLiteral("</%1>").arg(QLatin1String(tag));
        }
        return row + QStringLiteral("</tr>");
    }

    // A table needs a header row, a separator row of dashes, pipes, colons and spaces, and at
    // least one body row, each starting and ending with a pipe. The separator is matched but not
    // written out; its colons do not affect the alignment.
    QString tables(const QString& text) const
    {
        static const QRegularExpression table = linePattern(
            QStringLiteral("(^\\|.+\\|[ \\t]*\\n)(^\\|[-| :]+\\|[ \\t]*\\n)((?:^\\|.+\\|[ \\t]*\\n?)+)"), true);
        return replaceAll(text, table, [this](const QRegularExpressionMatch& m) {
            QString rows;
            for (const QString& line : m.captured(3).trimmed().split(u'\n'))
                rows += parseRow(line.trimmed(), "td");
            return (m_fragment ? QStringLiteral("<table style=\"border-collapse:collapse;width:100%\">")
                               : QStringLiteral("<table>"))
                + QStringLiteral("<thead>") + parseRow(m.captured(1).trimmed(), "th")
                + QStringLiteral("</thead><tbody>") + rows + QStringLiteral("</tbody></table>");
        });
    }

    /// The placeholders' HTML back, the last created first: a placeholder
    /// inside a later one's HTML is filled in after it. One scan, however
    /// many placeholders there are.
    QString restorePlaceholders(const QString& text) const { return expand(text, m_html.size()); }

    // Fills in the placeholders whose number is under below. Stored HTML is expanded with its own
    // number as the limit, so it can refer only to older blocks; the limit shrinks at each level
    // and the recursion must end. With block 0 inside block 1, expanding 1 allows 0 and nothing
    // else.
    QString expand(const QString& text, size_t below) const
    {
        static const QString prefix = QStringLiteral("HTML_BLOCK_");
        QString out;
        qsizetype copied = 0;
        for (qsizetype i = text.indexOf(QChar(0)); i >= 0; i = text.indexOf(QChar(0), i + 1)) {
            if (QStringView(text).mid(i + 1, prefix.size()) != prefix)
                continue;
            const qsizetype digits = i + 1 + prefix.size();
            const qsizetype close = text.indexOf(QChar(0), digits);
            // Without a closing NUL behind this point no further key can be complete, so the rest
            // is copied as it is.
            if (close < 0)
                break;
            bool ok = false;
            const size_t index = QStringView(text).mid(digits, close - digits).toULongLong(&ok);
            // A number that does not parse or is not under the limit is no key that may be filled
            // in here; its characters stay in the text.
            if (!ok || index >= below)
                continue;
            out += QStringView(text).mid(copied, i - copied);
            out += expand(m_html[index], index);
            copied = close + 1;
            // Continues from the closing NUL, so that it is not taken for the start of another
            // key.
            i = close;
        }
        if (copied == 0)
            return text;
        out += QStringView(text).mid(copied);
        return out;
    }

    // Chooses inline styles (true) or plain tags (false).
    bool m_fragment;
    // The stored HTML, indexed by the number in its placeholder.
    std::vector<QString> m_html;
};

// Text, page, code and line colours follow the theme; link, quote and table border colours are the
// same in both. Percent signs in the CSS, as in "100%;", are safe from arg because no digit
// follows them.
QString documentStyle(bool isDark)
{
    const char* text = isDark ? "#e0e0e0" : "#1a1a1a";
    const char* background = isDark ? "#1e1e1e" : "#ffffff";
    const char* code = isDark ? "#2d2d2d" : "#f4f4f4";
    const char* line = isDark ? "#444" : "#e0e0e0";
    return QStringLiteral(
               "body{font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",\"Noto Sans\",\"Noto Sans CJK SC\","
               "Roboto,\"Helvetica Neue\",Arial,sans-serif;color:%1;background:%2;margin:0;padding:12px 14px;"
               "line-height:1.5;word-wrap:break-word;overflow-wrap:break-word;max-width:100%;}"
               "img{max-width:100%;height:auto;border-radius:8px;}"
               "pre{background:%3;padding:10px;border-radius:6px;overflow-x:auto;}"
               "code{background:%3;padding:2px 4px;border-radius:3px;font-size:0.9em;}"
               "pre code{padding:0;background:none;}"
               "a{color:#1976D2;text-decoration:none;}a:hover{text-decoration:underline;}"
               "blockquote{border-left:3px solid #1976D2;margin:6px 0;padding:2px 0 2px 12px;color:#888;}"
               "h1{font-size:1.4em;}h2{font-size:1.2em;}h3{font-size:1.08em;}h4{font-size:1em;}"
               "ul,ol{padding-left:22px;}"
               "table{border-collapse:collapse;width:100%;}th,td{border:1px solid #ddd;padding:8px;text-align:left;}"
               "th{background:%3;}"
               "p{margin:4px 0;}"
               "hr{border:none;border-top:1px solid %4;}"
               "::-webkit-scrollbar{width:8px;height:8px;}::-webkit-scrollbar-thumb{background:%4;border-radius:4px;}")
        .arg(QLatin1String(text), QLatin1String(background), QLatin1String(code), QLatin1String(line));
}

QString fragmentStyleFixes(QString html)
{
    static const QRegularExpression firstColour(
        QStringLiteral("background\\s*:\\s*linear-gradient\\([^)]*?(?:,\\s*)(#[0-9a-fA-F]{3,8}|\\w+)"),
        QRegularExpression::CaseInsensitiveOption);
    html.replace(firstColour, QStringLiteral("background-color:\\1"));
    static const QRegularExpression gradient(
        QStringLiteral("background\\s*:\\s*(?:linear|radial|conic)-gradient\\([^)]+\\)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression hex(QStringLiteral("#[0-9a-fA-F]{3,8}"));
    // Takes the first hex colour in the gradient, or a fixed violet when it has none:
    // "background:radial-gradient(circle, #abcdef, #000)" becomes "background-color:#abcdef".
    html = replaceAll(html, gradient, [](const QRegularExpressionMatch& m) {
        const QRegularExpressionMatch colour = hex.match(m.captured(0));
        return QStringLiteral("background-color:")
            + (colour.hasMatch() ? colour.captured(0) : QStringLiteral("#6c63ff"));
    });
    // The rich-text view draws a link's background only on a block.
    static const QRegularExpression linkStyle(QStringLiteral("(<a\\b[^>]*style=\"[^\"]*?)(\")"),
                                              QRegularExpression::CaseInsensitiveOption);
    // Runs after the gradients are replaced, so that a background colour made from one counts too.
    // The match ends with the quote that closes the style attribute, so the replacement has to
    // write that quote again after the added display rule. A link that already sets display is
    // left alone.
    html = replaceAll(html, linkStyle, [](const QRegularExpressionMatch& m) {
        const QString head = m.captured(1);
        if (head.contains(QLatin1String("background-color")) && !head.contains(QLatin1String("display")))
            return head + QStringLiteral(";display:inline-block\"");
        return m.captured(0);
    });
    return QStringLiteral("<p>") + html + QStringLiteral("</p>");
}

} // namespace

// The length counts UTF-16 units. If the last unit kept is the first half of a pair, its second
// half would fall behind the cut, so the result is one unit shorter, 1048575 instead of 1048576.
QString cappedArticleBody(const QString& body)
{
    if (body.size() <= kMaxArticleBodyLength)
        return body;
    qsizetype cut = kMaxArticleBodyLength;
    if (body[cut - 1].isHighSurrogate())
        --cut;
    return body.left(cut);
}

QString articleDocumentHtml(const QString& content, bool isDark)
{
    // Only the body passes through the filter; the head and the style sheet are put around it
    // afterwards.
    const QString body = Conversion(false).run(cappedArticleBody(content));
    return QStringLiteral("<!DOCTYPE html><html><head>\n"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n<style>")
        + documentStyle(isDark) + QStringLiteral("</style></head><body>") + body + QStringLiteral("\n</body></html>");
}

// Has no theme argument: the inline colours are the same in light and dark.
QString articleFragmentHtml(const QString& content)
{
    return fragmentStyleFixes(Conversion(true).run(cappedArticleBody(content)));
}

} // namespace kestivo::usercentre
