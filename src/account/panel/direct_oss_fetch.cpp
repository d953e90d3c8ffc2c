/*
 * Fetches panel documents from several object-storage sources in parallel and loads one of them
 * into BoardConfig. run() picks key and sources by the current mode and starts a detached
 * fetchInto for each source; that calls fetchOne, which downloads, decodes, converts and checks
 * the document. The fetches share a tally of failure reasons and a countdown, and each writes to
 * its own slot. When the countdown reaches zero, run() walks the slots in list order, so answer
 * speed does not decide the winner. If no slot is filled, the tally becomes one reported issue.
 */
#include "account/panel/direct_oss_fetch.h"

#include "account/config/board_config.h"
#include "account/config/panel_urls.h"
#include "account/panel/direct_get.h"
#include "account/services/oss_mode_manager.h"
#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "common/build_values.h"
#include "common/log/crash_reporter.h"
#include "common/log/file_logger.h"
#include "common/security/url_obfuscation.h"
#include "common/strict_codec.h"

#include <QUrl>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace kestivo::account {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("initialization_provider"));
    return instance;
}

/// A malformed document: bad JSON, UTF-8 or base64, or the wrong shape.
class FormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

void report(const QString& detail, const CrashTags& tags)
{
    const QString type = QStringLiteral("oss_config_unreachable");
    if (DirectOssFetch::issueSink)
        DirectOssFetch::issueSink(type, detail, tags);
    else
        CrashReporter::instance().reportIssue(type, detail, std::nullopt, tags);
}

// Names a source in the log by its host, which leaves out path and query. Text without a usable
// host is cut to its first 20 characters.
QString labelOf(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.host().isEmpty())
        return parsed.host();
    return url.left(20);
}

// Turns JSON errors into FormatError, so that fetchOne records them as invalid_config and not as a
// failed fetch. Valid JSON that is not an object, such as an array, is rejected too.
Json parseObject(const QString& text)
{
    Json value;
    try {
        value = strictJsonParse(text.toStdString());
    } catch (const Json::exception& e) {
        throw FormatError(std::string("FormatException: ") + e.what());
    }
    if (!value.is_object())
        throw FormatError("FormatException: 配置不是 JSON 对象");
    return value;
}

// Accepts any JSON value, not just objects; decode() relies on this to choose between plain and
// enciphered text.
bool parsesAsJson(const QString& text)
{
    try {
        strictJsonParse(text.toStdString());
        return true;
    } catch (const Json::exception&) {
        return false;
    }
}

// Lists the top-level key names for the log, without their values.
QString keysOf(const Json& object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return u'(' + keys.join(QStringLiteral(", ")) + u')';
}

// One source's result. It stays empty when the source gave nothing usable.
struct Slot {
    std::optional<Json> document;
};

// Runs detached, so it takes everything by value or shared pointer and does not depend on run()'s
// frame. The slot is filled before the countdown drops, which guarantees that run() sees every
// document once allDone completes. An exception escaping fetchOne would skip the decrement and
// leave run() waiting. The counter is a plain int, so the fetches have to resume on one thread.
QCoro::Task<> fetchInto(QString url, QString key, std::shared_ptr<DirectOssFetch::Tally> tally,
                        std::shared_ptr<Slot> slot, std::shared_ptr<int> remaining,
                        std::shared_ptr<Completer<bool>> allDone)
{
    auto document = co_await DirectOssFetch::fetchOne(std::move(url), std::move(key), tally);
    slot->document = std::move(document);
    if (--*remaining == 0)
        allDone->complete(true);
}

} // namespace

// Must choose by the same mode as sources(), since each mode's documents go with its own key.
QString DirectOssFetch::cipherKey()
{
    if (OssModeManager::currentMode == 1)
        return BuildValues::instance().value(QString::fromLatin1(OssModeManager::kModeOneKey));
    return BuildValues::instance().value(QStringLiteral("XOR_KEY"));
}

// Outside mode 1 the list comes from four numbered settings. Blank ones are dropped and the rest
// close up: with only numbers 1 and 3 set, the list has two entries. The order matters because
// run() prefers earlier entries.
QStringList DirectOssFetch::sources()
{
    if (OssModeManager::currentMode == 1)
        return deobfuscateOssUrls();
    QStringList urls;
    for (int i = 1; i <= 4; ++i) {
        const QString url = BuildValues::instance().value(QStringLiteral("OSS_URL_%1").arg(i)).trimmed();
        if (!url.isEmpty())
            urls << url;
    }
    return urls;
}

