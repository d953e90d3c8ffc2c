#pragma once

// What the core binary in use accepts of this client's extras (the mips TUN
// stack, smart groups, the node types beyond the common set), learnt once
// per binary: its "-v" line, then test runs ("-t") of small documents. The
// first carries every extra, and a core that takes it accepts them all; when
// it is refused, one document per extra tells which. The answer is kept per
// SHA-256 of the core file in a small file in the core's home, so a core is
// probed again only when its file changes.
//
// A probe that does not finish (a test run that cannot be started, hangs or
// is killed, or the time of the whole probe runs out) is kept nowhere and is
// made again at the next launch; meanwhile every extra it did not see
// accepted counts as refused. That form runs on any core, while assuming
// acceptance would leave a core that refuses one extra not starting at all.

#include "core/mihomo/cancel_signal.h"
#include "pipeline/core_acceptance.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>

namespace kestivo {

class CoreCapabilities {
public:
    struct Limits {
        /// One run of the core.
        std::chrono::milliseconds perRun { 5000 };
        /// All runs of one probe together.
        std::chrono::milliseconds total { 20000 };
    };

    /// What the core at corePath accepts: the kept answer for its digest,
    /// else a probe, whose finished answer is kept. The test runs take
    /// homeDir as the core's home, as a launch does. The file work runs off
    /// the UI thread. cancel ends a probe at once (unfinished). Never throws.
    static QCoro::Task<CoreCapabilities> of(QString corePath, QString homeDir, Limits limits, CancelSignal cancel = {});
    static QCoro::Task<CoreCapabilities> of(QString corePath, QString homeDir);

    /// The file in the core's home that keeps the answers.
    static QString storePath(const QString& homeDir);

    const CoreAcceptance& acceptance() const { return m_acceptance; }
    /// The core's "-v" line; empty when it gave none.
    const QString& version() const { return m_version; }
    /// False: the probe did not finish and acceptance is the cautious form.
    bool learnt() const { return m_learnt; }

private:
    class Probe;

    CoreAcceptance m_acceptance = CoreAcceptance::conservative();
    QString m_version;
    bool m_learnt = false;
};

} // namespace kestivo
