#pragma once

// The network check's plain-text report, as it goes to the clipboard.

#include "diagnostics/net_check_step.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace kestivo {

struct NetCheckReport {
    QDateTime time;
    /// The field's text as it stands, untrimmed.
    QString domain;
    QString vpnStatus;
    QList<NetCheckStep> dns;
    QList<NetCheckStep> direct;
    QList<NetCheckStep> proxied;

    /// Title, time, domain, then the status and the sections; every line
    /// ends with "\n". The direct section is written even when empty, the
    /// proxied one only when it has lines.
    QString text() const;
};

} // namespace kestivo
