#include "common/storage/key_value_store.h"

#include "common/storage/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace kestivo {

namespace {
std::shared_ptr<KeyValueStore>& sharedSlot()
{
    static std::shared_ptr<KeyValueStore> store;
    return store;
}
bool sharedTried = false;
} // namespace

KeyValueStore::KeyValueStore(QString path)
    : m_path(std::move(path))
{ }

Json KeyValueStore::readFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return Json::object();
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("cannot read the preferences file: %1").arg(file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    if (bytes.trimmed().isEmpty())
        return Json::object();
    const Json values = parseJson(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!values.is_object())
        throw FormatError("the preferences file is not a JSON object");
    return values;
}

Json KeyValueStore::parseJson(std::string_view text)
{
    bool tooDeep = false;
    const Json::parser_callback_t bound = [&](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
            && depth >= kMaxStoredJsonDepth)
            tooDeep = true;
        // Once too deep, nothing more is kept; the parser itself needs no stack.
        return !tooDeep;
    };
    Json value;
    try {
        value = Json::parse(text, bound);
    } catch (const Json::parse_error& error) {
        throw FormatError(std::string("the stored text is not JSON: ") + error.what());
    }
    if (tooDeep)
        throw FormatError("the stored text nests deeper than " + std::to_string(kMaxStoredJsonDepth) + " levels");
    return value;
}

std::shared_ptr<KeyValueStore> KeyValueStore::open(const QString& path)
{
    std::shared_ptr<KeyValueStore> store(new KeyValueStore(path));
    store->m_values = readFile(path);
    return store;
}

QString KeyValueStore::setAsideCorrupt(const QString& path)
{
    QString target = path + QStringLiteral(".corrupt");
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".corrupt.%1").arg(n);
    if (!QFile::rename(path, target))
        throw std::runtime_error("cannot move the damaged preferences file aside");
    return target;
}

std::shared_ptr<KeyValueStore> KeyValueStore::openRecovering(const QString& path, QString* movedTo)
{
    try {
        return open(path);
    } catch (const FormatError&) {
        const QString target = setAsideCorrupt(path);
        if (movedTo)
            *movedTo = target;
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
    sharedTried = true;
    sharedSlot() = std::move(store);
}

bool KeyValueStore::containsKey(const QString& key) const
{
    return m_values.contains(key.toStdString());
}

namespace {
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
    if (!value->is_number_integer())
        wrongType(key, "integer");
    return value->get<qint64>();
}

bool KeyValueStore::put(const QString& key, Json value)
{
    Json next = m_values;
    if (value.is_null())
        next.erase(key.toStdString());
    else
        next[key.toStdString()] = std::move(value);
    writeFileAtomically(m_path, QByteArray::fromStdString(next.dump()), 0600);
    m_values = std::move(next);
    return true;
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
    return put(key, nullptr);
}

void KeyValueStore::reload()
{
    m_values = readFile(m_path);
}

} // namespace kestivo
