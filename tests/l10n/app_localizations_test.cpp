// Looking texts up: English before any load, templates with their
// arguments in each language's order, computed names, and instances that
// follow the current language.

#include "l10n_fixture.h"

#include "l10n/app_localizations.h"
#include "l10n/message_lookup.h"

#include <gtest/gtest.h>

using namespace kestivo;
using kestivo::test::FreshLocalization;

namespace {

const LocaleTag english { "en", std::nullopt, std::nullopt };
const LocaleTag chinese { "zh", std::nullopt, QString("CN") };

} // namespace

TEST_F(FreshLocalization, BeforeAnyLoadEveryTextIsEnglish)
{
    const auto& l10n = appLocalizations();
    EXPECT_EQ(l10n.text("retry"), "Retry");
    EXPECT_EQ(l10n.loginFailedWithReason("timeout"), "Login failed (timeout), please try again later");
    EXPECT_EQ(l10n.trayConnectivityResult(120), "Connectivity Test: 120 ms");
    EXPECT_EQ(l10n.text("direct"), "Direct");
}

TEST_F(FreshLocalization, TemplatesInsertArgumentsInEachLanguagesOrder)
{
    struct Case {
        QString key;
        QList<MessageArg> args;
        QString english;
        QString chinese;
    };
    const QString pendingTail = " min ago and the panel has not received the payment yet.";
    const Case cases[] = {
        { "trayConnectivityResult", { 120 }, "Connectivity Test: 120 ms", "连通性测试：120 ms" },
        { "mineOnlineDevicesCount", { 3 }, "3", "3 台" },
        { "mineOnlineDevicesCountLimit", { 3, 5 }, "3 / 5", "3 / 5 台" },
        { "cancelOrdersPartialFailed",
          { 1, 3 },
          "Some previous orders could not be cancelled (1/3). If a new order is rejected, contact support.",
          "部分历史订单取消失败（1/3），如新订单被拒请联系客服" },
        { "mineKickOthersPartial", { 4, 1 }, "Signed out 4, 1 failed", "已退出 4 台,1 台失败" },
        { "daysAgo", { 2 }, "2 d ago", "2天前" },
        { "unlockReasonHttpStatus", { "" }, "HTTP ", "HTTP " },
        { "existsTip", { "Name" }, "Current Name already exists", "Name当前已存在" },
        { "slPortOutOfRange",
          { "70000" },
          "Port 70000 is invalid (must be 1–65535)",
          "端口 70000 不对(应在 1~65535 之间)" },
        { "chainMissingEntry",
          { "HK 01" },
          "Entry node \"HK 01\" is no longer in your subscription (it may have been renamed or removed).",
          "入口节点「HK 01」已不在当前订阅里（可能被机场改名或下架）。" },
    };
    for (const auto& c : cases) {
        AppLocalizations::load(english);
        EXPECT_EQ(appLocalizations().text(c.key, c.args), c.english) << c.key.toStdString();
        AppLocalizations::load(chinese);
        EXPECT_EQ(appLocalizations().text(c.key, c.args), c.chinese) << c.key.toStdString();
    }

    // The amount comes first in English, the minutes first in Chinese.
    AppLocalizations::load(english);
    const auto body = appLocalizations().recentPendingOrderBody(5, "39.90");
    EXPECT_TRUE(body.startsWith("You placed an order of ¥39.90 5" + pendingTail)) << body.toStdString();
    EXPECT_EQ(body.count(u'\n'), 4);
    AppLocalizations::load(chinese);
    EXPECT_TRUE(appLocalizations()
                    .recentPendingOrderBody(5, "12.00")
                    .startsWith("你在 5 分钟前下过一笔 ¥12.00 的订单，面板还没收到付款。\n\n"));
}

