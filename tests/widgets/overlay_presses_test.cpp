#include "support/async_test.h"
#include "support/qml_view_fixture.h"
#include "support/quick_harness.h"
#include "ui/dialog_service.h"
#include "ui/router.h"
#include "widgets/sheet_service.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// The page under every overlay. Whatever of it a press reaches counts: the
// row as the skins draw it (a tap handler) or, where nothing above took
// the press, the switch as the iOS skin draws it (a mouse area).
const QByteArray kBeneath = R"(import QtQuick
Rectangle {
    id: page
    objectName: "beneath"
    property int reached: 0
    color: "white"
    Item { anchors.fill: parent; TapHandler { onTapped: page.reached++ } }
    MouseArea { anchors.fill: parent; onClicked: page.reached++ }
    Item { objectName: "beneath-row"; x: 20; y: 20; width: 200; height: 48 }
}
)";

// What every overlay shows: a card with a control that takes taps as the
// kit's rows do, over a blank half. A dialog centres it in the window, a
// sheet or a page in its panel.
const QByteArray kOverlay = R"(import QtQuick
Item {
    id: overlay
    objectName: "overlay"
    property QtObject model
    property int sheetType
    property int picked: 0
    implicitHeight: 400
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(300, overlay.width)
        height: Math.min(400, overlay.height)
        color: "lightsteelblue"
        // As the kit's dialogs do: a tap on the card is the card's.
        TapHandler { }
        Item {
            objectName: "overlay-control"
            width: parent.width
            height: parent.height / 2
            TapHandler { onTapped: overlay.picked++ }
        }
        Item { objectName: "overlay-blank"; y: parent.height / 2; width: parent.width; height: parent.height / 2 }
    }
}
)";

// The hosts as the application's content places them.
const QByteArray kHosts = R"(
OverlayHost {
    SheetHost {
        anchors.fill: parent
        RouteHost { anchors.fill: parent }
    }
}
)";

using Shown = std::optional<QCoro::Task<std::optional<QVariant>>>;

class OverlayPresses : public QmlViewFixture {
protected:
    void SetUp() override
    {
        QmlViewFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        beneathUrl = write("Beneath.qml", kBeneath);
        overlayUrl = write("Overlay.qml", kOverlay);
    }
    void TearDown() override
    {
        QmlViewFixture::TearDown();
        router.reset();
    }
    QUrl write(const char* name, const QByteArray& text)
    {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return QUrl::fromLocalFile(file.fileName());
    }
    /// The hosts in a window of that width over the page beneath, the
    /// router on its start page. Each time a new engine, since QML keeps
    /// the router it was first given.
    bool showHosts(int width)
    {
        closeHosts();
        engine = quick::makeEngine();
        router = std::make_unique<Router>(nullptr);
        router->registerPage(QStringLiteral("login"),
                             [this](const QString&, const QVariant&) { return RoutePage { beneathUrl }; });
        router->registerPage(QStringLiteral("register"),
                             [this](const QString&, const QVariant&) { return RoutePage { overlayUrl }; });
        Router::setCurrent(router.get());
        if (!load(kHosts, QSize(width, 760)))
            return false;
        router->start();
        settle(100);
        return find("beneath") != nullptr;
    }
    /// The hosts and the router going away answer whatever is still open.
    void closeHosts()
    {
        root.reset();
        engine.reset();
        router.reset();
        settle(50);
    }

    QTemporaryDir dir;
    QUrl beneathUrl;
    QUrl overlayUrl;
    std::unique_ptr<Router> router;
};

