/*
 * Feeds HTML snippets to sanitizeUntrustedHtml and compares the markup it returns with exact
 * expected strings, so a change in how the output is written fails here as readily as a change in
 * what is filtered. Most tests hand a table of input and output pairs to expectCases. The limits
 * on nesting, tables and amount of markup are tested with generated input, where counts or the
 * ends of the output are checked instead. Two further entry points are covered: the decoder behind
 * the scheme check, and the variant that returns image addresses apart from the HTML.
 */
#include "common/html_sanitizer.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

struct Case {
    const char* input;
    const char* expected;
};

// Both strings are decoded as UTF-8, so rows may hold Chinese text or blanks beyond ASCII. The
// check is a non-fatal one: a failing row prints its input and the rows after it still run.
void expectCases(std::initializer_list<Case> cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(sanitizeUntrustedHtml(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

} // namespace

TEST(HtmlSanitizer, EmptyTextStaysEmpty)
{
    EXPECT_EQ(sanitizeUntrustedHtml(QString()), QString());
    // QString compares a null and an empty string as equal, so the line above would pass for
    // either. This one pins that null input comes back null.
    EXPECT_TRUE(sanitizeUntrustedHtml(QString()).isNull());
}

TEST(HtmlSanitizer, DropsActiveElementsWithTheirContent)
{
    // Each dropped element takes its whole subtree along, and the text on both sides closes up:
    // "a", an iframe and "c" in one paragraph become "ac". The last row has the script two levels
    // down, where its sibling must survive.
    expectCases({
        { "<script>alert(1)</script>hello", "hello" },
        { "<svg><a href=\"https://x.test\">in svg</a></svg>", "" },
        { "<style>body{color:red}</style><p>x</p>", "<p>x</p>" },
        { "<p>a<iframe src=\"https://x.test\">b</iframe>c</p>", "<p>ac</p>" },
        { "<form><input value=1><button>go</button></form>after", "after" },
        { "<math><mi>x</mi></math><template><b>t</b></template><noscript>n</noscript>ok", "ok" },
        { "<portal src=\"https://x.test\">p</portal>kept", "kept" },
        { "<object data=x><embed src=x></object><applet>a</applet>", "" },
        { "<div><div><script>x</script><b>deep</b></div></div>", "<div><div><b>deep</b></div></div>" },
    });
}

TEST(HtmlSanitizer, ElementWithAMalformedNameLeavesOnlyItsContent)
{
    // A tag name the HTML parser reads as one word may hold a blank that
    // another renderer ends the name at, leaving an img or link behind.
    expectCases({
        { "<p>a</p><img\u00a0src=http:&#47;&#47;x.test&#47;i.png>b", "<p>a</p>b" },
        { "<b\u3000onclick=x>bold</b\u3000onclick=x>", "bold" },
        { "<x\"y>q</x\"y><my-tag>k</my-tag>", "q<my-tag>k</my-tag>" },
    });
}

TEST(HtmlSanitizer, RemovesCommentsAtEveryDepth)
{
    expectCases({
        { "<!-- a --><b>bold<!-- b --></b>", "<b>bold</b>" },
        { "<ul><li><!--x-->one</li></ul>", "<ul><li>one</li></ul>" },
    });
}

TEST(HtmlSanitizer, KeepsOnlyAllowedAttributes)
{
    // A refused attribute goes alone, while the element and its other attributes stay. Tag and
    // attribute names come out in lower case, but a value keeps its case, as class "Up" shows.
    expectCases({
        { "<p onclick=\"x()\" class=\"note\">t</p>", "<p class=\"note\">t</p>" },
        { "<a href=\"https://a.test\" target=\"_blank\" id=\"i\" name=\"n\">l</a>",
          "<a href=\"https://a.test\">l</a>" },
        { "<img src=\"https://a.test/i.png\" srcset=\"x 2x\" onerror=\"alert(1)\" alt=\"pic\">",
          "<img src=\"https://a.test/i.png\" alt=\"pic\">" },
        { "<table border=\"1\" cellpadding=\"2\"><tbody><tr><td colspan=\"2\" "
          "onmouseover=\"x\">c</td></tr></tbody></table>",
          "<table border=\"1\" cellpadding=\"2\"><tbody><tr><td colspan=\"2\">c</td></tr></tbody></table>" },
        { "<ol start=\"3\" type=\"a\" dir=\"rtl\" lang=\"zh\"><li>x</li></ol>",
          "<ol start=\"3\" type=\"a\" dir=\"rtl\" lang=\"zh\"><li>x</li></ol>" },
        { "<P CLASS=\"Up\">x</P>", "<p class=\"Up\">x</p>" },
    });
}

TEST(HtmlSanitizer, FiltersLinkAndImageSchemes)
{
    // A refused address costs the element its href or src, not its text. The parser decodes
    // references once, so the check has to decode further by itself: "jav&amp;amp;#x61;script"
    // leaves the parser as "jav&amp;#x61;script", and two more passes turn that into
    // "jav&#x61;script" and then "javascript". Blanks and tabs inside or before the scheme do not
    // hide it. Addresses without a scheme (path, "//host", fragment, query, empty) stay, and what
    // is kept is written as it came, upper case included.
    expectCases({
        { "<a href=\"JaVaScRiPt:alert(1)\">x</a>", "<a>x</a>" },
        { "<a href=\"jav&#97;script:alert(1)\">x</a>", "<a>x</a>" },
        { "<a href=\"jav&amp;#97;script:alert(1)\">x</a>", "<a>x</a>" },
        { "<a href=\"jav&amp;amp;#x61;script:alert(1)\">x</a>", "<a>x</a>" },
        { "<a href=\"java script:alert(1)\">x</a>", "<a>x</a>" },
        { "<a href=\"java&amp;Tab;script:alert(1)\">x</a>", "<a>x</a>" },
        { "<a href=\" \t\njavascript:alert(1)\">x</a>", "<a>x</a>" },
        { "<a href=\"javascript&amp;colon;alert(1)\">x</a>", "<a>x</a>" },
        { "<a href=\"vbscript:x\">x</a><a href=\"file:///etc/passwd\">y</a>", "<a>x</a><a>y</a>" },
        { "<img src=\"data:text/html;base64,PHNjcmlwdD4=\" alt=\"a\">", "<img alt=\"a\">" },
        { "<a href=\"mailto:help@x.test\">m</a>", "<a href=\"mailto:help@x.test\">m</a>" },
        { "<a href=\"tg://resolve?domain=x\">t</a>", "<a href=\"tg://resolve?domain=x\">t</a>" },
        { "<a href=\"HTTPS://X.TEST/\">h</a>", "<a href=\"HTTPS://X.TEST/\">h</a>" },
        { "<a href=\"/help\">r</a><a href=\"//x.test/p\">s</a><a href=\"#top\">f</a><a href=\"?q=1\">q</a>",
          "<a href=\"/help\">r</a><a href=\"//x.test/p\">s</a><a href=\"#top\">f</a><a href=\"?q=1\">q</a>" },
        { "<a href=\"\">e</a>", "<a href=\"\">e</a>" },
    });
}

TEST(HtmlSanitizer, FiltersActiveStyles)
{
    // One refused construct removes the whole style attribute, not just the declaration it stands
    // in. The last row is about writing: the value came in single quotes and goes out in double
    // ones, so the quotes inside it must become &quot; or they would end the attribute early.
    expectCases({
        { "<span style=\"color: red\">c</span>", "<span style=\"color: red\">c</span>" },
        { "<span style=\"width: expression(alert(1))\">c</span>", "<span>c</span>" },
        { "<span style=\"background: url( data:text/html,x)\">c</span>", "<span>c</span>" },
        { "<span style=\"@IMPORT 'x.css'\">c</span>", "<span>c</span>" },
        { "<span style=\"background:url(javascript:x)\">c</span>", "<span>c</span>" },
        { "<span style='font-family: \"A\"'>c</span>", "<span style=\"font-family: &quot;A&quot;\">c</span>" },
    });
}

TEST(HtmlSanitizer, TextIsOnlyEscaped)
{
    // Text is parsed and written anew, which is why a bare ">" comes back as &gt; and open
    // elements gain their end tags, while double quotes need no escape outside an attribute.
    expectCases({
        { "1 &lt; 2 &amp; 3 > 2", "1 &lt; 2 &amp; 3 &gt; 2" },
        { "a&nbsp;b \"q\"", "a&nbsp;b \"q\"" },
        { "中文公告<br>第二行", "中文公告<br>第二行" },
        { "<p>unclosed<b>bold", "<p>unclosed<b>bold</b></p>" },
        { "<hr><img src=\"https://a.test/x.png\">", "<hr><img src=\"https://a.test/x.png\">" },
        // A renderer that does not treat these as raw text must not see the
        // markup inside them as tags.
        { "<xmp><img src=x onerror=alert(1)></xmp>", "<xmp>&lt;img src=x onerror=alert(1)&gt;</xmp>" },
    });
}

TEST(HtmlSanitizer, DecoderForSchemeChecks)
{
    using html_sanitizer_detail::decodeForSchemeCheck;
    // Hexadecimal 6A and decimal 106 are both "j", and 115 is "s"; a named reference supplies the
    // colon.
    EXPECT_EQ(decodeForSchemeCheck("&#x6A;ava&#115;cript&colon;"), "javascript:");
    EXPECT_EQ(decodeForSchemeCheck("&#X6A;"), "&#x6a;"); // only a lower-case x starts a hex reference
    // A numeric reference counts even without its closing semicolon.
    EXPECT_EQ(decodeForSchemeCheck("&#106"), "j");
    EXPECT_EQ(decodeForSchemeCheck("&LPAR;x&rpar;"), "(x)");
    EXPECT_EQ(decodeForSchemeCheck("&unknown;"), "&unknown;");
    // A number too large to hold leaves the reference standing as text. The next line is one past
    // the last Unicode code point, 10FFFF, and gives the replacement character instead.
    EXPECT_EQ(decodeForSchemeCheck("&#99999999999999999999999;a"), "&#99999999999999999999999;a");
    EXPECT_EQ(decodeForSchemeCheck("&#x110000;"), QString(QChar(QChar::ReplacementCharacter)));
    // Each pass takes one "amp;" away: four become three, two and then one. A fourth pass would
    // give "&#106;" and a fifth "j".
    EXPECT_EQ(decodeForSchemeCheck("&amp;amp;amp;amp;#106;"), "&amp;#106;"); // three passes at most
    // Blanks and control characters are removed rather than decoded, so they cannot split a scheme
    // name.
    EXPECT_EQ(decodeForSchemeCheck("a&nbsp;b&tab;c&newline;d\x7F"), "abcd");
}

TEST(HtmlSanitizer, DeepNestingIsWalkedWithoutRecursion)
{
    // Beyond a depth no text layout copes with, elements keep only their content.
    const QString out = sanitizeUntrustedHtml(QString("<div>").repeated(8000) + "x<script>y</script>");
    // Of 8000 open divs the outer 128 remain. The text from the bottom moves into the innermost
    // one kept, and the script is still dropped although it lies far below the limit.
    EXPECT_EQ(out, QString("<div>").repeated(128) + "x" + QString("</div>").repeated(128));
}

TEST(HtmlSanitizer, LayoutValuesStayWithinWhatATextLayoutCopesWith)
{
    // Layout time grows steeply with nested tables: deeper ones leave their cells' content.
    const QString nested = sanitizeUntrustedHtml(QString("<table><tr><td>").repeated(30) + "x");
    // Six of the thirty tables remain, and the text of the deepest cell must still sit in a cell.
    EXPECT_EQ(nested.count("<table>"), 6);
    EXPECT_TRUE(nested.contains("<td>x</td>"));
    // Limits differ by attribute: 999 passes as a height but not as a colspan, while a rowspan of
    // 100 stays. An oversized number drops a plain attribute alone, but in a style it drops the
    // whole attribute. The reference &#48; is a "0", so that line-height reads as 10000px once
    // decoded. The last two styles guard against false alarms: the digits of a colour or of a
    // fraction are not a large length.
    expectCases({
        { "<table cellpadding=\"100000000\" cellspacing=\"1000\" border=\"2\" width=\"100%\"><tbody><tr>"
          "<td colspan=\"999\" rowspan=\"100\" width=\"120px\" height=\" 999 \">c</td></tr></tbody></table>",
          "<table border=\"2\" width=\"100%\"><tbody><tr><td rowspan=\"100\" width=\"120px\" height=\" 999 \">c</td>"
          "</tr></tbody></table>" },
        { "<p style=\"padding: 2000000000px\">a</p><p style=\"line-height: 1&#48;000px\">b</p>"
          "<p style=\"color: #112233; margin: 12.5px 999px\">c</p><p style=\"color: rgba(0,0,0,0.12345)\">d</p>",
          "<p>a</p><p>b</p><p style=\"color: #112233; margin: 12.5px 999px\">c</p>"
          "<p style=\"color: rgba(0,0,0,0.12345)\">d</p>" },
    });
}

TEST(HtmlSanitizer, InputWithTooMuchMarkupBecomesPlainText)
{
    // The 8000 plain divs above are still filtered, whereas this input is escaped as a whole.
    // Nothing is removed then: the onclick and the script body show up as readable text, which the
    // checks on the start and the end confirm.
    const QString input = QString("<div onclick=x>").repeated(9000) + "<script>alert(1)</script>";
    const QString out = sanitizeUntrustedHtml(input);
    EXPECT_FALSE(out.contains('<'));
    EXPECT_TRUE(out.startsWith("&lt;div onclick=x&gt;"));
    EXPECT_TRUE(out.endsWith("&lt;script&gt;alert(1)&lt;/script&gt;"));
}

TEST(HtmlSanitizer, LongOrdinaryMarkupStaysMarkup)
{
    // Many tags, shallow nesting: a long article is filtered, not escaped.
    const QString article = QString("<h2>Step</h2><p>Open <b>Settings</b>, then <a href=\"https://x.test/\">this</a>."
                                    "<br>Next line</p><ul><li>one<li>two</ul><img src=\"https://x.test/i.png\">")
                                .repeated(3000);
    const QString out = sanitizeUntrustedHtml(article);
    // Each repeat holds one <b> and two <li>. The list items are unclosed, but a new <li> ends the
    // one before it, so nesting does not grow with the length.
    EXPECT_EQ(out.count("<b>"), 3000);
    EXPECT_EQ(out.count("<li>"), 6000);
    EXPECT_FALSE(out.contains("&lt;"));
    // Unclosed tags of many kinds still count as nesting, "<" without ">" too.
    for (const QString& hostile : { QString("<span><em>").repeated(10000) + "x", QString("<b").repeated(20000) })
        EXPECT_FALSE(sanitizeUntrustedHtml(hostile).contains('<'));
}

TEST(HtmlSanitizer, ImagesApartLeaveNothingThatFetches)
{
    // Of the three images only the first has a usable address, so it alone is listed, while all
    // three leave the HTML. The style that names a background image goes too, though its address
    // is https.
    const HtmlWithoutImages out = sanitizeUntrustedHtmlImagesApart(
        "<p>a<img src=\"https://x.test/1.png\" alt=\"one\">b</p><img src=\"javascript:x\"><img alt=\"none\">"
        "<span style=\"background-image: URL( 'https://x.test/bg.png')\">c</span><span style=\"color:red\">d</span>");
    EXPECT_EQ(out.html, "<p>ab</p><span>c</span><span style=\"color:red\">d</span>");
    EXPECT_EQ(out.imageSources, QStringList { "https://x.test/1.png" });
    // escapes in the style that spell url( are read as such
    for (const char* style : { "background: u\\72l(x.png)", "background: \\000075 rl(x.png)",
                               "background: u\\rL(x.png)", "background: url\\28x.png)", "background: \\55RL(x)" })
        EXPECT_EQ(sanitizeUntrustedHtmlImagesApart(QStringLiteral("<b style=\"%1\">s</b>").arg(style)).html, "<b>s</b>")
            << style;
    // Escapes that do not spell url( are no reason to drop a style, and they are written back
    // undecoded.
    EXPECT_EQ(sanitizeUntrustedHtmlImagesApart("<b style=\"font-family: \\5FAE\\8F6F\">s</b>").html,
              "<b style=\"font-family: \\5FAE\\8F6F\">s</b>");
}
