#pragma once

// The one entry point for importing a subscription address as the current
// profile. Imports run one at a time: a request for the address being
// imported joins it, one for an address imported successfully less than 10 s
// ago is skipped while a current profile exists, one for another address
// waits for the running import to end. Progress and outcome are published as
// ImportState; sign-out cancels a running import.

#include "app/import/board_profile_import_service.h"
#include "app/import/import_state.h"
#include "common/async/completer.h"
#include "common/async/owner_token.h"
#include "common/reactive.h"
#include "common/required.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class ProfileImportNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRecentSuccessWindow { 10 };

    struct Deps {
        // optional: null until start-up attaches the service; an import asked for before it does not start
        BoardProfileImportService* service = nullptr;
        /// The configuration has a current profile.
        Required<bool()> hasCurrentProfile;
        // optional: the local wall clock when empty (tests fix the time)
        std::function<DateTime()> now = {};
    };

    explicit ProfileImportNotifier(Deps deps, QObject* parent = nullptr);

    const ImportState& state() const { return m_state; }
    /// The state as a reactive value, for views that derive from it.
    std::shared_ptr<reactive::Value<ImportState>> node() const { return m_node; }
    /// The service that does the work; null detaches it (the application's
    /// parts are going).
    void attachService(BoardProfileImportService* service) { m_deps.service = service; }

    /// True when imported, or skipped because it just succeeded. Never fails.
    QCoro::Task<bool> importSubscription(QString url, bool forceRefresh = false);
    /// Cancels the running import, if any, and resets the state.
    void cancelImport();
    /// Imports the last started address again; false without one.
    QCoro::Task<bool> retryLastImport();

Q_SIGNALS:
    /// Every new state, even one equal to the last.
    void stateChanged(const kestivo::ImportState& state);

private:
    struct Change {
        ImportStatus status;
        std::optional<QString> message;
        std::optional<QString> currentUrl;
        std::optional<ImportResult> lastResult;
        std::optional<bool> isImporting;
        std::optional<DateTime> lastSuccessTime;
    };
    void publish(const Change& change);
    void publishInitial();
    DateTime now() const;
    QCoro::Task<bool> start(QString url, bool forceRefresh);

    Deps m_deps;
    ImportState m_state;
    std::shared_ptr<reactive::Source<ImportState>> m_node = reactive::Source<ImportState>::make();
    std::shared_ptr<Completer<bool>> m_inFlight;
    std::optional<QString> m_inFlightUrl;
    std::shared_ptr<bool> m_cancel;
    std::shared_ptr<Completer<bool>> m_cancelledImport;
    /// Counts cancellations: a request older than the last one (made for the
    /// account that signed out) never starts an import.
    quint64 m_cancellations = 0;
    /// An import that ends after the notifier is gone touches nothing of it.
    /// Last member: it goes first.
    OwnerToken m_owner;
};

} // namespace kestivo