TEST_F(OverlayPresses, NoPressOnAnOverlayOrItsBarrierReachesThePageBeneath)
{
    struct Kind {
        const char* name;
        int width;
        std::function<Shown()> open;
        std::function<bool()> shown;
        /// A point off the overlay, where a tap closes it; none where it
        /// covers the whole window.
        std::optional<QPointF> outside;
    };
    const auto dialogShown = [] { return DialogService::instance()->open(); };
    const auto sheetShown = [] { return SheetService::instance()->open(); };
    const Kind kinds[] {
        { "dialog", 420, [this]() -> Shown { return DialogService::instance()->showCommonDialog(overlayUrl, nullptr); },
          dialogShown, QPointF(10, 10) },
        { "bottom sheet", 420,
          [this]() -> Shown { return SheetService::instance()->showSheet(overlayUrl, nullptr, 420); }, sheetShown,
          QPointF(210, 100) },
        { "side sheet", 700,
          [this]() -> Shown { return SheetService::instance()->showSheet(overlayUrl, nullptr, 700); }, sheetShown,
          QPointF(100, 380) },
        { "page of a settings row", 420,
          [this]() -> Shown { return SheetService::instance()->showExtend(overlayUrl, nullptr, 420); }, sheetShown,
          std::nullopt },
        { "page growing out of a row", 420,
          [this]() -> Shown {
              SheetService::instance()->openFromRow(overlayUrl, QStringLiteral("Port"), find("beneath-row"), 420,
                                                    false);
              return std::nullopt;
          },
          sheetShown, std::nullopt },
        { "routed page", 420, [this]() -> Shown { return router->push(QStringLiteral("/register")); },
          [this] { return router->location() == QLatin1String("/register"); }, std::nullopt },
    };

    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(showHosts(kind.width));
        QQuickItem* beneath = find("beneath");
        Shown shown = kind.open();
        settle(600);
        ASSERT_TRUE(kind.shown());
        QQuickItem* overlay = find("overlay");
        ASSERT_NE(overlay, nullptr);

        tap(find("overlay-control"));
        EXPECT_EQ(overlay->property("picked").toInt(), 1) << "the overlay's own control takes the tap";
        EXPECT_TRUE(kind.shown()) << "a tap on the overlay's control keeps it open";
        tap(find("overlay-blank"));
        EXPECT_TRUE(kind.shown()) << "a tap on the overlay's blank part keeps it open";
        EXPECT_EQ(beneath->property("reached").toInt(), 0) << "a tap on the overlay reached the page beneath";
        if (kind.outside) {
            tapAt(*kind.outside);
            settle(400);
            EXPECT_FALSE(kind.shown()) << "a tap outside closes it";
            EXPECT_EQ(beneath->property("reached").toInt(), 0) << "the closing tap reached the page beneath";
        }
        closeHosts();
        if (shown)
            await(std::move(*shown));
    }
}

TEST_F(OverlayPresses, EscapeClosesTheTopOverlayOnly)
{
    struct Kind {
        const char* name;
        int width;
        std::function<Shown()> open;
    };
    const Kind sheets[] {
        { "bottom sheet", 420,
          [this]() -> Shown { return SheetService::instance()->showSheet(overlayUrl, nullptr, 420); } },
        { "side sheet", 700,
          [this]() -> Shown { return SheetService::instance()->showSheet(overlayUrl, nullptr, 700); } },
        { "page of a settings row", 420,
          [this]() -> Shown { return SheetService::instance()->showExtend(overlayUrl, nullptr, 420); } },
        { "page growing out of a row", 420,
          [this]() -> Shown {
              SheetService::instance()->openFromRow(overlayUrl, QStringLiteral("Port"), find("beneath-row"), 420,
                                                    false);
              return std::nullopt;
          } },
    };
    for (const Kind& kind : sheets) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(showHosts(kind.width));
        Shown shown = kind.open();
        settle(600);
        ASSERT_TRUE(SheetService::instance()->open());

        // A dialog over the sheet takes the first Escape; the sheet the next.
        Shown dialog = DialogService::instance()->showCommonDialog(overlayUrl, nullptr);
        settle(300);
        ASSERT_TRUE(DialogService::instance()->open());
        // Wherever the focus is: a field of the page may still hold it.
        find("beneath")->forceActiveFocus();
        pressKey(Qt::Key_Escape);
        settle(300);
        EXPECT_FALSE(DialogService::instance()->open()) << "Escape closes the dialog on top";
        EXPECT_TRUE(SheetService::instance()->open()) << "the same Escape also closed the sheet beneath";
        pressKey(Qt::Key_Escape);
        settle(600);
        EXPECT_FALSE(SheetService::instance()->open()) << "Escape closes the sheet";
        EXPECT_EQ(router->location(), QLatin1String("/login")) << "Escape with no overlay left the page";
        pressKey(Qt::Key_Escape);
        settle(100);
        EXPECT_EQ(router->location(), QLatin1String("/login"));

        closeHosts();
        if (dialog)
            await(std::move(*dialog));
        if (shown)
            await(std::move(*shown));
    }
}

} // namespace
