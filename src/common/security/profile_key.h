#pragma once

// The one 16-byte key of this installation that encrypts profile bodies at
// rest. It lives in the secure store; while the store cannot be written, in
// the key file ".zuvi_pfk" of the application home, protected per user.

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

namespace kestivo {

class ProfileKey {
public:
    /// The key; loaded at most once per process, concurrent first callers
    /// share the load. Never fails for the key's storage: without a usable
    /// store and file, a key for this run only is used.
    static QCoro::Task<QByteArray> get();
    static QString keyFilePath();

    /// Forgets the loaded key, as a new process would.
    static void resetForTests();
};

} // namespace kestivo
