/*
 * Puts one string containing "<br>" into many widgets, opens the options dialog so that its texts
 * are there too, then walks every item of the window. A text that kept the tag as plain characters
 * stays on one line; one that read it as markup would have two.
 */
#include "support/qml_view_fixture.h"
#include "ui/dialog_service.h"

#include <QQmlProperty>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// Names, keywords, options and panel messages come from outside. Shown as
// markup, "<br>" would break the line (and an image tag would be fetched).
const QByteArray kWidgets = R"(
OverlayHost {
    id: host
    readonly property string outside: "<br>Tokyo 01"
    Column {
        width: parent.width
        ListHeader { width: parent.width; title: host.outside; subtitle: host.outside }
        ListItem { width: parent.width; title: host.outside; subtitle: host.outside }
        ListItem { objectName: "options"; width: parent.width; rowKind: "options"; title: "Mode"
                   options: [host.outside]; optionIndex: 0 }
        CommonChip { label: host.outside }
        SettingTextCard { width: parent.width; label: host.outside }
        CommonDialog { width: parent.width; title: host.outside }
        NullStatus { width: parent.width; text: host.outside }
        TooltipText { width: parent.width; text: host.outside }
        OutlinedField { width: parent.width; label: host.outside; errorText: host.outside }
        ZuviTextField { width: parent.width; hint: host.outside; errorText: host.outside }
        ZuviPrimaryButton { width: parent.width; label: host.outside }
        AdaptiveSheetScaffold { width: parent.width; height: 80; title: host.outside }
    }
}
)";

// Appends to out, parents before children, going down through the visual tree.
void collectTexts(QQuickItem* item, QList<QQuickItem*>& out)
{
    // The type is compared by class name because Qt has no public header for it.
    if (item->inherits("QQuickText"))
        out.append(item);
    for (QQuickItem* child : item->childItems())
        collectTexts(child, out);
}

class PlainTexts : public QmlViewFixture { };

TEST_F(PlainTexts, TextsFromOutsideAreNeverReadAsMarkup)
{
    // The height leaves room for the whole column.
    ASSERT_TRUE(load(kWidgets, QSize(420, 1400)));
    settle(50);
    tap(find("options"));
    settle(200);
    ASSERT_TRUE(DialogService::instance()->open());

    QList<QQuickItem*> texts;
    collectTexts(window->contentItem(), texts);
    int shown = 0;
    for (QQuickItem* text : texts) {
        // The text property returns the string as it was set, tag included, even where it is drawn
        // as markup.
        if (!text->property("text").toString().contains(QLatin1String("<br>")))
            continue;
        ++shown;
        EXPECT_EQ(text->property("lineCount").toInt(), 1)
            << qPrintable(text->parentItem() ? text->parentItem()->metaObject()->className() : "") << " "
            << qPrintable(text->objectName());
    }
    // Without a lower bound the loop would also pass if no text was found.
    EXPECT_GE(shown, 16);
    DialogService::instance()->dismiss();
    settle(50);
}

} // namespace