Json DirectOssFetch::decode(const QString& body, const QString& key)
{
    const QString trimmed = body.trimmed();
    // Plain JSON is tried first and needs no key. Text that is valid JSON and also valid base64,
    // such as 1234, takes this path and fails as a non-object instead of being deciphered.
    if (parsesAsJson(trimmed))
        return parseObject(trimmed);
    // Besides giving a clear message, this keeps the modulo below from dividing by zero.
    if (key.isEmpty())
        throw FormatError("FormatException: Encrypted config requires XOR_KEY");
    const auto bytes = strictBase64Decode(trimmed);
    if (!bytes)
        throw FormatError("FormatException: 不是有效的 base64");
    const QByteArray keyBytes = key.toUtf8();
    QByteArray plain = *bytes;
    // XOR with the key repeated over the data, counted in the key's UTF-8 bytes, not its
    // characters. With a three-byte key, byte 3 uses key byte 0 again. A data byte 0x1A under the
    // key byte 0x61 gives 0x7B, the opening brace of a JSON object.
    for (qsizetype i = 0; i < plain.size(); ++i)
        plain[i] = char(plain.at(i) ^ keyBytes.at(i % keyBytes.size()));
    // A wrong key still yields bytes, so the strict UTF-8 check and the JSON parse after it are
    // what detect a mismatch.
    const auto text = strictUtf8Decode(plain);
    if (!text)
        throw FormatError("FormatException: 解密结果不是有效的 UTF-8");
    return parseObject(*text);
}

// An object without "domains" passes through unchanged. Otherwise the addresses are filed under
// the kind: with panel_type "abc" and two addresses, panelType becomes "abc" and panels holds one
// member "abc" with two entries, each using its address as the description too. Existing panelType
// and panels values are replaced and other members stay. A "domains" value that is not an array
// counts as an empty one.
Json DirectOssFetch::fromHostList(const Json& object)
{
    if (!object.contains("domains"))
        return object;
    const QStringList urls = splitPanelUrls(object.at("domains").is_array() ? object.at("domains") : Json::array());
    QString kind = QStringLiteral("xboard");
    if (object.contains("panel_type") && object.at("panel_type").is_string()) {
        const QString given = QString::fromStdString(object.at("panel_type").get<std::string>());
        if (!given.isEmpty())
            kind = given;
    }
    Json panels = Json::array();
    for (const QString& url : urls)
        panels.push_back(Json { { "url", url.toStdString() }, { "description", url.toStdString() } });
    Json document = object;
    document["panelType"] = kind.toStdString();
    document["panels"] = Json { { kind.toStdString(), panels } };
    return document;
}

// One non-empty array under any kind is enough; the entries themselves are not examined here.
bool DirectOssFetch::hasPanels(const Json& document)
{
    const auto it = document.find("panels");
    if (it == document.end() || !it->is_object())
        return false;
    return std::any_of(it->begin(), it->end(), [](const Json& list) { return list.is_array() && !list.empty(); });
}

