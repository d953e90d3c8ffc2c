/*
 * Loads QML text into a real window with its own engine per test, and fails the test on QML
 * warnings gathered between SetUp and TearDown. SetUp fixes the ios skin and light mode before the
 * engine exists; load then creates the page, and find, count and tap work on the tree it leaves in
 * root. TearDown puts the skin override and the dark flag back, since both outlive the test.
 */
#include "ui/skin_page_fixture.h"

#include "support/async_test.h"
#include "support/quick_harness.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"

#include <QQmlComponent>

namespace kestivo::test {

void SkinPageFixture::SetUp()
{
    quick::startGathering();
    ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
    Theme::instance()->setDark(false);
    window = std::make_unique<QQuickWindow>();
    window->resize(400, 860);
    engine = quick::makeEngine();
}

void SkinPageFixture::TearDown()
{
    // Items go before the engine that created them, and the window last because root hangs under
    // its contentItem.
    root.reset();
    engine.reset();
    window.reset();
    // Gathering is still on here, so warnings raised while the page is torn down count too.
    settle(50);
    ZuviUi::overrideIdForTesting(std::nullopt);
    Theme::instance()->setDark(false);
    quick::stopGathering();
    EXPECT_TRUE(quick::warnings().isEmpty()) << quick::warnings().join(u'\n').toStdString();
}

void SkinPageFixture::load(const QByteArray& qml)
{
    QQmlComponent component(engine.get());
    component.setData(qml, QUrl(QStringLiteral("qrc:/test/SkinPage.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    root.reset(qobject_cast<QQuickItem*>(component.create(engine->rootContext())));
    ASSERT_TRUE(root);
    root->setParentItem(window->contentItem());
    root->setSize(window->size());
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    settle();
}

void SkinPageFixture::settle(int ms)
{
    quick::settle(ms);
}

QQuickItem* SkinPageFixture::find(const char* objectName) const
{
    return quick::findItem(root.get(), QString::fromLatin1(objectName), quick::Visibility::visibleOnly);
}

int SkinPageFixture::count(const char* objectName) const
{
    return quick::countItems(root.get(), QString::fromLatin1(objectName), quick::Visibility::visibleOnly);
}

void SkinPageFixture::tap(QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    quick::tapAt(*window, quick::centreOf(*item), 50);
}

void SkinPageFixture::grab(const QString& name)
{
    quick::saveGrab(*window, name);
}

} // namespace kestivo::test
