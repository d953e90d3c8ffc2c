/*
 * Binds a QML item to a state holder through an adapter and checks that the shown text follows the
 * holder. Engine warnings and Qt log messages are gathered on separate paths, and both lists must
 * end up empty.
 */
#include "state/holders/app_state_notifier.h"
#include "state/holders/holder_adapter.h"
#include "state_fixture.h"
#include "support/qt_printers.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

using namespace kestivo;

namespace {
class HolderAdapterQml : public test::StateFixture { };

// Lives at file scope because a Qt message handler is a plain function pointer and cannot capture
// state from the test.
QStringList g_messages;
void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg)
        g_messages.append(text);
}
} // namespace

TEST_F(HolderAdapterQml, AnItemBoundThroughTheAdapterFollowsItsHolder)
{
    g_messages.clear();
    const auto previous = qInstallMessageHandler(collect);
    {
        // The inner scope destroys item, component, engine and adapter while the handler is still
        // installed, so messages logged during teardown count too.
        auto& query = holders->get(proxiesQueryProvider);
        query.setValue(QStringLiteral("hk"));
        // Declared before the engine and the item, so it is destroyed after the binding that reads
        // it.
        std::unique_ptr<HolderAdapter> adapter(HolderAdapter::over(query.node()));

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral(KESTIVO_BIN_DIR "/../qml"));
        QStringList warnings;
        QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& errors) {
            for (const auto& e : errors)
                warnings.append(e.toString());
        });
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Kestivo\n"
                          "Item { required property HolderAdapter holder\n"
                          "       property string shown: holder.value }",
                          QUrl::fromLocalFile(dir.filePath(QStringLiteral("Bound.qml"))));
        ASSERT_TRUE(component.isReady()) << component.status() << component.errorString().toStdString();
        // A required property must be set at creation, so the adapter goes in as an initial
        // property.
        std::unique_ptr<QObject> item(component.createWithInitialProperties(
            { { QStringLiteral("holder"), QVariant::fromValue(adapter.get()) } }));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->property("shown").toString(), QStringLiteral("hk"));
        query.setValue(QStringLiteral("jp"));
        // No event loop runs in between, so the change must reach the binding synchronously.
        EXPECT_EQ(item->property("shown").toString(), QStringLiteral("jp"));
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join(u'\n').toStdString();
}
