#pragma once

// The panel's guest configuration (e-mail code, invite code, allowed e-mail
// suffixes, human verification), read before anyone signs in. Readers that
// ask at the same time share one request; a later reader, or any reader
// after an invalidation, asks the panel the client talks to at that moment.
// It never fails: an unready client, a network failure or an unreadable
// reply give none.

#include "boardsdk/config_api.h"
#include "common/async/completer.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace kestivo::account {

class GuestConfigProvider {
public:
    static GuestConfigProvider& instance();

    QCoro::Task<std::optional<boardsdk::ConfigModel>> read();
    void invalidate();

private:
    using Pending = Completer<std::optional<boardsdk::ConfigModel>>;
    static QCoro::Task<> fetch(std::shared_ptr<Pending> into);
    QCoro::Task<std::optional<boardsdk::ConfigModel>> join(std::shared_ptr<Pending> pending);

    std::shared_ptr<Pending> m_pending;
};

/// The process-wide guest configuration.
GuestConfigProvider& configProvider();

} // namespace kestivo::account
