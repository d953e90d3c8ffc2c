/*
 * Turns a plan description into filtered rich text and a separate list of its images, after
 * capping the length and telling HTML from Markdown.
 */
#include "views/payment/plan_description.h"

#include "common/html_sanitizer.h"
#include "common/markdown_html.h"
#include "views/home/notice_content.h"

#include <QRegularExpression>

namespace kestivo {

bool planDescriptionIsHtml(const QString& description)
{
    static const QRegularExpression tag(QStringLiteral("<[a-zA-Z][^>]*>"));
    return tag.match(description).hasMatch();
}

PlanDescription renderPlanDescription(const QString& description)
{
    const QString text = cappedNoticeText(description, kMaxNoticeContentLength);
    PlanDescription out;
    // Judged on the capped text: a tag that lost its closing bracket to the cap does not count.
    out.isHtml = planDescriptionIsHtml(text);
    const HtmlWithoutImages clean = sanitizeUntrustedHtmlImagesApart(out.isHtml ? text : noticeMarkdownToHtml(text));
    out.images = webImagesOnly(clean.imageSources);
    // Markdown paragraphs are centred.
    out.html
        = out.isHtml ? clean.html : QStringLiteral("<div align=\"center\">") + clean.html + QStringLiteral("</div>");
    return out;
}

} // namespace kestivo
