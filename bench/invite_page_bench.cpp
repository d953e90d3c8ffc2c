// The invitation page over a panel that sends 20,000 invite codes and 20,000
// commission records in one page, its answers read as the panel client reads
// them. Goal: the page opens (its content laid out and drawn once) within
// 2 s, and the program grows by less than 50 MB while it does.

#include "boardsdk/invite_adapter.h"
#include "boardsdk/panel_lists.h"
#include "state/app_bootstrap.h"
#include "state/global_state.h"
#include "state/preferences.h"
#include "usercentre/invite_notifier.h"
#include "views/usercentre/invite_page_model.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <string>

#include <benchmark/benchmark.h>

using namespace kestivo;

namespace {

constexpr int kCodes = 20000;
constexpr int kRecords = 20000;

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * 4096 / (1024 * 1024) : 0;
}

QGuiApplication& application()
{
    static int argc = 1;
    static char name[] = "invite_page_bench";
    static char* argv[] = { name, nullptr };
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    return app;
}

/// The panel's answers as text, as they arrive.
struct PanelAnswers {
    std::string codes;
    std::string records;

    PanelAnswers()
    {
        Json list = Json::array();
        for (int i = 0; i < kCodes; ++i)
            list.push_back(Json { { "id", i + 1 },
                                  { "user_id", 7 },
                                  { "code", "KST" + std::to_string(100000 + i) },
                                  { "status", 0 },
                                  { "created_at", 1709600000 + i },
                                  { "updated_at", 1709600000 + i } });
        codes = Json { { "codes", list }, { "stat", Json::array({ 3, 123456, 1, 20, 1000 }) } }.dump();
        Json page = Json::array();
        for (int i = 0; i < kRecords; ++i)
            page.push_back(Json { { "id", i + 1 },
                                  { "order_amount", 1000 + i },
                                  { "trade_no", "2025010912345678" + std::to_string(i) },
                                  { "get_amount", 10 + i },
                                  { "commission_status", i % 4 },
                                  { "created_at", 1736400000 + i } });
        records = page.dump();
    }
};

usercentre::InviteDeps panelDeps(const PanelAnswers& answers)
{
    return usercentre::InviteDeps {
        .ensureReady = []() -> QCoro::Task<> { co_return; },
        .inviteInfo = [&answers](bool) -> QCoro::Task<boardsdk::InviteInfoModel> {
            co_return boardsdk::readV2BoardInviteInfo(Json::parse(answers.codes));
        },
        // The panel ignores the page size: every record comes in the first page.
        .commissionPage = [&answers](int page, bool) -> QCoro::Task<QList<boardsdk::CommissionDetailModel>> {
            if (page > 1)
                co_return QList<boardsdk::CommissionDetailModel> {};
            co_return boardsdk::readListOrEmpty<boardsdk::CommissionDetailModel>(Json::parse(answers.records));
        },
        .userInfo = [](bool) -> QCoro::Task<boardsdk::UserModel> {
            boardsdk::UserModel user;
            user.email = QStringLiteral("demo@kestivo.test");
            user.balance = 2500;
            co_return user;
        },
        .generateCode = []() -> QCoro::Task<QString> { co_return QString(); },
        .transfer = [](qint64) -> QCoro::Task<bool> { co_return true; },
        .withdraw = [](QString, Json) -> QCoro::Task<bool> { co_return true; },
        .user = nullptr,
        .session = nullptr,
    };
}

InvitePageDeps pageDeps(std::shared_ptr<usercentre::InviteNotifier> invite)
{
    return InvitePageDeps {
        .invite = std::move(invite),
        .siteUrl = []() -> QCoro::Task<QString> { co_return QStringLiteral("https://site.example"); },
        .inviteDomain = [] { return std::optional<QString>(); },
        .panelUrl = [] { return std::optional<QString>(QStringLiteral("https://panel.example")); },
        .copy = [](QString) {},
        .toast = [](QString, ToastKind) {},
        .showLink = [](QString) {},
        .openTransfer = [] {},
        .openWithdraw = [] {},
        .diagnose = []() -> QCoro::Task<NetDiagnosis> { co_return NetDiagnosis {}; },
        .hasCustomerService = [] { return false; },
        .openSupport = [] {},
    };
}

QQuickItem* findItem(QQuickItem* from, const QString& name)
{
    if (from->objectName() == name)
        return from;
    for (QQuickItem* child : from->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

// From the page's model being made to its content drawn once, with both
// lists read from the panel; resident memory before and after.
static void BM_InvitePageOpensOver20000CodesAndRecords(benchmark::State& state)
{
    application();
    const PanelAnswers answers;
    Preferences prefs { nullptr };
    AppBootstrap bootstrap { prefs };
    GlobalState global { bootstrap };
    global.setConfig(AppBootstrap::fallbackConfig());
    global.setAppState(AppBootstrap::createInitialAppState(10));
    for (auto _ : state) {
        const double before = residentMegabytes();
        QElapsedTimer clock;
        clock.start();
        auto invite = std::make_shared<usercentre::InviteNotifier>(panelDeps(answers));
        InvitePageModel model(pageDeps(invite));
        QQuickWindow window;
        window.resize(390, 800);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.rootContext()->setContextProperty(QStringLiteral("pageModel"), &model);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Kestivo\nimport Kestivo.Ui\n"
                          "InvitePage { model: pageModel }",
                          QUrl(QStringLiteral("qrc:/bench/View.qml")));
        std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(component.create()));
        if (!page) {
            state.SkipWithError(component.errorString().toStdString().c_str());
            return;
        }
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        bool drawn = false;
        QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
            QQuickItem* content = findItem(page.get(), QStringLiteral("invite-content"));
            drawn = drawn
                || (content && content->isVisible() && model.phase() == QLatin1String("content") && !model.refreshing()
                    && invite->state().commissionHistory.size() > 0);
        });
        window.show();
        while (!drawn && clock.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            window.update();
        }
        const double openMs = double(clock.elapsed());
        state.counters["open_ms"] = openMs;
        state.counters["rss_growth_MB"] = residentMegabytes() - before;
        state.counters["codes_kept"] = model.codeCount();
        state.counters["records_kept"] = double(invite->state().commissionHistory.size());
        if (!drawn)
            state.SkipWithError("the page did not open within 120 s");
        page.reset();
    }
}
BENCHMARK(BM_InvitePageOpensOver20000CodesAndRecords)->Unit(benchmark::kMillisecond)->Iterations(1);