// Each way out without a document adds a reason to the tally before returning nothing. The checks
// run from transport through status and body to content, and later ones rely on earlier ones
// having returned.
QCoro::Task<std::optional<Json>> DirectOssFetch::fetchOne(QString url, QString key, std::shared_ptr<Tally> tally)
{
    const QString label = labelOf(url);
    try {
        logger().info(QStringLiteral("[Fallback] 直连: ") + label);
        const DirectGetLimits limits;
        const DirectGetResult answer = co_await directGet(url, limits);
        if (answer.failure == DirectGetFailure::timeout) {
            tally->reasons << QStringLiteral("timeout");
            logger().warning(QStringLiteral("[Fallback] %1 网络请求失败: %2").arg(label, answer.error));
            co_return std::nullopt;
        }
        // A failure that still has a status goes on, so that a source whose head arrived is judged
        // by that status first.
        if (answer.failure != DirectGetFailure::none && !answer.status) {
            tally->reasons << (answer.failure == DirectGetFailure::network   ? QStringLiteral("network_error")
                                   : answer.failure == DirectGetFailure::tls ? QStringLiteral("tls_error")
                                                                             : QStringLiteral("fetch_error"));
            logger().warning(QStringLiteral("[Fallback] %1 网络请求失败: %2").arg(label, answer.error));
            co_return std::nullopt;
        }
        // The status can be dereferenced here: directGet leaves it empty only together with a
        // failure, and that case has returned above.
        if (answer.status != 200) {
            tally->reasons << QStringLiteral("http_%1").arg(*answer.status);
            logger().warning(QStringLiteral("[Fallback] %1 HTTP %2").arg(label).arg(*answer.status));
            co_return std::nullopt;
        }
        // Counts sources that answered 200, even if their body then broke off or grew too large. A
        // timeout during the body has already returned and is not counted.
        ++tally->reached;
        if (answer.failure != DirectGetFailure::none) {
            tally->reasons << (answer.failure == DirectGetFailure::network ? QStringLiteral("network_error")
                                                                           : QStringLiteral("fetch_error"));
            logger().warning(QStringLiteral("[Fallback] %1 网络请求失败: %2").arg(label, answer.error));
            co_return std::nullopt;
        }
        const auto body = strictUtf8Decode(answer.body);
        if (!body)
            throw FormatError("FormatException: 响应不是有效的 UTF-8");
        if (body->trimmed().isEmpty()) {
            tally->reasons << QStringLiteral("empty_response");
            logger().warning(QStringLiteral("[Fallback] %1 空响应").arg(label));
            co_return std::nullopt;
        }
        // Only notes the reason and goes on. decode() then throws for the missing key, so the
        // tally ends up with both missing_xor_key and invalid_config.
        if (key.isEmpty() && !parsesAsJson(body->trimmed()))
            tally->reasons << QStringLiteral("missing_xor_key");
        const Json object = decode(*body, key);
        logger().info(QStringLiteral("[Fallback] %1 解密成功: %2").arg(label, keysOf(object)));
        Json document = fromHostList(object);
        if (!hasPanels(document)) {
            tally->reasons << QStringLiteral("empty_panels");
            logger().warning(QStringLiteral("[Fallback] %1 解密成功但 panels 为空，视为废数据，尝试下一个").arg(label));
            co_return std::nullopt;
        }
        co_return document;
    } catch (const FormatError& e) {
        // FormatError derives from std::exception, so its handler has to stay ahead of the general
        // one; otherwise a bad document would be recorded as fetch_error.
        tally->reasons << QStringLiteral("invalid_config");
        logger().error(QStringLiteral("[Fallback] %1 解密/解析失败（XOR 密钥不匹配或文件内容异常）: %2")
                           .arg(label, QString::fromUtf8(e.what())));
    } catch (const std::exception& e) {
        tally->reasons << QStringLiteral("fetch_error");
        logger().warning(QStringLiteral("[Fallback] %1 网络请求失败: %2").arg(label, QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

QCoro::Task<> DirectOssFetch::run()
{
    try {
        const QString key = cipherKey();
        logger().info(QStringLiteral("[Fallback] XOR_KEY: ")
                      + (key.isEmpty() ? QStringLiteral("⚠️ 未注入(空)")
                                       : QStringLiteral("✅ 已注入(%1字符)").arg(key.size())));
        const QStringList urls = sources();
        if (urls.isEmpty()) {
            logger().warning(QStringLiteral("[Fallback] OSS_URL_1 ~ OSS_URL_4 均未配置"));
            report(QStringLiteral("no_sources"),
                   { { QStringLiteral("oss_sources"), QStringLiteral("0") },
                     { QStringLiteral("oss_xor_key"), QStringLiteral("present") } });
            co_return;
        }
        logger().info(QStringLiteral("[Fallback] OSS URLs: %1 个 (并发竞速)").arg(urls.size()));
        auto tally = std::make_shared<Tally>();
        // Set to the full count before the first fetch starts. Counting up inside the loop could
        // let an early finisher reach zero while others are still to be launched.
        auto remaining = std::make_shared<int>(int(urls.size()));
        auto allDone = Completer<bool>::create();
        std::vector<std::shared_ptr<Slot>> slots;
        for (const QString& url : urls) {
            slots.push_back(std::make_shared<Slot>());
            detachTask(fetchInto(url, key, tally, slots.back(), remaining, allDone));
        }
        // Waits for every source, including slow ones, since a later answer may belong to an
        // earlier place in the list. The wait lasts as long as the slowest source.
        co_await allDone->future();
        // The first source in the list wins, not the first to answer.
        for (size_t i = 0; i < slots.size(); ++i) {
            if (!slots[i]->document)
                continue;
            // If loading throws, the handler below logs it and the run ends, without trying the
            // next slot or reporting an issue.
            co_await BoardConfig::loadParsedConfig(*slots[i]->document);
            logger().info(QStringLiteral("[Fallback] ✅ 注入面板URL: %1（来自 OSS_URL_%2）")
                              .arg(BoardConfig::allPanelUrls().size())
                              .arg(i + 1));
            co_return;
        }
        // The reasons are a set, so three timeouts appear once, and sorting gives the same
        // failures the same text each time. Three sources with two timeouts and one 404 give
        // "sources=3|http_404,timeout".
        QStringList reasons(tally->reasons.begin(), tally->reasons.end());
        reasons.sort();
        const QString joined = reasons.join(u',');
        logger().warning(
            QStringLiteral("[Fallback] 所有 OSS URL 均失败（请检查：1.OSS文件是否已上传 2.XOR密钥是否与加密时一致 "
                           "3.OSS地址是否可访问 4.panels 是否为空）"));
        report(QStringLiteral("sources=%1|%2").arg(urls.size()).arg(joined),
               { { QStringLiteral("oss_sources"), QString::number(urls.size()) },
                 { QStringLiteral("oss_reached"), QString::number(tally->reached) },
                 { QStringLiteral("oss_failures"), joined },
                 { QStringLiteral("oss_xor_key"), QStringLiteral("present") } });
    } catch (const std::exception& e) {
        logger().warning(QStringLiteral("[Fallback] 直连 OSS 出错: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace kestivo::account
