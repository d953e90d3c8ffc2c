// Profile applies through the controller, with the stand-in core: a body
// that does not decrypt is healed by a re-import of the subscription, and
// the small debounced and deferred actions.

#include "controller_fixture.h"

#include "common/security/encrypted_profile_io.h"
#include "state/holders/app_state_notifier.h"
#include "support/async_test.h"
#include "support/log_capture.h"

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

class ProfileApply : public ControllerFixture {
protected:
    /// A stored body with the encryption mark whose content does not decrypt.
    void damageBody(const QString& id)
    {
        QFile file(pipeline->profilePath(id));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArrayLiteral("ZUVI\x02") + QByteArray(64, '\x17'));
    }
};

TEST_F(ProfileApply, AnUndecryptableBodyIsReimportedFromTheSubscription)
{
    storeProfile(QStringLiteral("1"), profileYaml());
    useFreeMixedPort();
    damageBody(QStringLiteral("1"));
    std::optional<QString> address;
    QStringList imports;
    services.subscribeUrl = [&address] { return address; };
    services.importSubscription = [&](QString url, bool forceRefresh) -> QCoro::Task<bool> {
        imports.append(url + (forceRefresh ? " forced" : ""));
        co_await EncryptedProfileIo::writeAsBytes(pipeline->profilePath(QStringLiteral("1")), profileYaml());
        co_return true;
    };
    makeController();

    // The address is not known yet: three skipped attempts, no error.
    LogCapture logs;
    await(controller->applyProfile(true));
    EXPECT_EQ(logs.count("[apply-profile] decrypt failed: "), 1);
    EXPECT_EQ(logs.count("[apply-profile] subscribeUrl 尚未就绪"), 3);
    EXPECT_EQ(logs.count("[apply-profile] ❌ auto re-import 3 attempts all failed"), 1);
    EXPECT_TRUE(imports.isEmpty());
    EXPECT_FALSE(core->isInit());

    // With the address the first attempt re-imports and the core runs.
    address = QStringLiteral("https://sub.example/s");
    await(controller->applyProfile(true));
    EXPECT_EQ(imports, QStringList { "https://sub.example/s forced" });
    EXPECT_EQ(logs.count("[apply-profile] ✅ auto re-import successful (attempt 1)"), 1);
    EXPECT_TRUE(core->isInit());

    // While an import runs the apply leaves the failure to it.
    damageBody(QStringLiteral("1"));
    controller->setImportingProfile(true);
    core->invalidateAppliedConfig();
    await(controller->applyProfile(true));
    EXPECT_EQ(logs.count("[apply-profile] 正在导入订阅,跳过自动重导"), 1);
    EXPECT_EQ(imports.size(), 1);
}

TEST_F(ProfileApply, DebouncedAndDeferredActions)
{
    makeController();
    for (int i = 0; i < 10; ++i)
        controller->addCheckIpNumDebounce();
    EXPECT_EQ(holders->get(checkIpNumProvider).state(), 0);
    ASSERT_TRUE(waitUntil([&] { return holders->get(checkIpNumProvider).state() == 1; }));
    spin(800ms);
    EXPECT_EQ(holders->get(checkIpNumProvider).state(), 1);

    const qsizetype before = holders->get(logsProvider).state()->size();
    controller->addLog(Log { LogLevel::info, QStringLiteral("line"), QString() });
    EXPECT_EQ(holders->get(logsProvider).state()->size(), before) << "never within the caller";
    ASSERT_TRUE(waitUntil([&] { return holders->get(logsProvider).state()->size() == before + 1; }));

    EXPECT_EQ(controller->addSortNum(), 1);
    controller->backBlock();
    EXPECT_TRUE(holders->get(backBlockProvider).state());
    controller->unBackBlock();
    EXPECT_FALSE(holders->get(backBlockProvider).state());
}

TEST_F(ProfileApply, BackgroundApplyWithoutAProfileLeavesTheCoreAlone)
{
    makeController();
    await(controller->applyProfileInBackground(true));
    EXPECT_FALSE(core->isInit());
    EXPECT_EQ(holders->get(checkIpNumProvider).state(), 0);
}

} // namespace
