#pragma once

// The key-value store under the preferences: text, boolean and integer values
// under text keys, kept as one JSON object in an owner-only file that every
// change rewrites atomically. Runs on the UI thread.
//
// Two ways to write: the set* calls write the file before they return (on
// the calling thread); the write* calls return a task, write off the UI
// thread and put every change made while a write is running into the next
// one, so a burst of changes costs one or two file writes. Their task ends
// once the file holds the change, so they are just as durable.

#include "common/json.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace kestivo {

template <typename T> class Completer;

/// Stored JSON nests no deeper than this. Deeper text is damaged or hostile:
/// copying, comparing or writing it again recurses once per level and would
/// overflow the stack.
inline constexpr int kMaxStoredJsonDepth = 128;

class KeyValueStore : public std::enable_shared_from_this<KeyValueStore> {
public:
    /// The store file does not hold a JSON object.
    class FormatError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    /// A key holds a value of another type than the one asked for.
    class TypeError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    /// Opens the store at path; a missing file is an empty store. Throws
    /// FormatError for a damaged file and std::runtime_error when the file
    /// cannot be read. Temporary files that interrupted writes left beside
    /// it are removed.
    ///
    /// A file has one store in the process: each store rewrites the whole
    /// file from its own copy, so a second one would delete the first one's
    /// keys. Opening a path whose store is still alive is a programming error:
    /// it throws std::logic_error in debug builds; a release build logs it and
    /// hands out the live store.
    static std::shared_ptr<KeyValueStore> open(const QString& path);

    /// Moves a damaged store file aside (to the path with ".corrupt" appended,
    /// or a numbered variant when that is taken) so it can still be looked
    /// at, and returns where it went. Throws when the move fails.
    static QString setAsideCorrupt(const QString& path);

    /// open(); a damaged file is set aside and an empty store started.
    /// movedTo receives where the damaged file went, if it was.
    static std::shared_ptr<KeyValueStore> openRecovering(const QString& path, QString* movedTo = nullptr);

    /// The store file of this user: "shared_preferences.json" in the
    /// application data directory.
    static QString defaultPath();

    /// The process-wide store: the one installed with setShared, else the
    /// default file opened with recovery on first use; null when it cannot
    /// be opened at all.
    static std::shared_ptr<KeyValueStore> shared();
    static void setShared(std::shared_ptr<KeyValueStore> store);
    /// The program's start-up opens the process-wide store itself (with its
    /// time limit and recovery) and installs it: until setShared, reaching
    /// shared() is a programming error (std::logic_error in debug builds; a
    /// release build logs it and opens the default file as before).
    static void expectSharedFromStartUp();

    ~KeyValueStore();

    const QString& path() const { return m_path; }

    bool containsKey(const QString& key) const;
    /// Every stored key, in the store's order.
    QStringList keys() const;
    /// Reads throw TypeError when the key holds another type.
    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    /// A list of texts; TypeError when the key holds anything else.
    std::optional<QStringList> getStringList(const QString& key) const;
    /// The value under the key whatever its type; none when absent.
    std::optional<Json> rawValue(const QString& key) const;

    /// Writes throw FileWriteError (the stored values then stay as they were)
    /// and return true once the file holds the change.
    bool setString(const QString& key, const QString& value);
    bool setBool(const QString& key, bool value);
    bool setInt(const QString& key, qint64 value);
    bool remove(const QString& key);

    /// The value is visible at once; the task ends once the file holds it
    /// (true) or throws FileWriteError when the write failed (the value then
    /// stays in memory for this run and goes to disk with the next write).
    QCoro::Task<bool> writeString(QString key, QString value);
    QCoro::Task<bool> writeBool(QString key, bool value);
    QCoro::Task<bool> writeInt(QString key, qint64 value);
    QCoro::Task<bool> writeStringList(QString key, QStringList value);
    QCoro::Task<bool> writeRemoval(QString key);

    /// Reads the file again, taking changes another process made; changes of
    /// the write* calls still on their way to disk stay. Throws like open().
    void reload();

    /// Parses stored JSON text; throws FormatError for text that is not JSON,
    /// nests deeper than kMaxStoredJsonDepth or holds more values than the
    /// reader takes.
    static Json parseJson(std::string_view text);

private:
    /// Serialises the file writes of both ways and keeps an older snapshot
    /// from replacing a newer one; shared with the writing thread.
    struct WriteGate {
        std::mutex mutex;
        quint64 lastWritten = 0;
    };

    explicit KeyValueStore(QString path);
    bool put(const QString& key, Json value);
    QCoro::Task<bool> putLater(const QString& key, Json value);
    /// `self` keeps the store alive while its batches are written.
    QCoro::Task<> writeBatches(std::shared_ptr<KeyValueStore> self);
    static Json readFile(const QString& path);

    QString m_path;
    Json m_values = Json::object();
    std::shared_ptr<WriteGate> m_gate = std::make_shared<WriteGate>();
    quint64 m_snapshots = 0;
    bool m_writing = false;
    /// The waiters of changes that the next batch writes; null when none.
    std::shared_ptr<Completer<bool>> m_nextBatch;
    /// Changes of the write* calls not yet on disk (a null value for a
    /// removal): waiting for the next batch, and in the batch being written.
    /// A reload keeps them.
    Json m_unsaved = Json::object();
    Json m_inFlight = Json::object();
};

} // namespace kestivo
