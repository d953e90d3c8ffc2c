/*
 * Keeps the chain data in an encrypted file and guards it with one flag, m_locked. load sets or
 * clears the flag from what it finds on disk, save checks it before turning the data into text,
 * and discardCorrupted clears it. A new store starts unlocked, so load has to finish before the
 * first save for the guard to work. readOnce goes through the same steps as load but is static: it
 * neither reads nor changes the flag.
 */
#include "chains/proxy_chain_store.h"

#include "common/json_reader.h"
#include "common/log/common_print.h"
#include "common/security/encrypted_profile_io.h"
#include "common/storage/app_path.h"

#include <QFile>

namespace kestivo {

namespace {

/// What went wrong while decoding, without the excerpt of the text that the
/// decoder puts into its own message.
QString decodeFailure(const std::exception& e)
{
    // parse_error derives from json::exception, so it is tested first; in the other order the byte
    // position would never be reported.
    if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&e))
        return QStringLiteral("JSON 语法错误(第 %1 字节, id %2)").arg(parse->byte).arg(parse->id);
    if (const auto* json = dynamic_cast<const nlohmann::json::exception*>(&e))
        return QStringLiteral("JSON 错误(id %1)").arg(json->id);
    return QString::fromUtf8(e.what());
}

ProxyChainData decode(const QString& trimmed)
{
    // The limits are scaled to the UTF-8 byte count, which for Chinese names is larger than the
    // QString length.
    const std::string text = trimmed.toStdString();
    const Json value = readJson(text, JsonLimits::scaledTo(text.size()));
    if (!value.is_object())
        throw std::runtime_error("the top level is not an object");
    return ProxyChainData::fromJson(value);
}

} // namespace

ProxyChainStore::ProxyChainStore(QString homeDir, Log log)
    : m_homeDir(std::move(homeDir))
    , m_log(std::move(log))
{ }

QString ProxyChainStore::filePath(const QString& homeDir)
{
    // The home lookup may throw. readOnce, load, writeText and discardCorrupted each call this
    // inside a try block for that reason.
    const QString home = homeDir.isEmpty() ? appPath().homeDirPath() : homeDir;
    return home + QLatin1Char('/') + fileName();
}

QString ProxyChainStore::path() const
{
    return filePath(m_homeDir);
}

void ProxyChainStore::log(const QString& line) const
{
    if (m_log)
        m_log(line);
    else
        commonPrint().log(line);
}

QCoro::Task<ProxyChainData> ProxyChainStore::readOnce(QString homeDir)
{
    QString file;
    try {
        file = filePath(homeDir);
    } catch (const std::exception&) {
        co_return ProxyChainData::empty();
    }
    if (!QFile::exists(file))
        co_return ProxyChainData::empty();
    // No local lives across the wait inside the try block: the compiler's
    // coroutine frames mishandle them there.
    QString text;
    bool readable = true;
    try {
        text = co_await EncryptedProfileIo::readAsString(file);
    } catch (const std::exception&) {
        readable = false;
    }
    if (!readable)
        co_return ProxyChainData::empty();
    text = text.trimmed();
    if (text.isEmpty())
        co_return ProxyChainData::empty();
    try {
        co_return decode(text);
    } catch (const std::exception&) {
        co_return ProxyChainData::empty();
    }
}

QCoro::Task<ProxyChainData> ProxyChainStore::load()
{
    QString file;
    try {
        file = path();
    } catch (const std::exception& e) {
        // Without a path nobody can tell whether a file exists, so this counts as a failed read
        // and locks.
        m_locked = true;
        log(QStringLiteral("[proxy_chain] load 解密失败,冻结写入防覆盖丢数据: ") + QString::fromUtf8(e.what()));
        co_return ProxyChainData::empty();
    }
    if (!QFile::exists(file)) {
        // No file means nothing to lose; this also lifts a lock left by an earlier load.
        m_locked = false;
        co_return ProxyChainData::empty();
    }
    QString text;
    // An optional rather than a plain string, so that an exception with an empty message still
    // counts as a failure.
    std::optional<QString> readFailure;
    try {
        text = co_await carryFlow(m_owner, EncryptedProfileIo::readAsString(file));
    } catch (const std::exception& e) {
        readFailure = QString::fromUtf8(e.what());
    }
    if (readFailure) {
        m_locked = true;
        log(QStringLiteral("[proxy_chain] load 解密失败,冻结写入防覆盖丢数据: ") + *readFailure);
        co_return ProxyChainData::empty();
    }
    text = text.trimmed();
    if (text.isEmpty()) {
        m_locked = false;
        co_return ProxyChainData::empty();
    }
    try {
        // The lock is lifted only after decode has returned; a throw skips that line and ends in
        // the catch below, which locks.
        ProxyChainData data = decode(text);
        m_locked = false;
        co_return data;
    } catch (const std::exception& e) {
        m_locked = true;
        log(QStringLiteral("[proxy_chain] load 解析失败,冻结写入: ") + decodeFailure(e));
        co_return ProxyChainData::empty();
    }
}

QCoro::Task<> ProxyChainStore::save(const ProxyChainData& data)
{
    // The argument pair tells writeText what happened: text alone is written, a failure alone is
    // reported, and neither means locked. Serialising can throw, for instance on a string that is
    // not valid UTF-8.
    if (m_locked)
        return writeText(std::nullopt, {});
    // The text is made before anything waits: the record need not live on.
    try {
        return writeText(QString::fromStdString(data.toJson().dump()), {});
    } catch (const std::exception& e) {
        return writeText(std::nullopt, QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> ProxyChainStore::writeText(std::optional<QString> text, QString failure)
{
    // A refused save ends normally, without an exception; a caller can tell it from a written one
    // only through locked().
    if (!text && failure.isEmpty()) {
        log(QStringLiteral("[proxy_chain] 旧密文未解开,拒绝 save 覆盖(防丢数据)"));
        co_return;
    }
    if (text) {
        QString file;
        try {
            file = path();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (failure.isEmpty()) {
            try {
                co_await carryFlow(m_owner, EncryptedProfileIo::writeAsString(file, *text));
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
        }
    }
    // Failures from serialising, finding the path and writing all meet here, so each is logged
    // once and then thrown as a runtime_error.
    if (!failure.isEmpty()) {
        log(QStringLiteral("[proxy_chain] save 失败: ") + failure);
        throw std::runtime_error(failure.toStdString());
    }
}

QCoro::Task<> ProxyChainStore::discardCorrupted()
{
    try {
        QFile::remove(path());
    } catch (const std::exception&) { }
    m_locked = false;
    co_return;
}

} // namespace kestivo
