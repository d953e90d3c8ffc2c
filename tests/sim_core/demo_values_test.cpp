// The demo's build values as run.sh writes them and the program reads them:
// the sign-in page's title follows the interface language, and the delay
// tests ask a connectivity check the demo itself serves on loopback, so the
// stand-in core measures real figures instead of running into time-outs.

#include "account/panel/login_copy.h"
#include "common/build_values.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "core_process_fixture.h"
#include "l10n/localization.h"
#include "state/app_bootstrap.h"
#include "support/async_test.h"
#include "support/child_process.h"
#include "support/stand_in_panel.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

class DemoValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // As run.sh starts it.
        m_port = startStandInPanel(m_panel, { "--port", "0", "--kind", "xboard", "--hex-mail-link-codes" });
        ASSERT_GT(m_port, 0) << m_panel.readAllStandardError().toStdString();

        QProcess values;
        values.start(QStringLiteral(KESTIVO_SOURCE_DIR "/scripts/demo-build-values"),
                     { QStringLiteral(KESTIVO_SOURCE_DIR "/config/build-values.example.json"), valuesPath(),
                       QString::number(m_port), QStringLiteral("xboard") });
        // False when the script could not be started as well as when it ran too long, so the exit
        // code below belongs to a finished run.
        ASSERT_TRUE(values.waitForFinished(30000));
        ASSERT_EQ(values.exitCode(), 0) << values.readAllStandardError().toStdString();
        // Copied before load() replaces the shared values, so that TearDown can put them back for
        // later tests.
        m_kept = BuildValues::instance();
        QString error;
        // The program's own reading: refused unless owner-only.
        ASSERT_TRUE(BuildValues::instance().load(valuesPath(), &error)) << error.toStdString();
    }
    void TearDown() override
    {
        BuildValues::instance() = m_kept;
        m_panel.kill();
        // Reaps the killed child before its QProcess is destroyed.
        m_panel.waitForFinished(5000);
    }
    QString valuesPath() const { return m_dir.filePath(QStringLiteral("build-values.json")); }

    QTemporaryDir m_dir;
    QProcess m_panel;
    int m_port = 0;
    BuildValues m_kept;
};

TEST_F(DemoValues, TheSignInTitleFollowsTheInterfaceLanguage)
{
    const QList<std::pair<QString, QString>> titles {
        { "en", "Welcome back" }, { "ja", "おかえりなさい" }, { "ru", "С возвращением" }, { "zh_CN", "欢迎回来" }
    };
    for (const auto& [language, title] : titles) {
        // The language has to be set before localizedText() is called, so one loaded file yields a
        // different title on each pass.
        Localization::instance().applyLanguageSetting(language);
        EXPECT_EQ(account::loginTitle(localizedText(msg::welcomeBack)), title) << language.toStdString();
    }
    // Localization is shared by the whole process, so later tests would otherwise start in
    // Chinese, the last language of the list.
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
}

TEST_F(DemoValues, DelayTestsAskTheStandInAndReadRealFigures)
{
    const QString testUrl = AppBootstrap::shippedTestUrl();
    const QUrl url(testUrl);
    EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1")) << testUrl.toStdString();
    // The port was picked at run time, so a match shows that the URL came from the file written in
    // SetUp.
    EXPECT_EQ(url.port(), m_port);

    const HttpResult check = httpTcp(quint16(m_port), "GET", url.path(QUrl::FullyEncoded).toUtf8());
    EXPECT_EQ(check.status, 204) << check.head.toStdString();
    EXPECT_TRUE(check.body.isEmpty());

    CoreProcess core;
    ASSERT_TRUE(core.start(core.baseDocument()));
    const QByteArray encoded = QUrl::toPercentEncoding(testUrl);
    for (const QByteArray node : { "A", "B" }) {
        const HttpResult delay = core.get("/proxies/" + node + "/delay?timeout=5000&url=" + encoded);
        ASSERT_EQ(delay.status, 200) << node.toStdString() << ": " << delay.body.toStdString();
        const int figure = delay.json()["delay"].get<int>();
        // The accepted range is 1 to 4999 ms: zero would be no measurement, and 5000 is the
        // timeout asked for above.
        EXPECT_GE(figure, 1) << node.toStdString();
        EXPECT_LT(figure, 5000) << node.toStdString();
    }
}

} // namespace
} // namespace kestivo::test
