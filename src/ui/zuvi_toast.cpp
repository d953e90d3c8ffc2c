/*
 * Trims a message, humanises it when it reads like a raw exception, logs it and hands it, with a
 * duration measured on the final wording, to the registered ToastHost if there is one.
 */
#include "ui/zuvi_toast.h"

#include "common/humanize_error.h"
#include "common/log/common_print.h"
#include "ui/toast_host.h"

#include <algorithm>

namespace kestivo {

void ZuviToast::show(const QString& text, ToastKind kind, bool passive)
{
    QString shown = text.trimmed();
    if (shown.isEmpty())
        return;
    if (looksLikeRawException(shown)) {
        commonPrint().log(QStringLiteral("[toast] 原文未显示: ") + shown);
        shown = humanizeError(shown);
    }
    commonPrint().log(shown);
    const ToastEntry entry { shown, kind, defaultDuration(kind, shown), passive };
    if (auto* host = ToastHost::registered())
        host->push(entry);
}

int ZuviToast::defaultDuration(ToastKind kind, const QString& text)
{
    int base = 2500;
    if (kind == ToastKind::success)
        base = 2000;
    else if (kind == ToastKind::error)
        base = 3500;
    const auto codePoints = static_cast<int>(text.toUcs4().size());
    // Twelve code points are free: an info text of 32 gives n = 20 and 3400 ms, an error of 100 is
    // cut from 7460 to 6000.
    const int n = std::clamp(codePoints - 12, 0, 200);
    return std::clamp(base + 45 * n, base, 6000);
}

} // namespace kestivo
