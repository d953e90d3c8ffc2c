/*
 * Carries out a checkout result and asks the user about recent unpaid orders. launch first
 * classifies the result, then finishes at once, opens the QR dialog or hands a checked address to
 * the desktop, with the clipboard as fallback. Opener, clipboard and toast are replaceable
 * functions on the single launcher, and the QR dialog's copyLink uses the same ones. The launcher
 * keeps a weak pointer to the QR model so that closeQrDialog can find it later. The recent-order
 * dialog works from a summary of the newest order.
 */
#include "payment_result_launcher.h"

#include "common/async/detached_task.h"
#include "common/localized_text_source.h"
#include "common/log/ignored_failure.h"
#include "common/money.h"
#include "common/text_keys.h"
#include "l10n/app_localizations.h"
#include "qr_code_view.h"
#include "ui/dialog_service.h"
#include "ui/zuvi_toast.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

#include <algorithm>

namespace kestivo {

namespace {

const QUrl kQrDialog(QStringLiteral("qrc:/qt/qml/Kestivo/views/payment/PaymentQrDialog.qml"));
const QUrl kRecentDialog(QStringLiteral("qrc:/qt/qml/Kestivo/views/payment/RecentPendingOrderDialog.qml"));

} // namespace

PaymentResultKind classifyPaymentResult(int type, const QVariant& data)
{
    // Tested before the data, which may be empty or of another type for a paid result.
    if (type == -1)
        return PaymentResultKind::done;
    // A number, a map or an empty string is invalid here. A string of blanks with type 1 still
    // passes as a redirect and fails later, when launch trims and parses it.
    const bool text = data.typeId() == QMetaType::QString && !data.toString().isEmpty();
    if (!text)
        return PaymentResultKind::invalid;
    return type == 0 ? PaymentResultKind::qrCode : PaymentResultKind::redirect;
}

bool PaymentUrlGuard::isSafe(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // The scheme alone is not enough: an address without a host is refused, and so is a relative
    // one, which has no scheme.
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

PaymentQrDialogModel::PaymentQrDialogModel(QString content)
    : m_content(std::move(content))
    , m_encodable(encodeQr(m_content).has_value())
{ }

void PaymentQrDialogModel::copyLink()
{
    auto& launcher = PaymentResultLauncher::instance();
    launcher.copyText(m_content);
    launcher.toast(localizedText(msg::copiedToClipboard), ToastKind::success);
}

RecentPendingOrderSummary summarizeRecentPendingOrders(const QList<account::DomainOrder>& orders, const DateTime& now)
{
    RecentPendingOrderSummary summary;
    if (orders.isEmpty())
        return summary;
    // The latest; of two equal ones the later in the list.
    const account::DomainOrder* newest = &orders.first();
    for (const auto& order : orders) {
        if (order.createdAt.microsecondsSinceEpoch() >= newest->createdAt.microsecondsSinceEpoch())
            newest = &order;
    }
    const qint64 micros = now.microsecondsSinceEpoch() - newest->createdAt.microsecondsSinceEpoch();
    // Integer division drops the started minute: 90 seconds are 90,000,000 microseconds and give
    // 1. An order dated in the future gives a negative number or 0 and ends as 0; one three days
    // old, 4320 minutes, is lowered to 1440.
    summary.minutes = int(std::clamp<qint64>(micros / 60'000'000, 0, 1440));
    summary.amount = centsText(newest->totalAmount);
    const QString plan = localizedText(msg::recentPendingOrderKindPlan);
    // The deposit period decides first, so a deposit order that also has a plan name is still
    // shown as a top-up.
    if (newest->period == QLatin1String("deposit"))
        summary.kind = localizedText(msg::recentPendingOrderKindDeposit);
    else if (newest->planName && !newest->planName->isEmpty())
        summary.kind = plan + QStringLiteral("「") + *newest->planName + QStringLiteral("」");
    else
        summary.kind = plan;
    return summary;
}

RecentPendingOrderDialogModel::RecentPendingOrderDialogModel(const RecentPendingOrderSummary& summary)
    : m_body(appLocalizations().recentPendingOrderKindLine(summary.kind) + QStringLiteral("\n\n")
             + appLocalizations().recentPendingOrderBody(summary.minutes, summary.amount))
{ }

QString RecentPendingOrderDialogModel::title() const
{
    return localizedText(msg::recentPendingOrderTitle);
}

PaymentResultLauncher& PaymentResultLauncher::instance()
{
    static PaymentResultLauncher launcher;
    return launcher;
}

PaymentResultLauncher::PaymentResultLauncher()
    : openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); })
    , copyText([](const QString& text) {
        if (auto* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    })
    , toast([](const QString& text, ToastKind kind) { ZuviToast::show(text, kind); })
{ }

bool PaymentResultLauncher::launch(const QPointer<QObject>& page, int type, const QVariant& data)
{
    switch (classifyPaymentResult(type, data)) {
    case PaymentResultKind::done:
        return true;
    case PaymentResultKind::invalid:
        return false;
    case PaymentResultKind::qrCode: {
        // Only the QR dialog depends on the page; a redirect goes on even when the page is gone.
        if (!page)
            return true;
        auto* model = new PaymentQrDialogModel(data.toString());
        m_qrDialog = model;
        detachTask(DialogService::instance()->showCommonDialog(kQrDialog, model));
        return true;
    }
    case PaymentResultKind::redirect:
        break;
    }
    const QString address = data.toString().trimmed();
    if (!QUrl(address, QUrl::StrictMode).isValid() || !PaymentUrlGuard::isSafe(address))
        return false;
    bool opened = false;
    try {
        opened = openUrl(QUrl(address, QUrl::StrictMode));
    } catch (...) {
        opened = false;
    }
    // An opener that throws is treated like one that returns false. The address is then copied; if
    // that throws too, the failure is logged and launch still returns true.
    if (!opened) {
        try {
            copyText(address);
            toast(localizedText(msg::paymentLinkCopied), ToastKind::info);
        } catch (...) {
            logIgnoredFailure(u"payment");
        }
    }
    return true;
}

void PaymentResultLauncher::closeQrDialog()
{
    // The member is cleared before closing, so qrDialogOpen is already false and a second call
    // does nothing while the dialog closes.
    QPointer<PaymentQrDialogModel> shown = std::exchange(m_qrDialog, nullptr);
    if (shown)
        DialogService::instance()->closeFor(shown, QVariant());
}

QCoro::Task<bool> showRecentPendingOrderDialog(QList<account::DomainOrder> orders)
{
    auto* model = new RecentPendingOrderDialogModel(summarizeRecentPendingOrders(orders, DateTime::now()));
    DialogOptions options;
    options.dismissible = false;
    const std::optional<QVariant> answer
        = co_await DialogService::instance()->showCommonDialog(kRecentDialog, model, options);
    // No answer, an invalid value and false each count as not cancelling the orders.
    co_return answer && answer->toBool();
}

} // namespace kestivo
