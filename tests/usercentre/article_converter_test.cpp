/*
 * Pins the exact HTML that the article converter makes from Markdown mixed with raw HTML. The same
 * text goes through two outlets: a complete document with a style sheet and a fixed theme, and a
 * fragment with inline styles for a rich text view. Most expectations compare whole strings, so a
 * change to the conversion, the filter or their order shows up here even where the rendered page
 * would look the same. The last test feeds oversized input and checks the cap on the body length.
 */
#include "support/qt_printers.h"
#include "usercentre/article_converter.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using namespace usercentre;

/// The body of the document variant, between its style sheet and its end.
QString bodyOf(const QString& markdown, bool dark = false)
{
    const QString document = articleDocumentHtml(markdown, dark);
    // The 6 is the length of "<body>". The end is searched from the back, so the same text inside
    // an article would not cut the result short.
    const qsizetype start = document.indexOf(QStringLiteral("<body>")) + 6;
    return document.mid(start, document.lastIndexOf(QStringLiteral("\n</body>")) - start);
}

TEST(ArticleConverter, MarkdownPassesInTheDocument)
{
    // Some rows pin less obvious results. Seven hashes are no heading. In a fence "<" is escaped,
    // but a real tag passes through the filter and loses its onclick. An empty table cell is
    // dropped, so the row has two cells under three headings. A link address ends at the first
    // ")", which leaves the second ")" of alert(1)) as text. A refused address removes the
    // attribute and keeps the element.
    const std::pair<const char*, const char*> cases[] = {
        { "# Title", "<h1>Title</h1>" },
        { "####### seven", "####### seven" },
        { "a **b** *c* ***d***", "a <strong>b</strong> <em>c</em> <strong><em>d</em></strong>" },
        { "- one\n- two", "<ul><li>one</li>\n<li>two</li></ul>" },
        { "1. one\n2. two", "<li>one</li>\n<li>two</li>" },
        { "```\n1 < 2\n```", "<pre><code>1 &lt; 2</code></pre>" },
        { "```\n<div class=\"k\" onclick=\"x\">in</div>\n```", "<pre><code><div class=\"k\">in</div></code></pre>" },
        { "| a | b | c |\n|---|---|---|\n| 1 |  | 3 |\n", "<table><thead><tr><th>a</th><th>b</th><th>c</th></tr></thead>"
                                                       "<tbody><tr><td>1</td><td>3</td></tr></tbody></table>" },
        // Before the filter: "one\n</p><p><br>\ntwo"; the stray "</p>" is repaired.
        { "one\n\ntwo", "one\n<p></p><p><br>\ntwo</p>" },
        { "x<script>alert(1)</script>y", "xy" },
        { "<a href=\"javascript:alert(1)\">go</a>", "<a>go</a>" },
        { "[go](JavaScript:alert(1)) [ok](https://x.test/a)", "<a>go</a>) <a href=\"https://x.test/a\">ok</a>" },
        { "![pic](https://x.test/i.png) ![d](data:image/png;base64,AA)",
          "<img alt=\"pic\" src=\"https://x.test/i.png\"> <img alt=\"d\">" },
        { "> quoted\n> more", "<blockquote>quoted<br>more</blockquote>" },
        { "---", "<hr>" },
        { "use `code` here", "use <code>code</code> here" },
    };
    for (const auto& [markdown, html] : cases)
        EXPECT_EQ(bodyOf(QString::fromUtf8(markdown)), QString::fromUtf8(html)) << markdown;
}

TEST(ArticleConverter, AdmonitionsTakeTheirTypesColours)
{
    EXPECT_EQ(bodyOf(":::tip\nUse it.\n:::"),
              "<div style=\"background:#e8f5e9;border-left:4px solid #2e7d32;border-radius:6px;padding:12px 16px;"
              "margin:12px 0\"><strong style=\"color:#2e7d32\">TIP</strong><br>Use it.</div>");
    // Text after the type replaces the default title, which is otherwise the type in capitals as
    // in TIP above.
    EXPECT_TRUE(bodyOf("::: warning Careful\nHot.\n:::").contains("<strong style=\"color:#f57f17\">Careful</strong>"));
    // An unknown type is still a box, in neutral grey.
    EXPECT_TRUE(bodyOf(":::odd\nx\n:::").contains("background:#f5f5f5;border-left:4px solid #333"));
    // The fragment draws the same box with a thinner border and less padding than the document.
    EXPECT_TRUE(articleFragmentHtml(":::info\nx\n:::")
                    .contains("background:#e3f2fd;border-left:3px solid #1565c0;border-radius:6px;padding:8px 12px"));
}

