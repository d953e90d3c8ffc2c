/*
 * Holds settings in memory as one JSON object and writes that whole object back to its file on
 * change. Opening goes through a registry of live stores, then reads and parses the file; damaged
 * text can be moved aside and an empty store started. Getters read the memory copy. Setters either
 * write a changed copy at once and then adopt it, or change memory first and leave the file to a
 * batch loop that writes on another thread. Both kinds of write share a lock and a rising snapshot
 * number, so old content does not land over new.
 */
#include "common/storage/key_value_store.h"

#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "common/async/off_thread.h"
#include "common/json_reader.h"
#include "common/log/common_print.h"
#include "common/storage/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <map>

#include <sys/stat.h>

namespace kestivo {

namespace {
std::shared_ptr<KeyValueStore>& sharedSlot()
{
    static std::shared_ptr<KeyValueStore> store;
    return store;
}
// Set by the first attempt to open the default file or by setShared, so a failed open is not
// repeated on every call and null stays the answer.
bool sharedTried = false;
bool sharedFromStartUp = false;

/// The live store of each file, by its absolute path. Stores open on the
/// pool's threads too.
struct OpenStores {
    std::mutex mutex;
    std::map<QString, std::weak_ptr<KeyValueStore>> byPath;
};
OpenStores& openStores()
{
    // Never destroyed: stores held by other static objects unregister in
    // their destructors, after this function's statics would be gone.
    static auto* stores = new OpenStores;
    return *stores;
}

// The cleaning works on the text of the path: "dir/../a.json" and "a.json" give one key, while
// symbolic links are not followed.
QString fileKey(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

/// Debug builds (and so every test run) stop at a programming error; a
/// release build says it in the log and goes on the safe way.
void programmingError(const QString& what)
{
#ifndef NDEBUG
    throw std::logic_error(what.toStdString());
#else
    commonPrint().log(QStringLiteral("[prefs] programming error: ") + what);
#endif
}
} // namespace

KeyValueStore::KeyValueStore(QString path)
    : m_path(std::move(path))
{ }

// The registry entry is dropped here, which takes its lock, so the last reference must not be
// released while that lock is held.
KeyValueStore::~KeyValueStore()
{
    auto& stores = openStores();
    const std::lock_guard lock(stores.mutex);
    const auto entry = stores.byPath.find(fileKey(m_path));
    // A store that lost the race in open(), or one whose file could not be read, also ends here.
    // The check keeps it from erasing the entry of another store that is alive under the same key.
    if (entry != stores.byPath.end() && entry->second.expired())
        stores.byPath.erase(entry);
}

Json KeyValueStore::readFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return Json::object();
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("cannot read the preferences file: %1").arg(file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    // A file that is empty or holds just whitespace counts as an empty store, not as a damaged
    // one.
    if (bytes.trimmed().isEmpty())
        return Json::object();
    const Json values = parseJson(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!values.is_object())
        throw FormatError("the preferences file is not a JSON object");
    return values;
}

// Each reader failure is turned into FormatError because that is the type openRecovering reacts
// to; another type would pass it by and leave the damaged file in place.
Json KeyValueStore::parseJson(std::string_view text)
{
    try {
        return readJson(text, { kMaxStoredJsonDepth });
    } catch (const JsonTooDeep&) {
        throw FormatError("the stored text nests deeper than " + std::to_string(kMaxStoredJsonDepth) + " levels");
    } catch (const JsonTooLarge&) {
        throw FormatError("the stored text holds more than " + std::to_string(kMaxJsonValues) + " values");
    } catch (const Json::parse_error& error) {
        throw FormatError(std::string("the stored text is not JSON: ") + error.what());
    }
}

std::shared_ptr<KeyValueStore> KeyValueStore::open(const QString& path)
{
    auto& stores = openStores();
    const QString key = fileKey(path);
    // A store is never released under the lock: its destructor takes it.
    std::shared_ptr<KeyValueStore> live;
    {
        const std::lock_guard lock(stores.mutex);
        // Indexing creates an empty slot for a new path; if the open then fails, the destructor of
        // the half-opened store removes it.
        live = stores.byPath[key].lock();
    }
    if (live) {
        programmingError(QStringLiteral("a second store opened for %1 while its first one lives").arg(key));
        return live;
    }
    std::shared_ptr<KeyValueStore> store(new KeyValueStore(path));
    removeStaleTemporaryFiles(path);
    // The file is read without the registry lock, so opening one store does not hold up stores of
    // other files.
    store->m_values = readFile(path);
    {
        const std::lock_guard lock(stores.mutex);
        // Another thread may have registered a store for this path while the file was being read,
        // hence the second look. The slot is filled under the same lock, so one of two racing
        // stores wins.
        auto& slot = stores.byPath[key];
        live = slot.lock();
        if (!live)
            slot = store;
    }
    if (live) {
        programmingError(QStringLiteral("two stores opened for %1 at once").arg(key));
        return live;
    }
    return store;
}

QString KeyValueStore::setAsideCorrupt(const QString& path)
{
    QString target = path + QStringLiteral(".corrupt");
    // Earlier damaged copies are kept: with ".corrupt" and ".corrupt.1" present, the loop stops at
    // ".corrupt.2". QFile::rename also refuses an existing target.
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".corrupt.%1").arg(n);
    if (!QFile::rename(path, target))
        throw std::runtime_error("cannot move the damaged preferences file aside");
    // It holds the same private values as the store: owner-only, whatever
    // mode the damaged file had.
    ::chmod(QFile::encodeName(target).constData(), 0600);
    return target;
}

std::shared_ptr<KeyValueStore> KeyValueStore::openRecovering(const QString& path, QString* movedTo)
{
    try {
        // A file that cannot be read raises a plain std::runtime_error, which passes through: only
        // damaged content is moved aside.
        return open(path);
    } catch (const FormatError&) {
        const QString target = setAsideCorrupt(path);
        if (movedTo)
            *movedTo = target;
        // The path is now free, so this second open finds no file and yields an empty store.
        return open(path);
    }
}

QString KeyValueStore::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("shared_preferences.json"));
}

