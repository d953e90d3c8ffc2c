/*
 * Writes a plain-text diagnostic report about a failed start: the error, the build values, the
 * configuration state, the panel addresses and the outcome of one direct request. write() collects
 * the lines in memory, lets probeLines() describe the answer to the request, and hands the
 * finished text to replaceFile() in a single step. Free text and addresses pass through the
 * masking helpers before they join the report, and the key appears only as a length. A new line
 * that may carry an address has to take the same way.
 */
#include "account/panel/diagnostic_file.h"

#include "account/config/board_config.h"
#include "common/build_values.h"
#include "common/log/file_logger.h"
#include "common/log/log_sanitizer.h"
#include "common/strict_codec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cstdio>

namespace kestivo::account {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("initialization_provider"));
    return instance;
}

QString maskAddress(const QString& text)
{
    // A "://" decides between the two maskers, so a bare host such as "panel.example" goes to
    // maskDomain().
    return text.contains(QLatin1StringView("://")) ? maskUrl(text) : maskDomain(text);
}

/// The text with every host name and IPv4 address standing on its own
/// masked: network errors name the host they failed on, and the short
/// host-list document names its panels without a scheme.
QString maskBareHostsIn(const QString& text)
{
    static const QRegularExpression host(
        QStringLiteral("\\b(?:(?:[A-Za-z0-9-]+\\.)+[A-Za-z][A-Za-z0-9-]*|\\d{1,3}(?:\\.\\d{1,3}){3})\\b"));
    QString out;
    qsizetype from = 0;
    for (auto it = host.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        out += text.mid(from, match.capturedStart() - from) + maskDomain(match.captured());
        from = match.capturedEnd();
    }
    return out + text.mid(from);
}

/// The text with every web address and host name in it masked.
QString maskAddressesIn(QString text)
{
    // The match ends at whitespace, quotes, a comma or "]", so addresses in a printed list are
    // found one by one instead of as a single long match.
    static const QRegularExpression address(QStringLiteral("https?://[^\\s\"',\\]]+"));
    QString out;
    qsizetype from = 0;
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        // Only the text between two addresses is searched for bare hosts; the output of maskUrl()
        // is not, so it is not masked a second time.
        out += maskBareHostsIn(text.mid(from, match.capturedStart() - from)) + maskUrl(match.captured());
        from = match.capturedEnd();
    }
    // Handles the rest after the last address, or the whole text when none was found, as the start
    // position is then still 0.
    return out + maskBareHostsIn(text.mid(from));
}

QString maskedSetting(const QString& name)
{
    const QString value = BuildValues::instance().value(name).trimmed();
    return value.isEmpty() ? QStringLiteral("(空)") : maskAddress(value);
}

/// The "domains" value with every address masked.
QString maskedDomains(const Json& document)
{
    const auto it = document.find("domains");
    // Each unexpected shape gets its own placeholder: a missing key gives "null", and a value that
    // is neither text nor a list is named as such, so its content never reaches the report.
    if (it == document.end())
        return QStringLiteral("null");
    if (it->is_string())
        return maskAddress(QString::fromStdString(it->get<std::string>()));
    if (!it->is_array())
        return QStringLiteral("(非列表)");
    QStringList items;
    for (const Json& item : *it)
        items << (item.is_string() ? maskAddress(QString::fromStdString(item.get<std::string>()))
                                   : QStringLiteral("(非文本)"));
    return u'[' + items.join(QStringLiteral(", ")) + u']';
}

QString configState()
{
    try {
        // Reading the state may throw, and the report should still be written then, so a fallback
        // name is used.
        return enumNames<ConfigAccessorState>().at(int(BoardConfig::state()));
    } catch (const std::exception&) {
        return QStringLiteral("uninitialized");
    }
}

QString configLastError()
{
    try {
        return BoardConfig::lastError().value_or(QStringLiteral("(无)"));
    } catch (const std::exception&) {
        return QStringLiteral("(无)");
    }
}

/// Written next to the target and renamed over it: the file never shows
/// half-written, and it is created owner-only.
void replaceFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The temporary file sits in the target's own directory, so the rename stays within one file
    // system. Automatic removal stays on until the rename has succeeded, so a throw on the way
    // leaves no stray file behind.
    QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));
    temp.setAutoRemove(true);
    if (!temp.open())
        throw std::runtime_error(temp.errorString().toStdString());
    // A short write or a failed flush stops here, before the rename, so the existing target is not
    // replaced with incomplete content.
    if (temp.write(bytes) != bytes.size() || !temp.flush())
        throw std::runtime_error(temp.errorString().toStdString());
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        throw std::runtime_error("rename failed");
    temp.setAutoRemove(false);
}

} // namespace

QString DiagnosticFile::path()
{
    // The directory callback takes precedence when it is set; otherwise the platform's application
    // data location is used.
    const QString dir = directory ? directory() : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(dir).filePath(QString::fromLatin1(kFileName));
}

