#pragma once

// How a page shows one published panel value: a spinner before the first
// result, the load-failure view when the first read fails, the data once it
// came; a reload keeps the data on screen, and a failed reload keeps it
// under the stale-data strip. The page's model owns one and is told after
// every change.

#include "common/async/async_holder.h"
#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/net_diagnosis.h"
#include "common/reactive.h"
#include "common/required.h"
#include "l10n/app_localizations.h"
#include "views/signin/load_failed_model.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace kestivo {

template <typename T> struct PanelValueDeps {
    std::shared_ptr<reactive::Value<AsyncValue<T>>> node;
    /// The value, read when none has been (or since the last invalidation).
    Required<QCoro::Task<T>()> future;
    Required<void()> invalidate;
    Required<QCoro::Task<NetDiagnosis>()> diagnose;
};

/// What a page reads of its PanelValueView, whatever the value's type.
class PanelValueState {
public:
    virtual ~PanelValueState() = default;

    bool hasData() const { return m_hasData; }
    bool loading() const { return m_loading; }
    bool stale() const { return m_stale; }
    LoadFailedModel* loadFailed() const { return m_loadFailed; }
    /// "loading", "failed" or "data".
    QString face() const
    {
        if (m_hasData)
            return QStringLiteral("data");
        return m_loadFailed ? QStringLiteral("failed") : QStringLiteral("loading");
    }

    /// Reads the value again; the body shows the outcome.
    virtual void refresh() = 0;

protected:
    bool m_hasData = false;
    bool m_loading = true;
    bool m_stale = false;
    QPointer<LoadFailedModel> m_loadFailed;
};

template <typename T> class PanelValueView : public PanelValueState {
public:
    /// show: a new value came; changed: anything the page shows changed.
    PanelValueView(PanelValueDeps<T> deps, QObject* owner, std::function<void(const T&)> show,
                   std::function<void()> changed)
        : m_deps(std::move(deps))
        , m_owner(owner)
        , m_show(std::move(show))
        , m_changed(std::move(changed))
    {
        m_watch = reactive::watch(m_deps.node, [this](const auto&, const AsyncValue<T>& now) { update(now); });
        load();
        update(m_deps.node->get());
    }

    void refresh() override
    {
        m_deps.invalidate();
        load();
    }
    const PanelValueDeps<T>& deps() const { return m_deps; }

private:
    static QCoro::Task<> readIgnoringFailure(std::function<QCoro::Task<T>()> future)
    {
        try {
            co_await future();
        } catch (...) {
            // The failure is the value's own state, which the page shows.
        }
    }
    static QCoro::Task<> readAgain(std::function<void()> invalidate, std::function<QCoro::Task<T>()> future)
    {
        invalidate();
        co_await future();
    }

    void load() { detachTask(readIgnoringFailure(m_deps.future.function())); }

    void update(const AsyncValue<T>& value)
    {
        m_loading = value.isLoading;
        if (value.isLoading) {
            // What is on screen stays while it loads again.
        } else if (value.value) {
            m_stale = false;
            if (m_loadFailed)
                m_loadFailed->deleteLater();
            m_loadFailed = nullptr;
            m_hasData = true;
            m_show(*value.value);
        } else if (value.error) {
            m_stale = m_hasData;
            if (!m_hasData && !m_loadFailed) {
                LoadFailedSettings settings {
                    .title = appLocalizations().text(QStringLiteral("loadFailed")),
                    .error = humanizeError(value.error),
                    .onRetry = [invalidate = m_deps.invalidate,
                                future = m_deps.future] { return readAgain(invalidate.function(), future.function()); },
                    .diagnose = m_deps.diagnose,
                };
                m_loadFailed = new LoadFailedModel(std::move(settings), m_owner);
            }
        }
        m_changed();
    }

    PanelValueDeps<T> m_deps;
    QObject* m_owner;
    std::function<void(const T&)> m_show;
    std::function<void()> m_changed;
    reactive::Subscription m_watch;
};

} // namespace kestivo
