/*
 * Redeems a gift code through the panel and reports the outcome. The steps run as a coroutine over
 * a guarded pointer and a copy of the dependencies: check the code, wait for the client, post,
 * judge the reply. The busy flag spans the request and blocks a second redemption until the first
 * has ended.
 */
#include "views/usercentre/gift_card_sheet_model.h"

#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "l10n/app_localizations.h"
#include "usercentre/gift_card.h"

namespace kestivo {

namespace {

QString text(const char* key)
{
    return appLocalizations().text(QString::fromLatin1(key));
}

} // namespace

GiftCardSheetModel::GiftCardSheetModel(GiftCardDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{ }

void GiftCardSheetModel::setCode(const QString& code)
{
    // Kept whole: an over-long code is refused when redeemed, never cut.
    if (code == m_code)
        return;
    m_code = code;
    Q_EMIT changed();
}

void GiftCardSheetModel::redeemNow()
{
    detachTask(redeem());
}

QCoro::Task<> GiftCardSheetModel::redeem()
{
    return redeemSteps(this);
}

QCoro::Task<> GiftCardSheetModel::redeemSteps(QPointer<GiftCardSheetModel> self)
{
    if (self->m_busy)
        co_return;
    const QString code = self->m_code.trimmed();
    // Copied so that the callbacks stay usable in this frame after the model is gone.
    const auto deps = self->m_deps;
    if (code.isEmpty()) {
        deps.toast(text("mineGiftCardEmpty"), ToastKind::error);
        co_return;
    }
    // Measured after trimming, so 256 characters with blanks around them pass and 257 are refused.
    // Both checks come before the busy flag is set, so a refusal leaves nothing to undo.
    if (code.size() > kMaxCodeLength) {
        deps.toast(appLocalizations().text(QStringLiteral("entryTooLong"), { kMaxCodeLength }), ToastKind::error);
        co_return;
    }
    self->m_busy = true;
    Q_EMIT self->changed();
    std::exception_ptr failure;
    try {
        co_await deps.ensureReady();
        const usercentre::GiftCardRequest request = usercentre::giftCardRequest(deps.panelType(), code);
        const Json reply = co_await deps.post(request.path, request.body);
        if (self) {
            const usercentre::GiftCardVerdict verdict = usercentre::judgeGiftCardReply(reply);
            // The sheet closes before the toast and the refresh; these go through the local copy
            // and do not need the model.
            deps.close();
            deps.toast(verdict.message, verdict.success ? ToastKind::success : ToastKind::error);
            if (verdict.success)
                deps.refreshQuietly();
        }
    } catch (...) {
        // Takes failures from the client wait, the panel kind, the post and the judging alike. The
        // message waits until the model is known to exist.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        deps.toast(text("mineGiftCardFailed") + QStringLiteral(": ") + humanizeError(failure), ToastKind::error);
    // Reached after success and failure alike; m_code is untouched, so a failed try can be
    // repeated.
    self->m_busy = false;
    Q_EMIT self->changed();
}

} // namespace kestivo
