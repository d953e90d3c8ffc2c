#pragma once

// The last way to a panel list when the remote configuration yielded none:
// ask every object-storage source of the current configuration-source mode
// at once, without any proxy, read plain or enciphered documents (and the
// short host-list form), apply the first usable one in list order, and report
// an issue with the reasons when none is usable.

#include "common/json.h"
#include "common/log/crash_event.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo::account {

class DirectOssFetch {
public:
    /// Where the issue goes; the crash reporter by default.
    static inline std::function<void(const QString& type, const QString& detail, const CrashTags& tags)> issueSink;

    /// Never fails; a usable document ends up in the remote configuration.
    static QCoro::Task<> run();

    /// The sources of the current mode, in order.
    static QStringList sources();
    /// The cipher key of the current mode (a secret: never logged).
    static QString cipherKey();

    /// One source's usable document, or none; each failure adds its reason.
    struct Tally {
        QSet<QString> reasons;
        int reached = 0;
    };
    static QCoro::Task<std::optional<Json>> fetchOne(QString url, QString key, std::shared_ptr<Tally> tally);

    /// A decoded object in the remote-configuration form: the host-list form
    /// becomes panels of its kind. Throws std::invalid_argument for a body
    /// that is neither JSON nor enciphered JSON.
    static Json decode(const QString& body, const QString& key);
    static Json fromHostList(const Json& object);
    static bool hasPanels(const Json& document);
};

} // namespace kestivo::account
