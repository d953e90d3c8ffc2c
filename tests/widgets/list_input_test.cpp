#include "widgets/input_dialogs.h"
#include "widgets/list_input_model.h"

#include "support/async_test.h"
#include "support/qml_view_fixture.h"
#include "ui/dialog_service.h"

#include <QMouseEvent>
#include <QQmlProperty>

using namespace kestivo;
using namespace kestivo::test;

namespace {

TEST(ListInputModel, UniquenessIsExactAndAllowsTheEditedEntry)
{
    const QStringList items { "example.org", "Example.org", "lan" };
    const struct {
        QString candidate;
        std::optional<QString> editing;
        bool refused;
    } cases[] = {
        { "example.org", std::nullopt, true },          { "EXAMPLE.org", std::nullopt, false },
        { " example.org", std::nullopt, false },        { "example.org", QStringLiteral("example.org"), false },
        { "lan", QStringLiteral("example.org"), true }, { "new.net", QStringLiteral("lan"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListInputModel::uniqueness(items, c.candidate, c.editing).has_value(), c.refused)
            << c.candidate.toStdString();
    EXPECT_EQ(ListInputModel::uniqueness(items, "lan", std::nullopt),
              std::optional<QString>("Current Value already exists"));
}

TEST(ListInputModel, ReorderAndRemoveReportNewLists)
{
    ListInputModel model;
    model.setItems({ "a", "b", "c" });
    QList<QStringList> reported;
    QObject::connect(&model, &ListInputModel::changeRequested, [&](const QStringList& l) { reported.append(l); });
    model.reorder(0, 2);
    model.reorder(2, 0);
    model.remove("b");
    model.remove("missing");
    EXPECT_EQ(reported, (QList<QStringList> { { "b", "c", "a" }, { "c", "a", "b" }, { "a", "c" }, { "a", "b", "c" } }));
}

class ListInputPage : public QmlViewFixture { };

TEST_F(ListInputPage, AddsAndEditsThroughTheDialogRefusingDuplicates)
{
    ASSERT_TRUE(load("OverlayHost {\n"
                     "  property alias listModel: listModel\n"
                     "  Rectangle { anchors.fill: parent; color: Theme.bgTop }\n"
                     "  ListInputPage { anchors.fill: parent\n"
                     "    model: ListInputModel { id: listModel; title: 'Bypass domains'\n"
                     "                            items: ['localhost', '*.lan', '192.168.0.0/16'] } } }"));
    auto& model = *QQmlProperty::read(root.get(), "listModel").value<ListInputModel*>();
    QList<QStringList> reported;
    QObject::connect(&model, &ListInputModel::changeRequested, [&](const QStringList& l) {
        reported.append(l);
        model.setItems(l);
    });
    settle(100);
    grab(QStringLiteral("list-input-page"));

    tap(find("list-input-add"));
    settle(200);
    auto* dialog = qobject_cast<AddDialogModel*>(DialogService::instance()->model());
    ASSERT_TRUE(dialog);
    dialog->setText("*.lan");
    dialog->confirm();
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Current Value already exists"));
    grab(QStringLiteral("list-input-duplicate"));
    dialog->setText("*.LAN");
    dialog->confirm();
    settle(100);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.last(), (QStringList { "localhost", "*.lan", "192.168.0.0/16", "*.LAN" }));

    // An edit confirmed unchanged is accepted.
    tap(find("entry-0"));
    settle(200);
    dialog = qobject_cast<AddDialogModel*>(DialogService::instance()->model());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text(), QStringLiteral("localhost"));
    dialog->confirm();
    settle(100);
    EXPECT_EQ(reported.last(), model.items());
    EXPECT_EQ(reported.size(), 2);

    // Press and hold the first entry, drag it two rows down, let go.
    const QPointF from = find("entry-0")->mapToScene(QPointF(100, 40));
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, at, Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &event);
    };
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    settle(1000);
    for (int dy = 20; dy <= 160; dy += 20) {
        mouse(QEvent::MouseMove, from + QPointF(0, dy), Qt::LeftButton);
        settle(10);
    }
    grab(QStringLiteral("list-input-dragging"));
    mouse(QEvent::MouseButtonRelease, from + QPointF(0, 160), Qt::NoButton);
    settle(50);
    EXPECT_EQ(reported.last(), (QStringList { "*.lan", "192.168.0.0/16", "localhost", "*.LAN" }));

    model.setItems({});
    settle(50);
    grab(QStringLiteral("list-input-empty"));
}

} // namespace
