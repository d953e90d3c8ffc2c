/*
 * Reads and writes the persisted configuration and single values through a shared key-value store.
 * Small accessors swallow failures and fall back to a default, while loading the configuration
 * lets damage surface as an exception so that the caller can set the stored text aside before
 * saving over it. The fresh reads reload the store first, to see what another process wrote, and
 * fall back on failure. A null store is checked at the start of each public operation that reads
 * or writes it.
 */
#include "state/preferences.h"

#include "common/storage/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>

namespace kestivo {

namespace {
const QString kConfigKey = QStringLiteral("config");
const QString kClashConfigKey = QStringLiteral("clash_config");
// Until this flag is stored as true, readAndroidTunStackFresh ignores the stored stack and answers
// mips.
const QString kTunStackTrusted = QStringLiteral("migrated_android_tun_stack_mips_v1");

// Compares the window background with the text drawn on it, not with a fixed limit: lightness 30
// under text of 220 is dark, and equal values count as light.
bool paletteIsDark()
{
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

// Valid JSON is not enough: a text such as [] or 3 parses but is rejected here, so callers can
// rely on getting an object.
Json parseDocument(const QString& text)
{
    const std::string utf8 = text.toStdString();
    Json document = KeyValueStore::parseJson(utf8);
    if (!document.is_object())
        throw std::invalid_argument("the stored configuration is not a JSON object");
    return document;
}
} // namespace

Preferences::Preferences(std::shared_ptr<KeyValueStore> store)
    : m_store(std::move(store))
    , m_platformIsDark(&paletteIsDark)
{ }

Preferences& preferences()
{
    // Over the store start-up installed: built at the first call, which the
    // program makes only once that store is open.
    static Preferences instance(KeyValueStore::shared());
    return instance;
}

QCoro::Task<bool> Preferences::isInit()
{
    co_return m_store != nullptr;
}

// A value of another type under the key, or a file that cannot be written,
// reads as absent and writes as a no-op: callers of these accessors treat
// preferences as best effort.

QCoro::Task<bool> Preferences::getFlag(QString key, bool defaultValue)
{
    if (!m_store)
        co_return defaultValue;
    try {
        co_return m_store->getBool(key).value_or(defaultValue);
    } catch (const std::exception&) {
        co_return defaultValue;
    }
}

QCoro::Task<> Preferences::setFlag(QString key, bool value)
{
    if (!m_store)
        co_return;
    try {
        // Awaited inside the try block, so that a failure raised while the write runs is caught
        // here and does not reach the caller.
        co_await m_store->writeBool(key, value);
    } catch (const std::exception&) { }
}

QCoro::Task<std::optional<QString>> Preferences::getStringValue(QString key)
{
    if (!m_store)
        co_return std::nullopt;
    try {
        co_return m_store->getString(key);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<> Preferences::setStringValue(QString key, QString value)
{
    if (!m_store)
        co_return;
    try {
        co_await m_store->writeString(key, value);
    } catch (const std::exception&) { }
}

QCoro::Task<> Preferences::removeValue(QString key)
{
    if (!m_store)
        co_return;
    try {
        m_store->remove(key);
    } catch (const std::exception&) { }
}

QCoro::Task<std::optional<Config>> Preferences::getConfig()
{
    if (!m_store)
        co_return std::nullopt;
    // Unlike the best-effort accessors, a value of another type is a damaged
    // configuration, not a missing one: the caller must not start afresh and
    // let the next save replace it.
    const auto text = m_store->getString(kConfigKey);
    if (!text)
        co_return std::nullopt;
    // Loading can also write: a theme mode of "system" is resolved and saved before the
    // configuration is returned.
    co_return co_await normalizeThemeMode(Config::compatibleFromJson(parseDocument(*text)));
}

QCoro::Task<Config> Preferences::normalizeThemeMode(Config config)
{
    // A mode that is already light or dark returns at once, with no write.
    if (config.themeProps.themeMode != ThemeMode::system)
        co_return config;
    const ThemeMode mode = m_platformIsDark() ? ThemeMode::dark : ThemeMode::light;
    Config normalized = config.copyWith([mode](Config& c) { c.themeProps.themeMode = mode; });
    // The answer is ignored on purpose of use: the caller gets the resolved mode even if the save
    // fails, and a stored "system" is then resolved again at the next load.
    co_await saveConfig(normalized);
    co_return normalized;
}

QCoro::Task<bool> Preferences::saveConfig(Config config)
{
    if (!m_store)
        co_return false;
    try {
        // The conversion to JSON and the awaited write both sit inside the try block, so a failure
        // in either gives false.
        co_return co_await m_store->writeString(kConfigKey, QString::fromStdString(config.toJson().dump()));
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<std::optional<ClashConfig>> Preferences::getClashConfig()
{
    // A value of another type reads as absent here, since getStringValue swallows that error; a
    // text that is not a JSON object still throws below.
    const auto text = co_await getStringValue(kClashConfigKey);
    if (!text)
        co_return std::nullopt;
    co_return ClashConfig::fromJson(parseDocument(*text));
}

// Needs a store that is not null, which both callers check first. Errors from the reload or the
// parsing pass through and are turned into fallbacks by them.
std::optional<Json> Preferences::storedConfigJson()
{
    m_store->reload();
    const auto text = m_store->getString(kConfigKey);
    if (!text)
        return std::nullopt;
    return parseDocument(*text);
}

QCoro::Task<std::optional<bool>> Preferences::readIpv6IntentFresh()
{
    if (!m_store)
        co_return std::nullopt;
    try {
        const auto document = storedConfigJson();
        if (!document)
            co_return std::nullopt;
        co_return Config::compatibleFromJson(*document).patchClashConfig.ipv6;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<TunStack> Preferences::readAndroidTunStackFresh()
{
    if (!m_store)
        co_return TunStack::mips;
    try {
        // The flag is read before storedConfigJson does its own reload, so it needs this one to be
        // current.
        m_store->reload();
        // An absent flag and a stored false both differ from true, and both give the fallback.
        if (m_store->getBool(kTunStackTrusted) != true)
            co_return TunStack::mips;
        const auto document = storedConfigJson();
        if (!document)
            co_return TunStack::mips;
        co_return Config::compatibleFromJson(*document).patchClashConfig.tun.stack;
    } catch (const std::exception&) {
        co_return TunStack::mips;
    }
}

QCoro::Task<std::optional<QString>> Preferences::setAsideStoredConfig()
{
    if (!m_store)
        co_return std::nullopt;
    // Read without regard to type, so that a "config" that is not text can be kept as well.
    const auto value = m_store->rawValue(kConfigKey);
    if (!value)
        co_return std::nullopt;
    // Text is copied as it stands, because it may be the very text that does not parse; another
    // value is written as its JSON, so a number 42 becomes the text 42.
    const QByteArray text = QByteArray::fromStdString(value->is_string() ? value->get<std::string>() : value->dump().str());
    const QString base = m_store->path() + QStringLiteral(".config.corrupt");
    QString target = base;
    // Takes the first free name: with ".config.corrupt" and ".config.corrupt.1" present, the copy
    // goes to ".config.corrupt.2" and the earlier ones stay untouched.
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = base + u'.' + QString::number(n);
    writeFileAtomically(target, text);
    co_return target;
}

bool Preferences::hasKeptAsideConfiguration() const
{
    if (!m_store)
        return false;
    const QFileInfo store(m_store->path());
    const QString name = store.fileName();
    // The last two patterns match the names that setAsideStoredConfig gives, plain and numbered,
    // and must change along with them. Hidden files are included because a store name that starts
    // with a dot would otherwise not be listed on Unix.
    const QStringList kept = store.dir().entryList(
        { name + QStringLiteral(".corrupt"), name + QStringLiteral(".corrupt.*"),
          name + QStringLiteral(".config.corrupt"), name + QStringLiteral(".config.corrupt.*") },
        QDir::Files | QDir::Hidden | QDir::CaseSensitive);
    return !kept.isEmpty();
}

QCoro::Task<> Preferences::clearClashConfig()
{
    if (!m_store)
        co_return;
    try {
        co_await m_store->writeRemoval(kClashConfigKey);
    } catch (const std::exception&) { }
}

} // namespace kestivo
