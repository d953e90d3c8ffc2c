/*
 * Drives one unlock check at a time and lets a new start replace the one in progress. run() needs
 * a proxy port, makes a client for it and passes verdicts to the row model as they come. Each run
 * carries a number, and a callback whose number is no longer current changes nothing.
 */
#include "views/diagnostics/unlock_check_model.h"

#include "common/async/detached_task.h"
#include "diagnostics/io_unlock_http.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

#include <QPointer>

namespace kestivo {

namespace {

QString text(const char* key)
{
    return appLocalizations().text(QString::fromLatin1(key));
}

} // namespace

UnlockCheckModel::UnlockCheckModel(UnlockCheckDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    if (!m_deps.makeHttp)
        m_deps.makeHttp = [](int port) -> UnlockHttpRef { return std::make_shared<IoUnlockHttp>(port); };
    // Texts are looked up at each read, so changed() is enough to show them in the new language.
    connect(&Localization::instance(), &Localization::languageChanged, this, &UnlockCheckModel::changed);
}

UnlockCheckModel::~UnlockCheckModel()
{
    // The client is held from the start of a run until the latest run ends, so this stops requests
    // still in flight.
    if (m_http)
        m_http->close();
}

QString UnlockCheckModel::title() const
{
    return text("unlockCheck");
}

QString UnlockCheckModel::buttonText() const
{
    return text(m_running || m_verdicts > 0 ? "unlockCheckRecheck" : "unlockCheckStart");
}

QString UnlockCheckModel::needConnectText() const
{
    return text("unlockCheckNeedConnect");
}

QString UnlockCheckModel::footerText() const
{
    return text("unlockCheckFooter");
}

void UnlockCheckModel::start()
{
    detachTask(run());
}

QCoro::Task<> UnlockCheckModel::run()
{
    const std::optional<int> port = m_deps.proxyPort();
    if (!port) {
        m_needConnect = true;
        m_verdicts = 0;
        m_rows.reset(m_running);
        Q_EMIT changed();
        co_return;
    }
    // A run still under way is cut off: its requests fail, its verdicts are
    // dropped.
    if (m_http)
        m_http->close();
    m_http = m_deps.makeHttp(*port);
    // A first run holds 1; starting again makes the counter 2, and the first is then stale.
    const int seq = ++m_runSeq;
    m_needConnect = false;
    m_running = true;
    m_verdicts = 0;
    m_rows.reset(true);
    Q_EMIT changed();

    QPointer<UnlockCheckModel> self(this);
    // Keeps this run's client alive when m_http is replaced or the model is deleted.
    const UnlockHttpRef http = m_http;
    const auto isStale = [self, seq] { return !self || self->m_runSeq != seq; };
    const auto onResult = [self, isStale](const UnlockResult& result) {
        if (isStale())
            return;
        self->m_rows.setResult(result);
        // Rows announce their own changes; the page needs to hear only that the count has left 0.
        if (++self->m_verdicts == 1)
            Q_EMIT self->changed();
    };
    co_await runUnlockChecks(http, onResult, isStale, m_deps.run);
    // A replaced run's client was closed already by its successor, so close() must bear a second
    // call.
    http->close();
    // When stale, m_http and the running flag belong to a newer run, or the model is gone.
    if (isStale())
        co_return;
    self->m_running = false;
    self->m_http.reset();
    self->m_rows.setRunning(false);
    Q_EMIT self->changed();
}

} // namespace kestivo
