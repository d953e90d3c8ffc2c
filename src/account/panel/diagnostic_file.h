#pragma once

// "xboard_diagnostic.log": what support needs when the panel side could not
// start: the error, the build settings, the remote configuration's state, the
// panel addresses and a fresh proxy-free probe of the first object-storage
// source. Addresses appear masked and the key only by its length; the file is
// readable by its owner alone and replaced as a whole on each write.

#include "account/panel/direct_get.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

namespace kestivo::account {

class DiagnosticFile {
public:
    static constexpr const char* kFileName = "xboard_diagnostic.log";

    /// The folder the file goes to; the application's data folder by default.
    static inline std::function<QString()> directory;

    static QString path();
    /// Never fails: a failure is logged.
    static QCoro::Task<> write(QString error);
    /// The probe's lines for an answer (or a failed request).
    static QStringList probeLines(const DirectGetResult& answer, const QString& key);
};

} // namespace kestivo::account
