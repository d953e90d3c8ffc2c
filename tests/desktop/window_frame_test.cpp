/*
 * Drives the window classes against real Qt windows: native events must arrive at the shell, the
 * QML header must draw and name its controls, and the back block must follow the frames. Events go
 * from a QWindow through the Window it is attached to and a WindowManager to a recording shell.
 * The header tests load a small QML window around WindowHeaderContainer, hand it a WindowChrome
 * and attach the result to the Window that the chrome works on. Theme, language and the back
 * control are shared by the process, so the tests that change them put them back afterwards.
 */
#include "desktop/window.h"
#include "desktop/window_chrome.h"
#include "desktop/window_ext_manager.h"
#include "desktop/window_manager.h"

#include "l10n/localization.h"
#include "support/accessible_tree.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/quick_harness.h"
#include "ui/theme.h"
#include "ui/zuvi_brand.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// A window that takes no lock and registers no scheme.
Window::Hooks quietHooks()
{
    return { .acquireLock = []() -> QCoro::Task<bool> { co_return true; }, .registerScheme = [] {} };
}

// Stands in for the shell: the props hold the latest window state, and the calls keep the order in
// which the save, close and exit paths were entered.
struct RecordedShell : WindowShell {
    WindowProps props;
    QStringList calls;
    void updateWindowProps(const std::function<WindowProps(const WindowProps&)>& change) override
    {
        // The change function gets the current props and returns the new ones, so a move followed
        // by a resize keeps the position.
        props = change(props);
    }
    void savePreferencesDebounce() override { calls.append("save"); }
    void handleBackOrExit() override { calls.append("backOrExit"); }
    void handleExit() override { calls.append("exit"); }
};

TEST(WindowManager, EventsReachTheShell)
{
    // Declared before the Window so that it outlives it; the Window is still attached when the
    // test ends.
    QWindow native;
    Window window(quietHooks());
    window.attach(&native);
    RecordedShell shell;
    WindowExtManager ext;
    WindowManager manager(window, shell, nullptr, &ext);

    native.setPosition(120, 80);
    native.resize(500, 700);
    EXPECT_EQ(shell.props.left, 120.0);
    EXPECT_EQ(shell.props.top, 80.0);
    EXPECT_EQ(shell.props.width, 500.0);
    EXPECT_EQ(shell.props.height, 700.0);

    // Shown first because close() on a window without a platform window sends no close event.
    native.show();
    native.close();
    EXPECT_EQ(shell.calls, QStringList { "backOrExit" }) << "a close request goes to the shell's close path";

    // taskbarCreated leaves no entry, while shouldTerminate goes straight to handleExit and skips
    // the back-or-exit path that a close request takes.
    ext.handleMethodCall("taskbarCreated");
    ext.handleMethodCall("shouldTerminate");
    EXPECT_EQ(shell.calls, (QStringList { "backOrExit", "exit" }));
}

TEST(WindowChrome, HeaderAndFrameGrabbed)
{
    // Has to be chosen before the first Quick window is shown, as the scene graph reads it when it
    // starts; the software renderer needs no GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    engine.addImportPath("qrc:/qt/qml");
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Kestivo
        import Kestivo.Ui
        Window {
            id: w
            required property WindowChrome chrome
            width: 400; height: 520; color: "#F4F2F7"
            WindowHeaderContainer {
                anchors.fill: parent
                chrome: w.chrome
                // As the application's content hands them in.
                dark: Theme.dark
                shellBackground: Theme.shellBackground
                iconColor: Theme.onSurfaceVariant
                Text { anchors.centerIn: parent; text: "content" }
            }
        })",
                      QUrl("qrc:/test/Frame.qml"));
    Window window(quietHooks());
    QStringList closes;
    WindowChrome chrome(window, [&] { closes.append("close"); });
    // chrome is a required property, so it has to be given at creation; a plain create() would
    // fail. root is declared after the window and the chrome, so the QML objects that use them are
    // destroyed first.
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({ { "chrome", QVariant::fromValue(&chrome) } }));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* quick = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_TRUE(quick);
    window.attach(quick);
    quick->show();

    const QString dir = QString(KESTIVO_BIN_DIR) + "/../screens";
    QDir().mkpath(dir);
    ASSERT_TRUE(waitUntil([&] { return quick->isExposed(); }));
    EXPECT_TRUE(quick->grabWindow().save(dir + "/window-frame-light.png"));

    chrome.toggleAlwaysOnTop();
    EXPECT_TRUE(chrome.alwaysOnTop()) << "read back from the window";
    chrome.setLook(true, true, QColor(0xFF29C9F2u), 11);
    Theme::instance()->setDark(true);
    // Runs the event loop so that the bindings and the layout take the new look before the grab.
    spin(50ms);
    EXPECT_TRUE(quick->grabWindow().save(dir + "/window-frame-dark-compact.png"));
    Theme::instance()->setDark(false);
    chrome.toggleAlwaysOnTop();
    EXPECT_FALSE(chrome.alwaysOnTop());
    chrome.close();
    EXPECT_EQ(closes, QStringList { "close" });
    // Detached here because root, declared last, deletes the Quick window before the Window goes.
    window.attach(nullptr);
}