std::shared_ptr<KeyValueStore> KeyValueStore::shared()
{
    if (!sharedSlot() && !sharedTried) {
        // This runs before sharedTried is set and outside the try block, so in debug builds the
        // error reaches the caller, and repeats on later calls until setShared.
        if (sharedFromStartUp)
            programmingError(QStringLiteral("the preferences were reached before start-up opened them"));
        sharedTried = true;
        try {
            const QString path = defaultPath();
            QDir().mkpath(QFileInfo(path).absolutePath());
            ::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0700);
            sharedSlot() = openRecovering(path);
        } catch (const std::exception&) {
            sharedSlot().reset();
        }
    }
    return sharedSlot();
}

void KeyValueStore::setShared(std::shared_ptr<KeyValueStore> store)
{
    // Counts as an attempt even for a null store: shared() then returns null and does not open the
    // default file.
    sharedTried = true;
    sharedSlot() = std::move(store);
}

void KeyValueStore::expectSharedFromStartUp()
{
    sharedFromStartUp = true;
}

bool KeyValueStore::containsKey(const QString& key) const
{
    return m_values.contains(key.toStdString());
}

QStringList KeyValueStore::keys() const
{
    QStringList out;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        out.append(QString::fromStdString(it.key()));
    return out;
}

namespace {
// A null stored in the file reads as absent here, although containsKey() and keys() still report
// its key. The pointer leads into `values` and lasts until that object changes.
const Json* find(const Json& values, const QString& key)
{
    const auto it = values.find(key.toStdString());
    return it == values.end() || it->is_null() ? nullptr : &*it;
}
[[noreturn]] void wrongType(const QString& key, const char* wanted)
{
    throw KeyValueStore::TypeError(
        QStringLiteral("the value of %1 is not a %2").arg(key, QLatin1String(wanted)).toStdString());
}
} // namespace

std::optional<QString> KeyValueStore::getString(const QString& key) const
{
    const Json* value = find(m_values, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "text");
    return QString::fromStdString(value->get<std::string>());
}

std::optional<Json> KeyValueStore::rawValue(const QString& key) const
{
    const Json* value = find(m_values, key);
    return value ? std::optional<Json>(*value) : std::nullopt;
}

std::optional<bool> KeyValueStore::getBool(const QString& key) const
{
    const Json* value = find(m_values, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, "boolean");
    return value->get<bool>();
}

std::optional<qint64> KeyValueStore::getInt(const QString& key) const
{
    const Json* value = find(m_values, key);
    if (!value)
        return std::nullopt;
    // A floating-point number is refused with TypeError, not rounded.
    if (!value->is_number_integer())
        wrongType(key, "integer");
    return value->get<qint64>();
}

bool KeyValueStore::put(const QString& key, Json value)
{
    // The change is made on a copy, so when the write throws, m_values and the lists of unsaved
    // changes stay as they were.
    Json next = m_values;
    if (value.is_null())
        next.erase(key.toStdString());
    else
        next[key.toStdString()] = std::move(value);
    {
        // Waits for a batch write that is running on the other thread, so the calling thread can
        // block here for that long.
        const std::lock_guard lock(m_gate->mutex);
        writeFileAtomically(m_path, QByteArray::fromStdString(next.dump()), 0600);
        // Numbered above any batch snapshot already taken. If a batch took 4 and has not yet got
        // the lock, this records 5 and that batch skips its older bytes.
        m_gate->lastWritten = ++m_snapshots;
    }
    m_values = std::move(next);
    // the file now holds every change so far
    m_unsaved = Json::object();
    m_inFlight = Json::object();
    return true;
}

namespace {
// Lays recorded changes over a set of values: {"a": null, "b": 2} removes a and sets b. Null can
// stand for removal because the writers store no null values.
void applyChanges(Json& values, const Json& changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().is_null())
            values.erase(it.key());
        else
            values[it.key()] = it.value();
    }
}
} // namespace

