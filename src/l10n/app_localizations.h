#pragma once

// The message interface every page and service reads its user-visible texts
// through. It holds no state: each call asks the lookup for the key in the
// language current at that moment and falls back to the English text, so an
// instance kept from before a language change answers in the new language.
//
// Simple messages are read by key with `text(key)`; each template has a named
// method taking its positional arguments (the two that fold in the product's
// display name also have a form without arguments).

#include "common/text_keys.h"
#include "common/utils.h"
#include "l10n/message_arg.h"

#include <QList>
#include <QString>

// clang-format off
#define KESTIVO_L10N_TEMPLATES_1(X) \
    X(appRoutingRuleModeOnly) \
    X(captchaGatePanelHint) \
    X(chainExitInProvider) \
    X(chainMissingEntry) \
    X(chainMissingExit) \
    X(checkinStreakDays) \
    X(checkinSuccess) \
    X(connectedFor) \
    X(copiedPackageName) \
    X(currentCommissionRate) \
    X(customerServiceLoadFailed) \
    X(daysAgo) \
    X(deleteMultipTip) \
    X(deleteTip) \
    X(devicesCount) \
    X(emptyTip) \
    X(entryTooLong) \
    X(esDecryptFailed) \
    X(esTokenExtractFailed) \
    X(existsTip) \
    X(exitCountry) \
    X(geoUpdateFailed) \
    X(hoursAgo) \
    X(imgUploadFailedHttp) \
    X(loginFailedWithReason) \
    X(loginToContinueAccount) \
    X(logoutFailed) \
    X(maxTransferable) \
    X(mineExpiredDays) \
    X(mineKickOthersDone) \
    X(mineOnlineDevicesCount) \
    X(mineSessionLabel) \
    X(mineSessionLastActive) \
    X(mineSessionLoginAt) \
    X(mineSessionsStale) \
    X(mineTrafficResetIn) \
    X(minutesAgo) \
    X(networkDiagReportTitle) \
    X(nodeCountLabel) \
    X(nodeLineSwitched) \
    X(nodeUnavailableFallback) \
    X(nodesAddedCount) \
    X(nullTip) \
    X(numberTip) \
    X(onlineSupportGetMessagesFailed) \
    X(onlineSupportSelectImagesFailed) \
    X(onlineSupportUnsupportedHttpMethod) \
    X(onlineSupportUploadFailed) \
    X(orderAmount) \
    X(orderNumber) \
    X(pageNumber) \
    X(paymentFailedReason) \
    X(paymentMethodAmountRange) \
    X(portTip) \
    X(proxyPortInUse) \
    X(recentPendingOrderKindLine) \
    X(registrationFailed) \
    X(resolveFailed) \
    X(ruleFieldLineBreakTip) \
    X(ruleFieldSeparatorTip) \
    X(ruleItemsCount) \
    X(savedNodeName) \
    X(selectedCountTitle) \
    X(selectedNodeGone) \
    X(sendVerificationCodeFailed) \
    X(slKcpHeaderUnsupported) \
    X(slPortOutOfRange) \
    X(slTcpHeaderUnsupported) \
    X(slTransportUnsupported) \
    X(slTrojanTransportUnsupported) \
    X(slXhttpModeUnsupported) \
    X(smartLearnedCount) \
    X(stillNeedToFill) \
    X(subNotValidConfig) \
    X(subRespHtml) \
    X(subRespTooShort) \
    X(subYamlNoProxies) \
    X(submitFailedReason) \
    X(subscriptionExpiredDetail) \
    X(subscriptionExpiringInDaysDetail) \
    X(subscriptionValidDetail) \
    X(tapMoreForDevMode) \
    X(tapMoreToExportLogs) \
    X(tapToSelectSlotNode) \
    X(topUpFailed) \
    X(totalRecords) \
    X(trafficRateLabel) \
    X(trafficResetInDays) \
    X(transferAmountExceeded) \
    X(transferFailed) \
    X(transferSuccessMsg) \
    X(trayConnectedTo) \
    X(trayConnectivityResult) \
    X(unlockReasonHttpStatus) \
    X(updateCheckCurrentVersion) \
    X(updateCheckForceUpdate) \
    X(updateCheckNewVersionFound) \
    X(updateCheckServerError) \
    X(upgradeFailedDetail) \
    X(urlTip) \
    X(verificationCodeSentTo) \
    X(vipDiscountRow) \
    X(withdrawableAmount) \
    X(xboardRunningTime)

#define KESTIVO_L10N_TEMPLATES_2(X) \
    X(cancelOrdersPartialFailed) \
    X(mineKickOthersPartial) \
    X(mineOnlineDevicesCountLimit) \
    X(recentPendingOrderBody)
// clang-format on

namespace kestivo {

class AppLocalizations {
public:
    /// The product's display name, folded into `loginToContinueAccount` and
    /// `networkDiagReportTitle`.
    static inline const QString displayName = QStringLiteral("Kestivo");

    /// The text of a message key in the current language, with the template's
    /// arguments inserted. A name that is no message key (a computed outbound
    /// mode or page id, say) reads as a catalogue entry of that name, or else as
    /// the name itself.
    QString text(const QString& key, const QList<MessageArg>& args = {}) const;
    /// The text of a simple message: `text(msg::retry)`; the constants are
    /// generated from the key list, so a mistyped key does not compile.
    QString text(TextKey key) const { return text(key.name()); }

    /// The English text of a key with its arguments: the fallback every lookup
    /// carries; for a name that is no key, the name with its arguments inserted.
    static QString englishText(const QString& key, const QList<MessageArg>& args = {});

#define KESTIVO_L10N_TEMPLATE_1(name)                                                                                  \
    QString name(const MessageArg& a0) const                                                                           \
    {                                                                                                                  \
        return text(QStringLiteral(#name), { a0 });                                                                    \
    }
#define KESTIVO_L10N_TEMPLATE_2(name)                                                                                  \
    QString name(const MessageArg& a0, const MessageArg& a1) const                                                     \
    {                                                                                                                  \
        return text(QStringLiteral(#name), { a0, a1 });                                                                \
    }
    KESTIVO_L10N_TEMPLATES_1(KESTIVO_L10N_TEMPLATE_1)
    KESTIVO_L10N_TEMPLATES_2(KESTIVO_L10N_TEMPLATE_2)
#undef KESTIVO_L10N_TEMPLATE_1
#undef KESTIVO_L10N_TEMPLATE_2

    QString loginToContinueAccount() const
    {
        return loginToContinueAccount(displayName);
    }
    QString networkDiagReportTitle() const
    {
        return networkDiagReportTitle(displayName);
    }

    /// Loads the language of a locale: derives and canonicalises its name, sets
    /// up the catalogue it resolves to (none is no failure: texts then read in
    /// English), makes the name current and records the new instance.
    static AppLocalizations load(const LocaleTag& locale);
};

/// The instance for code without a view (services, notifiers, the tray).
/// Read before the first load it answers in English rather than failing, so
/// an early toast or log line cannot bring start-up down.
const AppLocalizations& appLocalizations();

} // namespace kestivo
