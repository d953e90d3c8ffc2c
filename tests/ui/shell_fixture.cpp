/*
 * Builds the shell scene before each test and takes it down after, and gives tests ways to look up
 * items and tap. SetUp puts the shared skin, theme and router into a known state before any QML
 * loads; TearDown resets them once the scene is gone, then checks the gathered warnings. Lookups
 * start at the root item, while taps and grabs go to the window.
 */
#include "ui/shell_fixture.h"

#include "support/async_test.h"
#include "support/quick_harness.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"

#include <QQmlComponent>

namespace kestivo::test {

void ShellFixture::SetUp()
{
    quick::startGathering();
    ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
    Theme::instance()->setDark(false);
    Router::setCurrent(&router);

    window = std::make_unique<QQuickWindow>();
    window->resize(420, 760);
    engine = quick::makeEngine();
    QQmlComponent component(engine.get());
    component.setData("import QtQuick\nimport Kestivo.Ui\n"
                      "OverlayHost { RouteHost { anchors.fill: parent } }",
                      QUrl(QStringLiteral("qrc:/test/Shell.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // The root gets its window and size between beginCreate and completeCreate, so
    // Component.onCompleted handlers already find a 420 by 760 item in a window.
    root.reset(qobject_cast<QQuickItem*>(component.beginCreate(engine->rootContext())));
    ASSERT_TRUE(root);
    root->setParentItem(window->contentItem());
    root->setSize(window->size());
    component.completeCreate();
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
}

void ShellFixture::TearDown()
{
    // Items go before the engine that made them; settling then runs deferred deletions while the
    // router is still current.
    root.reset();
    engine.reset();
    window.reset();
    settle(50);
    Router::setCurrent(nullptr);
    ZuviUi::overrideIdForTesting(std::nullopt);
    Theme::instance()->setDark(false);
    quick::stopGathering();
    EXPECT_TRUE(quick::warnings().isEmpty()) << quick::warnings().join(u'\n').toStdString();
}

void ShellFixture::settle(int ms)
{
    quick::settle(ms);
}

QQuickItem* ShellFixture::find(const char* objectName) const
{
    return quick::findItem(root.get(), QString::fromLatin1(objectName));
}

void ShellFixture::tap(QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    tapAt(quick::centreOf(*item));
}

void ShellFixture::tapOutside()
{
    tapAt(QPointF(8, 8));
}

void ShellFixture::tapAt(QPointF at)
{
    quick::tapAt(*window, at, 50);
}

void ShellFixture::grab(const QString& name)
{
    quick::saveGrab(*window, name);
}

} // namespace kestivo::test