QCoro::Task<bool> KeyValueStore::putLater(const QString& key, Json value)
{
    m_unsaved[key.toStdString()] = value;
    if (value.is_null())
        m_values.erase(key.toStdString());
    else
        m_values[key.toStdString()] = std::move(value);
    // Changes made before the next batch starts share one completer, so a single file write ends
    // all their tasks.
    if (!m_nextBatch)
        m_nextBatch = Completer<bool>::create();
    // Kept as a copy because writeBatches empties m_nextBatch when it takes the batch.
    auto mine = m_nextBatch;
    // One loop runs at a time. Of three changes in a row, the first starts it and is written
    // alone; the other two find m_writing set and go together into the second batch.
    if (!m_writing)
        detachTask(writeBatches(shared_from_this()));
    co_return co_await mine->future();
}

QCoro::Task<> KeyValueStore::writeBatches([[maybe_unused]] std::shared_ptr<KeyValueStore> self)
{
    m_writing = true;
    while (m_nextBatch) {
        auto batch = std::exchange(m_nextBatch, nullptr);
        // Moved, not cleared, so that a reload during the write can still put these changes back
        // over what it reads.
        m_inFlight = std::exchange(m_unsaved, Json::object());
        // Every change made so far is in this snapshot; later ones wait for
        // the next round.
        const QByteArray bytes = QByteArray::fromStdString(m_values.dump());
        const quint64 snapshot = ++m_snapshots;
        // The job owns copies of all it needs and shares just the gate, so it does not touch the
        // store's fields, which the UI thread may change meanwhile.
        auto job = [gate = m_gate, path = m_path, bytes, snapshot] {
            const std::lock_guard lock(gate->mutex);
            if (gate->lastWritten > snapshot)
                return; // a newer snapshot, holding these changes too, is on disk
            writeFileAtomically(path, bytes, 0600);
            gate->lastWritten = snapshot;
        };
        try {
            co_await runOffThread(job);
            m_inFlight = Json::object();
            batch->complete(true);
        } catch (...) {
            // still to be written, under any newer change of the same key
            Json failed = std::exchange(m_inFlight, Json::object());
            applyChanges(failed, m_unsaved);
            // With {a: 1, b: 2} failed and {a: 3} newer, this leaves {a: 3, b: 2}. The record
            // serves reload(); the file content comes from m_values, so the next write of either
            // kind carries these changes. The loop does not retry by itself.
            m_unsaved = std::move(failed);
            batch->completeError(std::current_exception());
        }
    }
    // Nothing suspends between the loop's last check and this line, so a change cannot slip in
    // between and be left without a writer.
    m_writing = false;
}

std::optional<QStringList> KeyValueStore::getStringList(const QString& key) const
{
    const Json* value = find(m_values, key);
    if (!value)
        return std::nullopt;
    if (!value->is_array())
        wrongType(key, "list of texts");
    QStringList list;
    for (const Json& item : *value) {
        // One item of another type fails the whole read; no partial list is returned.
        if (!item.is_string())
            wrongType(key, "list of texts");
        list.append(QString::fromStdString(item.get<std::string>()));
    }
    return list;
}

// Key and value are taken by value in the write* calls because the coroutine outlives the call,
// and putLater refers to the key held here.
QCoro::Task<bool> KeyValueStore::writeStringList(QString key, QStringList value)
{
    Json list = Json::array();
    for (const QString& item : value)
        list.push_back(item.toStdString());
    co_return co_await putLater(key, std::move(list));
}

QCoro::Task<bool> KeyValueStore::writeString(QString key, QString value)
{
    co_return co_await putLater(key, value.toStdString());
}

QCoro::Task<bool> KeyValueStore::writeBool(QString key, bool value)
{
    co_return co_await putLater(key, value);
}

QCoro::Task<bool> KeyValueStore::writeInt(QString key, qint64 value)
{
    co_return co_await putLater(key, value);
}

QCoro::Task<bool> KeyValueStore::writeRemoval(QString key)
{
    co_return co_await putLater(key, nullptr);
}

bool KeyValueStore::setString(const QString& key, const QString& value)
{
    return put(key, value.toStdString());
}
bool KeyValueStore::setBool(const QString& key, bool value)
{
    return put(key, value);
}
bool KeyValueStore::setInt(const QString& key, qint64 value)
{
    return put(key, value);
}
bool KeyValueStore::remove(const QString& key)
{
    // Null makes put() erase the key. The file is rewritten even when the key was absent.
    return put(key, nullptr);
}

void KeyValueStore::reload()
{
    // Read into a local first: if the file is damaged or unreadable, the throw leaves the values
    // in memory untouched.
    Json values = readFile(m_path);
    // The batch being written is older than the unsaved changes, so it goes first: with a = 1 in
    // flight and a = 2 unsaved, the result is 2.
    applyChanges(values, m_inFlight);
    applyChanges(values, m_unsaved);
    m_values = std::move(values);
}

} // namespace kestivo