TEST_F(FreshLocalization, JapaneseAndRussianTemplatesReadInTheirOwnOrder)
{
    const auto& l10n = appLocalizations();
    AppLocalizations::load({ "ja", std::nullopt, std::nullopt });
    // Japanese names the minutes before the amount; English the amount first.
    const auto japaneseBody = l10n.recentPendingOrderBody(5, "12.00");
    EXPECT_TRUE(japaneseBody.startsWith("5 分前に ¥12.00 の注文があり、")) << japaneseBody.toStdString();
    EXPECT_EQ(japaneseBody.count(u'\n'), 4);
    EXPECT_EQ(l10n.mineOnlineDevicesCountLimit(3, 5), "3 / 5 台");
    EXPECT_EQ(l10n.mineOnlineDevicesCount(3), "3 台");
    EXPECT_EQ(l10n.mineKickOthersPartial(4, 1), "4 台をログアウト、1 台は失敗しました");
    EXPECT_EQ(l10n.slPortOutOfRange("70000"), "ポート 70000 が正しくありません(1〜65535)");
    EXPECT_EQ(l10n.unlockReasonHttpStatus("403"), "HTTP 403");
    EXPECT_EQ(l10n.minutesAgo(2), "2分前");
    EXPECT_EQ(l10n.text("entries"), " エントリ");
    EXPECT_EQ(l10n.loginToContinueAccount(), "Kestivo アカウントにログインして続行");
    EXPECT_EQ(l10n.networkDiagReportTitle(), "=== Kestivo ネットワーク診断レポート ===");

    // A Russian locale with its region reads the Russian catalogue.
    AppLocalizations::load({ "ru", std::nullopt, QString("RU") });
    const auto russianBody = l10n.recentPendingOrderBody(5, "12.00");
    EXPECT_TRUE(russianBody.startsWith("5 мин назад вы оформили заказ на ¥12.00, оплата ещё не поступила.\n\n"))
        << russianBody.toStdString();
    EXPECT_EQ(l10n.mineOnlineDevicesCountLimit(2, 5), "2 / 5");
    EXPECT_EQ(l10n.mineOnlineDevicesCount(3), "3");
    EXPECT_EQ(l10n.slPortOutOfRange("70000"), "Неверный порт 70000 (допустимо 1–65535)");
    EXPECT_EQ(l10n.trafficResetInDays(3), "Трафик сбросится через 3 дн.");
    EXPECT_EQ(l10n.mineTrafficResetIn(3), l10n.trafficResetInDays(3));
    EXPECT_EQ(l10n.unlockReasonHttpStatus("403"), "HTTP 403");
    EXPECT_EQ(l10n.loginToContinueAccount(), "Войдите в аккаунт Kestivo, чтобы продолжить");
}

TEST_F(FreshLocalization, DisplayNameTemplatesFillInTheProductName)
{
    const auto& l10n = appLocalizations();
    EXPECT_EQ(l10n.loginToContinueAccount(), "Log in to your Kestivo account to continue");
    EXPECT_EQ(l10n.networkDiagReportTitle(), "=== Kestivo Network Diagnostic Report ===");
    AppLocalizations::load(chinese);
    EXPECT_EQ(l10n.loginToContinueAccount(), "登录您的 Kestivo 账户以继续");
    EXPECT_EQ(l10n.networkDiagReportTitle(), "=== Kestivo 网络诊断报告 ===");
}

TEST_F(FreshLocalization, ComputedNamesReadTheirEntryOrThemselves)
{
    AppLocalizations::load(chinese);
    const auto& l10n = appLocalizations();
    EXPECT_EQ(l10n.text("direct"), "直连");
    EXPECT_EQ(l10n.trayConnectedTo(l10n.text("direct")), "已连接：直连");
    EXPECT_EQ(l10n.text("en"), "英语");
    EXPECT_EQ(l10n.text("smart-mode"), "smart-mode");
    AppLocalizations::load(english);
    EXPECT_EQ(l10n.trayConnectedTo(l10n.text("direct")), "Connected: Direct");
    EXPECT_EQ(l10n.text("Default"), "Default");
}

TEST_F(FreshLocalization, EveryEnglishMessageEqualsItsFallback)
{
    // With English loaded every key answers from the catalogue; the text must
    // be the one the fallback carries, so readers see the same words either way.
    AppLocalizations::load(english);
    const auto* catalogue = MessageLookup::forLocale("en");
    for (const auto& key : catalogue->keys())
        ASSERT_EQ(appLocalizations().text(key, { "a", "b" }), AppLocalizations::englishText(key, { "a", "b" }));
}

TEST_F(FreshLocalization, KeptInstancesFollowTheCurrentLanguage)
{
    const AppLocalizations early = AppLocalizations::load({ "ja", std::nullopt, std::nullopt });
    AppLocalizations::load(chinese);
    EXPECT_EQ(early.text("exit"), "退出");
    AppLocalizations::load(english);
    EXPECT_EQ(early.text("exit"), "Exit");
    AppLocalizations::load(chinese);
    EXPECT_EQ(early.subscriptionValidDetail(7), "订阅将在 7 天后过期");
}