QStringList DiagnosticFile::probeLines(const DirectGetResult& answer, const QString& key)
{
    QStringList lines;
    // An answer whose body timed out, broke off or outgrew the bound after
    // its head is a failed request too.
    if (!answer.status || answer.failure != DirectGetFailure::none) {
        lines << QStringLiteral("  请求失败: ") + maskAddressesIn(answer.error);
        return lines;
    }
    const QString body = QString::fromUtf8(answer.body);
    lines << QStringLiteral("  HTTP 状态码: %1").arg(*answer.status);
    lines << QStringLiteral("  响应长度: %1 字符").arg(body.size());
    // The head of an enciphered body is opaque; a plain one can hold
    // addresses, so it is masked like every other address in the file.
    lines << QStringLiteral("  前50字符: ") + maskAddressesIn(body.left(50));
    // Only a 200 answer with a body is examined further; a 404, for example, is reported with its
    // status, length and first characters.
    if (*answer.status != 200 || body.isEmpty())
        return lines;
    const QString trimmed = body.trimmed();
    try {
        // The parsed value is dropped, as only success matters here. A parse error falls through
        // to the attempt at decoding below.
        strictJsonParse(trimmed.toStdString());
        lines << QStringLiteral("  内容类型: 明文JSON");
        return lines;
    } catch (const Json::exception&) { }
    lines << QStringLiteral("  内容类型: XOR+Base64 加密");
    try {
        const auto bytes = strictBase64Decode(trimmed);
        if (!bytes)
            throw std::invalid_argument("FormatException: 不是有效的 base64");
        const QByteArray keyBytes = key.toUtf8();
        // This check must come before the loop, where an empty key would make the remainder a
        // division by zero.
        if (keyBytes.isEmpty())
            throw std::invalid_argument("FormatException: 未注入 XOR_KEY");
        QByteArray plain = *bytes;
        // The key repeats over the data: with a key of 3 bytes, byte 4 is combined with key byte 4
        // % 3 = 1.
        for (qsizetype i = 0; i < plain.size(); ++i)
            plain[i] = char(plain.at(i) ^ keyBytes.at(i % keyBytes.size()));
        const auto text = strictUtf8Decode(plain);
        if (!text)
            throw std::invalid_argument("FormatException: 解密结果不是有效的 UTF-8");
        const Json document = strictJsonParse(text->toStdString());
        if (!document.is_object())
            throw std::invalid_argument("FormatException: 解密结果不是 JSON 对象");
        lines << QStringLiteral("  解密: 成功");
        lines << QStringLiteral("  domains: ") + maskedDomains(document);
    } catch (const std::exception& e) {
        // Every failed step above throws, so the lines added before it are kept and this one
        // states which step failed.
        lines << QStringLiteral("  解密: 失败 — ") + maskAddressesIn(QString::fromUtf8(e.what()));
    }
    return lines;
}

// The error text is taken by value, so the coroutine owns its copy and does not depend on the
// caller's string.
QCoro::Task<> DiagnosticFile::write(QString error)
{
    try {
        const QString key = BuildValues::instance().value(QStringLiteral("XOR_KEY"));
        QStringList lines;
        lines << QStringLiteral("=== XBoard 诊断日志 ===");
        lines << QStringLiteral("时间: ") + QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        lines << QStringLiteral("错误: ") + maskAddressesIn(error);
        lines << QString();
        lines << QStringLiteral("[编译期配置]");
        lines << QStringLiteral("  OSS_URL_1: ") + maskedSetting(QStringLiteral("OSS_URL_1"));
        lines << QStringLiteral("  OSS_URL_2: ") + maskedSetting(QStringLiteral("OSS_URL_2"));
        lines << QStringLiteral("  XOR_KEY: 已注入(%1字符)").arg(key.size());
        lines << QStringLiteral("  PANEL_TYPE: ") + BuildValues::instance().value(QStringLiteral("PANEL_TYPE"));
        lines << QString();
        lines << QStringLiteral("[BoardConfig]");
        lines << QStringLiteral("  state: ") + configState();
        lines << QStringLiteral("  lastError: ") + maskAddressesIn(configLastError());
        lines << QString();
        QStringList panels;
        try {
            panels = BoardConfig::allPanelUrls();
        } catch (const std::exception&) {
            // A configuration that cannot be read is reported as zero panels instead of ending the
            // report.
            panels.clear();
        }
        lines << QStringLiteral("[面板URL] 数量: %1").arg(panels.size());
        for (const QString& url : panels)
            lines << QStringLiteral("  - ") + maskUrl(url);
        lines << QString();
        lines << QStringLiteral("[网络诊断] 尝试直连 OSS...");
        const QString first = BuildValues::instance().value(QStringLiteral("OSS_URL_1")).trimmed();
        if (first.isEmpty()) {
            lines << QStringLiteral("  请求失败: OSS_URL_1 未配置");
        } else {
            // Both time limits are 5000 ms and the size bound is 1024 * 1024 = 1048576, so a slow
            // or huge answer cannot hold up the report for long.
            const DirectGetLimits limits { std::chrono::milliseconds(5000), std::chrono::milliseconds(5000),
                                           1024 * 1024 };
            const DirectGetResult answer = co_await directGet(first, limits, false);
            lines << probeLines(answer, key);
        }
        lines << QString();
        lines << QStringLiteral("=== 诊断结束 ===");
        const QString target = path();
        // Nothing touches the disk before this point, so an exception earlier on leaves a previous
        // report as it was and ends in the warning below.
        replaceFile(target, (lines.join(u'\n') + u'\n').toUtf8());
        logger().info(QStringLiteral("[Initialization] 诊断文件已写入: ") + target);
    } catch (const std::exception& e) {
        logger().warning(QStringLiteral("[Initialization] 写诊断文件失败: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace kestivo::account
