#include "common/markdown_html.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

TEST(MarkdownHtml, MarkdownThatMultipliesItselfStaysBounded)
{
    // Every use of a reference repeats its whole target: here 35 KB would
    // become 50 MB of markup (and a 16 MB notice terabytes).
    const QString target = QStringLiteral("https://x.test/") + QString(20000, u'a');
    const QString markdown
        = QStringLiteral("[r]: %1\n\nSee [r] and ").arg(target) + QStringLiteral("[r]").repeated(5000);
    const QString html = noticeMarkdownToHtml(markdown);
    EXPECT_LT(html.size(), 4 * markdown.size() + 2 * 1024 * 1024);
    EXPECT_TRUE(html.contains(QStringLiteral("See [r] and [r][r]")));

    // An ordinary notice is untouched by the bound.
    EXPECT_EQ(noticeMarkdownToHtml(QStringLiteral("[r]: https://x.test/\n\nSee [r] and [r].\n")),
              QStringLiteral("<p>See <a href=\"https://x.test/\">r</a> and <a href=\"https://x.test/\">r</a>.</p>\n"));
}

} // namespace
} // namespace kestivo::test
