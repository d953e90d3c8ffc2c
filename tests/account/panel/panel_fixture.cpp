#include "panel_fixture.h"

#include "account/config/board_config.h"
#include "account/panel/diagnostic_file.h"
#include "account/panel/direct_oss_fetch.h"
#include "account/services/board_sdk_provider.h"
#include "account/services/oss_mode_manager.h"
#include "boardsdk/board_sdk.h"
#include "common/build_values.h"
#include "common/security/data_protection.h"
#include "support/async_test.h"

#include <QFile>

namespace kestivo::test {

using namespace kestivo::account;

namespace {
const QString kKey = QStringLiteral("Provider-Key_0123456789abcdefghi");
}

void PanelFixture::SetUp()
{
    AccountFixture::SetUp();
    BuildValues::instance().set(QStringLiteral("XOR_KEY"), kKey);
    BuildValues::instance().set(QStringLiteral("PANEL_TYPE"), QStringLiteral("v2board"));
    for (int i = 1; i <= 4; ++i)
        BuildValues::instance().remove(QStringLiteral("OSS_URL_%1").arg(i));
    OssModeManager::currentMode = 0;
    BoardConfig::reset();
    await(DataProtection::instance().load());
    BoardSdkProvider::instance().invalidate();
    // The path is copied into the lambda, so the hook does not refer back to the fixture.
    DiagnosticFile::directory = [dir = home.path()] { return dir; };
    DirectOssFetch::issueSink = [](const QString&, const QString&, const CrashTags&) {};
}

void PanelFixture::TearDown()
{
    // `init` was built on `domains` and goes first. The provider and the SDK are cleared after
    // that, and the base class comes last because it was set up first.
    init.reset();
    domains.reset();
    BoardSdkProvider::instance().invalidate();
    boardsdk::BoardSDK::instance().dispose();
    BoardSdkProvider::instance().setDomainState(nullptr);
    BoardConfig::reset();
    DiagnosticFile::directory = nullptr;
    DirectOssFetch::issueSink = nullptr;
    // The limits are static, so a value shortened by one test would otherwise apply to the next.
    BoardInitializationNotifier::configRefreshLimit = std::chrono::milliseconds(20000);
    BoardInitializationNotifier::directFetchLimit = std::chrono::milliseconds(15000);
    for (int i = 1; i <= 4; ++i)
        BuildValues::instance().remove(QStringLiteral("OSS_URL_%1").arg(i));
    AccountFixture::TearDown();
}

void PanelFixture::setPanels(const QStringList& panels) const
{
    Json list = Json::array();
    for (const auto& panel : panels)
        list.push_back(Json { { "url", panel.toStdString() }, { "description", "p" } });
    oss.setCustom(Json { { "panelType", "v2board" }, { "panels", { { "v2board", list } } } });
}

void PanelFixture::configure(const QString& source)
{
    ConfigSettings settings = ConfigSettings::fallback();
    settings.provider = QStringLiteral("v2board");
    settings.remoteConfig.sources << RemoteSourceConfig {
        "s", source.isEmpty() ? oss.document(QStringLiteral("custom")) : source, {}, {}, {}
    };
    await(BoardConfig::initialize(settings));
}

void PanelFixture::makeNotifiers()
{
    // Drops the earlier pair, `init` before the `domains` it uses, so that a second call starts
    // afresh.
    init.reset();
    domains = std::make_shared<DomainStatusNotifier>(std::make_shared<DomainStatusService>());
    await(domains->initialized());
    init = std::make_shared<BoardInitializationNotifier>(domains);
    BoardSdkProvider::instance().setDomainState(init);
}

QString PanelFixture::diagnosticText() const
{
    QFile file(DiagnosticFile::path());
    // A file that cannot be opened reads as an empty text, so "nothing was written" can be checked
    // without a separate case.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace kestivo::test
