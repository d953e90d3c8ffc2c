#include "common/markdown_html.h"

#include <QByteArray>

#include <md4c-html.h>
#include <md4c.h>

namespace kestivo {

namespace {

void appendHtml(const MD_CHAR* text, MD_SIZE size, void* out)
{
    static_cast<QByteArray*>(out)->append(text, qsizetype(size));
}

/// A dry run of the Markdown parser that adds up about how much markup the
/// text becomes and stops once that passes the budget. Every use of a link
/// reference repeats its whole target (and title), so a short text can
/// otherwise become gigabytes.
struct MarkupBudget {
    qint64 left;

    static constexpr qint64 kPerElement = 16;

    static int spend(void* self, qint64 bytes)
    {
        auto* budget = static_cast<MarkupBudget*>(self);
        budget->left -= bytes;
        return budget->left < 0 ? 1 : 0;
    }
    static int block(MD_BLOCKTYPE, void*, void* self) { return spend(self, kPerElement); }
    static int span(MD_SPANTYPE type, void* detail, void* self)
    {
        qint64 bytes = kPerElement;
        if (type == MD_SPAN_A) {
            const auto* link = static_cast<const MD_SPAN_A_DETAIL*>(detail);
            bytes += link->href.size + link->title.size;
        } else if (type == MD_SPAN_IMG) {
            const auto* image = static_cast<const MD_SPAN_IMG_DETAIL*>(detail);
            bytes += image->src.size + image->title.size;
        }
        return spend(self, bytes);
    }
    static int text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE size, void* self) { return spend(self, size); }

    /// Whether the markup stays within a few times the text's own size.
    static bool fits(const QByteArray& utf8, unsigned flags)
    {
        MarkupBudget budget { 4 * utf8.size() + 1024 * 1024 };
        MD_PARSER parser {};
        parser.flags = flags;
        parser.enter_block = &block;
        parser.leave_block = &block;
        parser.enter_span = &span;
        parser.leave_span = &span;
        parser.text = &text;
        return md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &budget) == 0;
    }
};

} // namespace

QString noticeMarkdownToHtml(const QString& markdown)
{
    const QByteArray utf8 = markdown.toUtf8();
    // Beyond the budget the text is shown as it came, unformatted.
    if (!MarkupBudget::fits(utf8, MD_DIALECT_GITHUB))
        return markdown.toHtmlEscaped();
    QByteArray html;
    if (md_html(utf8.constData(), MD_SIZE(utf8.size()), &appendHtml, &html, MD_DIALECT_GITHUB, 0) != 0)
        return markdown.toHtmlEscaped();
    return QString::fromUtf8(html);
}

} // namespace kestivo
