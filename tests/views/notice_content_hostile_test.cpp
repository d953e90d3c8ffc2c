#include "support/qt_printers.h"
#include "ui/color_scheme.h"
#include "views/home/notice_content.h"

#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

/// Qt's rich text as the notice dialog draws it, recording every resource
/// (image, style sheet) the markup makes it load.
class RecordingDocument : public QTextDocument {
public:
    QStringList loads;

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        loads.append(QStringLiteral("%1 %2").arg(type).arg(name.toString()));
        return {};
    }
};

QStringList resourcesLoadedBy(const QString& content)
{
    RecordingDocument document;
    document.setHtml(renderNoticeContent(content, ColorScheme {}).html);
    document.size(); // lays the document out
    return document.loads;
}

TEST(NoticeContentHostile, QtRichTextLoadsNothingBeforeTheUserAsks)
{
    // Qt's parser ends a tag name at any Unicode blank, the HTML parser only
    // at ASCII ones; slashes as references keep the whole tag one name.
    const QString encodedUrl = QStringLiteral("http:&#47;&#47;127.0.0.1:9&#47;x.png");
    QStringList cases;
    for (const char16_t blank : { u'\u00a0', u'\u0085', u'\u2003', u'\u3000', u'\v' }) {
        const QString sep(QChar { blank });
        cases << QStringLiteral("<p>a</p><img%1src=%2>").arg(sep, encodedUrl)
              << QStringLiteral("<p>a</p><link%1rel=stylesheet%1type=text&#47;css%1href=%2>").arg(sep, encodedUrl)
              << QStringLiteral("<p>a</p><style%1>p { background-image: url(http://127.0.0.1:9/s.png) }</style%1>")
                     .arg(sep)
              << QStringLiteral("text\n\n<img%1src=%2>\n").arg(sep, encodedUrl);
    }
    // Qt's style parser reads escapes in a function name: each is url(.
    for (const char* style :
         { "background-image: u\\72l(http://127.0.0.1:9/e.png)", "background-image: \\75 rl(http://127.0.0.1:9/f.png)",
           "background: u\\rl(http://127.0.0.1:9/g.png)", "background-image: url\\28 http://127.0.0.1:9/h.png)" }) {
        cases << QStringLiteral("<p style=\"%1\">p</p>").arg(QLatin1String(style))
              << QStringLiteral("<table><tr><td style=\"%1\">c</td></tr></table>").arg(QLatin1String(style));
    }
    for (const QString& content : cases)
        EXPECT_EQ(resourcesLoadedBy(content), QStringList()) << content.toStdString();
}

int deepestTable(const QTextFrame* frame, int depth = 0)
{
    int deepest = depth;
    for (const QTextFrame* child : frame->childFrames())
        deepest = std::max(deepest, deepestTable(child, depth + (qobject_cast<const QTextTable*>(child) ? 1 : 0)));
    return deepest;
}

TEST(NoticeContentHostile, MarkupThatWouldStallTheLayoutIsCutDown)
{
    // Thirty nested tables, or a padding of 10^8 pixels, keep Qt's layout
    // busy for minutes on the UI thread.
    QTextDocument document;
    document.setHtml(renderNoticeContent(QString("<table><tr><td>").repeated(30) + "x", ColorScheme {}).html);
    EXPECT_LE(deepestTable(document.rootFrame()), 6);
    document.setHtml(renderNoticeContent("<table cellspacing=\"100000000\" style=\"padding: 100000000px\"><tr>"
                                         "<td style=\"padding: 100000000px\">x</td></tr></table>",
                                         ColorScheme {})
                         .html);
    const auto* table = qobject_cast<const QTextTable*>(document.rootFrame()->childFrames().value(0));
    ASSERT_NE(table, nullptr);
    EXPECT_LT(table->format().cellSpacing(), 1000);
    EXPECT_LT(table->format().padding(), 1000);
    EXPECT_LT(table->cellAt(0, 0).format().toTableCellFormat().leftPadding(), 1000);
}

TEST(NoticeContentHostile, OverlongTextIsCutBeforeItIsLaidOut)
{
    // Breaking one word of a million characters into lines takes Qt's
    // layout over half a minute.
    const QString word(1'000'000, u'a');
    for (const QString& content : { word, QStringLiteral("<p>") + word })
        EXPECT_LT(renderNoticeContent(content, ColorScheme {}).html.size(), 100'000);
    const QString cut = cappedNoticeText(QStringLiteral("ab") + QString::fromUtf8("\U0001F600") + "cd", 3);
    EXPECT_EQ(cut, QStringLiteral("ab…"));
    EXPECT_EQ(cappedNoticeText(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    EXPECT_EQ(noticeTitleText(word).size(), kMaxNoticeTitleLength + 1);
}

} // namespace
} // namespace kestivo::test
