#include "views/signin/token_expired_dialog.h"

#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "ui/dialog_service.h"

namespace kestivo {

QCoro::Task<> showTokenExpiredDialog(bool overHome)
{
    // Named before the await: g++ 12 frees temporaries inside an awaited
    // call twice.
    QString title = localizedText(msg::xboardTokenExpiredTitle);
    QString text = localizedText(msg::xboardTokenExpiredContent);
    const std::optional<QString> action = localizedText(msg::xboardRelogin);
    const DialogOptions options { .dismissible = false, .overHome = overHome };
    auto shown = DialogService::instance()->showMessage(std::move(title), std::move(text), action, /*cancelable=*/false,
                                                        options);
    co_await std::move(shown);
}

} // namespace kestivo