// The header takes the theme's colours as the pages do: white in the light
// theme, the shell's surface in the dark one, the application's title
// readable on it in both; a screen reader finds each of its buttons and the
// compact-view tab by name, in the interface language.
TEST(WindowChrome, HeaderFollowsTheThemeAndNamesItsControls)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const QString language = Localization::instance().localeName();
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    QQmlEngine engine;
    engine.addImportPath("qrc:/qt/qml");
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Kestivo
        import Kestivo.Ui
        Window {
            id: w
            required property WindowChrome chrome
            width: 400; height: 520
            WindowHeaderContainer {
                anchors.fill: parent
                chrome: w.chrome
                dark: Theme.dark
                shellBackground: Theme.shellBackground
                iconColor: Theme.onSurfaceVariant
                mark: Component { BrandMark {} }
            }
        })",
                      QUrl("qrc:/test/ThemedFrame.qml"));
    Window window(quietHooks());
    WindowChrome chrome(window, [] {});
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({ { "chrome", QVariant::fromValue(&chrome) } }));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* quick = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_TRUE(quick);
    window.attach(quick);
    quick->show();
    ASSERT_TRUE(waitUntil([&] { return quick->isExposed(); }));
    accessible::Active active;

    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
        spin(50ms);
        QQuickItem* header = quick::findItem(quick->contentItem(), QStringLiteral("window-header"));
        QQuickItem* title = quick::findItem(quick->contentItem(), QStringLiteral("brand-mark-name"));
        ASSERT_TRUE(header && title);
        const QColor band = header->property("color").value<QColor>();
        EXPECT_EQ(band, dark ? Theme::instance()->shellBackground() : QColor(Qt::white));
        EXPECT_GE(ZuviBrand::contrast(title->property("color").value<QColor>().rgba(), band.rgba()), 4.5)
            << "the title stays readable on the band";
    }
    // Back to the light theme, both because the theme is shared and so that the names are checked
    // in one known state.
    Theme::instance()->setDark(false);
    Theme::instance()->refresh();
    spin(50ms);

    // Compared with an empty list, so a failure prints the controls that lack a name.
    EXPECT_EQ(accessible::unnamedControls(*quick), QStringList());
    for (const char* name : { "Always on top", "Minimize", "Maximize", "Close window", "Compact view" })
        EXPECT_TRUE(accessible::only(*quick, QAccessible::Button, QString::fromLatin1(name))) << name;
    EXPECT_TRUE(accessible::act(accessible::only(*quick, QAccessible::Button, QStringLiteral("Always on top"))));
    EXPECT_TRUE(chrome.alwaysOnTop()) << "the press action pins the window as a click does";
    // Unpins the window again, so the Chinese names are looked up in the same state as the English
    // ones.
    chrome.toggleAlwaysOnTop();

    // The header is not rebuilt: the names have to change in the live controls.
    Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
    spin(50ms);
    for (const char* name : { "窗口置顶", "最小化", "最大化", "关闭窗口", "紧凑视图" })
        EXPECT_TRUE(accessible::only(*quick, QAccessible::Button, QString::fromUtf8(name))) << name;
    Localization::instance().applyLanguageSetting(language);
    window.attach(nullptr);
}

} // namespace

#include "desktop/system_back_block.h"

namespace {

TEST(SystemBackBlock, SetAndClearedOneFrameLater)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QStringList calls;
    // The first function blocks and the second unblocks. Both write to a local list, which is why
    // the control is emptied before the test ends.
    SystemBackBlock::setControl({ [&] { calls.append("block"); }, [&] { calls.append("unblock"); } });
    QQuickWindow window;
    window.resize(100, 100);
    window.show();
    auto* block = new SystemBackBlock();
    block->setParentItem(window.contentItem());
    EXPECT_TRUE(calls.isEmpty()) << "not before the next frame";
    ASSERT_TRUE(waitUntil([&] { return calls == QStringList { "block" }; }));
    // The unblock has to arrive after the object is gone, so it can't depend on the block still
    // existing.
    delete block;
    EXPECT_EQ(calls, QStringList { "block" }) << "a close request in this frame is still ignored";
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls.last(), "unblock");
    SystemBackBlock::setControl({});
}

} // namespace
