/*
 * Makes ids for correlating log lines and reads the current one from the FlowContext.
 */
#include "common/log/log_cid.h"

#include <QDateTime>

#include <atomic>

namespace kestivo {

namespace {
std::atomic<qint64> counter { 0 };
}

QString newLogCid(const QString& prefix)
{
    return newLogCid(prefix, QDateTime::currentMSecsSinceEpoch());
}

QString newLogCid(const QString& prefix, qint64 epochMilliseconds)
{
    const qint64 n = ++counter;
    // 46656 is 36 cubed, so the time adds at most three characters: prefix "ui", count 37 and time
    // 1000 give "ui-11rs".
    return prefix + u'-' + QString::number(n, 36) + QString::number(epochMilliseconds % 46656, 36);
}

std::optional<QString> currentLogCid()
{
    const QVariant value = FlowContext::current().value(kLogCidKey);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace kestivo
