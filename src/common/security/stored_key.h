#pragma once

// A random key of the installation kept in the secure store, with a key file
// as the fallback while the store cannot be written. Both the per-user data
// protection key and the profile key are kept this way.
//
// Loading: a key in the store wins. Otherwise a key file is taken and moved
// into the store (the file is deleted once the store holds it). Otherwise a
// new key is made: stored in the store, else in the file. A session without
// any store (no bus, no Secret Service) is a lasting state: the key file is
// then the key's home. When the store failed to answer (rather than being
// empty or absent), a new key is kept in memory only for this run, so that a
// store that is only unreachable for now is never overwritten.
//
// A key file that was read but can never give a key (cut short, garbage) is
// moved aside as "<file>.corrupt" (numbered when taken, as the preferences
// do) and replaced. One that cannot be used this time is left as it is: one
// that cannot be opened, or whose key cannot be told now; and one that other
// users may read or that belongs to another user, which is refused as the
// build values are. Each load logs which source it used, never the key.
// Processes starting at once make the key one after another, under a lock
// file beside the key file, so they all use the same key.

#include "common/async/completer.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

struct StoredKeySpec {
    /// Name of the entry in the secure store; its value is base64 of the key.
    QString secureStoreName;
    int length = 0;
    /// Area tag of the log lines, such as "[profile_key]".
    QString logTag;
    QString filePath;
    /// The key from the file's trimmed text; none when the text can never
    /// give one (the file is damaged). Throws when that cannot be told this
    /// time, such as when the key that protects the file is not at hand.
    std::function<QCoro::Task<std::optional<QByteArray>>(QByteArray text)> keyFromFile;
    /// The file's text for a key; throws when it cannot be made.
    std::function<QCoro::Task<QByteArray>(QByteArray key)> fileTextFor;
    /// How long one question to the secure store may take.
    std::chrono::milliseconds storeLimit = std::chrono::seconds(5);
};

struct LoadedKey {
    QByteArray bytes;
    /// False for a key made for this run only: what it protects cannot be
    /// read in a later run.
    bool lasting = false;
};

QCoro::Task<LoadedKey> loadStoredKey(StoredKeySpec spec);
/// The key of loadStoredKey().
QCoro::Task<QByteArray> loadOrCreateStoredKey(StoredKeySpec spec);

/// A key loaded at most once per process: concurrent first callers share one
/// load, later callers get the cached key.
class KeyCache {
public:
    QCoro::Task<QByteArray> get(std::function<QCoro::Task<QByteArray>()> load);
    const std::optional<QByteArray>& cached() const { return m_key; }
    void reset();

private:
    std::optional<QByteArray> m_key;
    std::shared_ptr<Completer<QByteArray>> m_pending;
};

} // namespace kestivo
