#include "support/qml_view_fixture.h"

using namespace kestivo;
using namespace kestivo::test;

namespace {

class OutlinedFieldLines : public QmlViewFixture { };

// A clipped line hides descenders and makes a comma read as a full stop,
// which in a rule field changes what the user believes they typed.
TEST_F(OutlinedFieldLines, ShowsWholeLinesUpToItsMaximum)
{
    const struct {
        int maxLines;
        const char* text;
        int lines;
        int shownLines;
    } cases[] = {
        { 1, "Proxy,gjy", 1, 1 },
        { 3, "gjy,\\ngjy,", 2, 2 },
        { 3, "gjy,\\ngjy,\\ngjy,\\ngjy,\\ngjy,", 5, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(load(QByteArray("OutlinedField { width: 300; maxLines: ") + QByteArray::number(c.maxLines)
                         + QByteArray("; text: \"") + c.text + "\" }"));
        settle(50);
        QQuickItem* input = find("outlined-field-input");
        ASSERT_TRUE(input);
        QQuickItem* viewport = input->parentItem()->parentItem();
        const double contentHeight = input->property("contentHeight").toDouble();
        const double line = contentHeight / c.lines;
        EXPECT_GE(input->height(), contentHeight) << "the text is drawn within the item";
        EXPECT_GE(viewport->height() + 0.5, line * c.shownLines);
        EXPECT_LT(viewport->height(), line * (c.shownLines + 0.5)) << "no part of a further line";
    }
}

} // namespace