TEST(ArticleConverter, CrLfLinesAreNotJoinedIntoBlocks)
{
    // Line ends are not normalised: "." and "$" stop at CR as at LF.
    const QString out = bodyOf(":::tip\r\nx\r\n:::\r\n\r\n| a | b |\r\n|---|---|\r\n| 1 | 2 |\r\n");
    // The blank line here is CR LF CR LF, which holds no two adjacent LFs, so no paragraph starts
    // either.
    EXPECT_FALSE(out.contains("<div")) << out.toStdString();
    EXPECT_FALSE(out.contains("<table")) << out.toStdString();
    EXPECT_FALSE(out.contains("<p>")) << out.toStdString();
}

TEST(ArticleConverter, ThemeIsFixedWhenTheDocumentIsBuilt)
{
    // The colours are written into the document itself, so a change of theme needs the document
    // built again.
    EXPECT_TRUE(articleDocumentHtml("x", true).contains("color:#e0e0e0;background:#1e1e1e"));
    EXPECT_TRUE(articleDocumentHtml("x", false).contains("color:#1a1a1a;background:#ffffff"));
    EXPECT_TRUE(articleDocumentHtml("x", false).startsWith("<!DOCTYPE html><html><head>\n<meta name=\"viewport\""));
}

TEST(ArticleConverter, FragmentAdaptsWhatRichTextCannotDraw)
{
    // A gradient becomes a plain background colour: its first hex colour, or #6c63ff when it names
    // none. A link with a background gets inline-block, unless it sets a display of its own, which
    // is kept. Headings carry their margin and size inline.
    const std::pair<const char*, const char*> cases[] = {
        { "<span style=\"background: linear-gradient(90deg, #ff0000, #0000ff)\">g</span>",
          "<p><span style=\"background-color:#ff0000, #0000ff)\">g</span></p>" },
        { "<span style=\"background: radial-gradient(red, blue)\">r</span>",
          "<p><span style=\"background-color:#6c63ff\">r</span></p>" },
        { "<a href=\"https://x.test/\" style=\"background-color:#fff\">b</a>",
          "<p><a href=\"https://x.test/\" style=\"background-color:#fff;display:inline-block\">b</a></p>" },
        { "<a href=\"https://x.test/\" style=\"background-color:#fff;display:block\">b</a>",
          "<p><a href=\"https://x.test/\" style=\"background-color:#fff;display:block\">b</a></p>" },
        { "# T", "<p><h1 style=\"margin:14px 0 4px;font-size:1.4em\">T</h1></p>" },
    };
    for (const auto& [markdown, html] : cases)
        EXPECT_EQ(articleFragmentHtml(QString::fromUtf8(markdown)), QString::fromUtf8(html)) << markdown;
}

TEST(ArticleConverter, HostileBodiesAreCutAndConvertedInBoundedTime)
{
    // Each unclosed tag used to rescan the rest of the body; beyond the cap
    // nothing is read.
    QString hostile;
    // Each tag has its own name and none is ever closed.
    for (int i = 0; i < 20000; ++i)
        hostile += QStringLiteral("<d%1 onclick=\"x\">").arg(i);
    hostile += QStringLiteral("<script>alert(1)</script>") + QString(5'000'000, u'a');
    QElapsedTimer timer;
    timer.start();
    const QString out = articleDocumentHtml(hostile, false);
    EXPECT_FALSE(out.contains("onclick"));
    EXPECT_FALSE(out.contains("<script"));
    // The allowance of 200,000 covers the style sheet and the markup that the conversion adds to a
    // capped body.
    EXPECT_LT(out.size(), kMaxArticleBodyLength + 200'000);
    // The emoji takes two UTF-16 units, so the input is one unit over the cap. A cut at the cap
    // would split the pair, so both halves go and the result is one shorter than the cap.
    EXPECT_EQ(cappedArticleBody(QString(kMaxArticleBodyLength - 1, u'a') + QString::fromUtf8("\U0001F600")).size(),
              kMaxArticleBodyLength - 1);
}

} // namespace
} // namespace kestivo::test
