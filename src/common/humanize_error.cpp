/*
 * Turns exceptions and error texts into wording fit for the user. The humanizeError overloads
 * narrow an exception_ptr to an exception and then to its text, stopping early when the failure
 * states its own kind. The text is then unwrapped, matched against infrastructure markers, tested
 * for raw exception syntax and, outside a Chinese interface, matched against the application's own
 * Chinese phrases. A separate path, rawErrorLine, keeps the technical message but removes hosts,
 * ports and masked tokens. Nearly all of it is case-sensitive substring matching, so the order of
 * the tests decides the result.
 */
#include "common/humanize_error.h"

#include "common/failure_kind.h"
#include "common/failure_markers.h"
#include "common/localized_text_source.h"
#include "common/log/log_sanitizer.h"
#include "common/text_keys.h"

#include <QRegularExpression>

#include <array>
#include <cerrno>
#include <initializer_list>

namespace kestivo {

namespace m = failure_markers;

namespace {

using Re = QRegularExpression;

QString t(TextKey key)
{
    return localizedText(key);
}

// Both overloads return false for an empty list. An empty needle would match any text, so the
// marker lists must not contain one.
bool containsAny(const QString& text, std::initializer_list<QString> needles)
{
    for (const QString& needle : needles)
        if (text.contains(needle))
            return true;
    return false;
}

bool containsAny(const QString& text, const QStringList& needles)
{
    for (const QString& needle : needles)
        if (text.contains(needle))
            return true;
    return false;
}

// Timeout and format markers are left out here; callers that count those as well test them
// separately.
bool containsInfraMarker(const QString& text)
{
    return containsAny(text, m::kSocketErrors) || containsAny(text, m::kHandshakeErrors)
        || containsAny(text, m::kTlsErrors) || containsAny(text, m::kHttpErrors) || m::isHostNotFound(text);
}

bool isTlsFailure(const QString& text)
{
    return containsAny(text, m::kHandshakeErrors) || containsAny(text, m::kTlsErrors)
        || text.contains(QStringLiteral("CERTIFICATE"));
}

// Asks only for "errno" followed by "=", with no number needed. The "(errno 111)" form that
// rawErrorLine writes has no "=" and so does not match.
const Re& errnoAssign()
{
    static const Re re(QStringLiteral("errno\\s*="));
    return re;
}

// The phrases are read back with fromUtf8, so the literals must be compiled as UTF-8.
struct PhraseRow {
    std::initializer_list<const char*> phrases;
    TextKey key;
};

// Rows are tried from the top and the first phrase contained in the text wins. A text with both
// "下载配置失败" and "网络连接失败" gets the subscription message, because that row stands above the
// connection row. Put narrower causes above general ones, and change the array size along with the
// rows.
const std::array<PhraseRow, 13>& phraseTable()
{
    static const std::array<PhraseRow, 13> rows { {
        { { "支付已取消" }, msg::xboardPaymentCancelled },
        { { "任务已取消" }, msg::impCanceled },
        { { "支付未成功", "支付失败: 未获取到", "支付失败: 余额支付未成功" }, msg::errPaymentNotCompleted },
        { { "可提现金额不足" }, msg::errWithdrawInsufficient },
        { { "没有可用的邀请码" }, msg::errNoInviteCode },
        { { "登录令牌无效或已过期", "登录令牌为空" }, msg::xboardLoginExpired },
        { { "面板未返回网页版登录链接", "获取网页版登录链接失败" }, msg::mineWebQuickLoginFailed },
        { { "订阅返回的配置无有效节点", "解密后的配置内容为空", "未发现任何订阅 URL" }, msg::errSubscriptionNoNodes },
        { { "所有订阅源均不可达", "加密订阅获取失败", "加密订阅处理失败", "下载配置失败", "配置文件格式错误",
            "所有token获取方式都失败", "无法从URL中提取token" },
          msg::errSubscriptionUnavailable },
        { { "下载超时", "读取订阅内容超时" }, msg::errConnTimeout },
        { { "网络连接失败", "无法连接服务器" }, msg::errConnFailed },
        { { "HTTP请求失败", "服务器返回了非 JSON 内容", "服务器响应格式异常", "服务器返回异常" },
          msg::errServerBadReply },
        { { "提现申请失败", "划转失败", "下载失败", "添加配置失败", "清理旧配置失败", "applyProfile 失败" },
          msg::operationFailed },
    } };
    return rows;
}

QString humanizeOrThrow(const QString& error)
{
    QString s = error;
    // The prefix has 11 characters. It must go first, because unwrapBoardException matches only at
    // the start of the text.
    if (s.startsWith(QStringLiteral("Exception: ")))
        s = s.mid(11);
    // Unwrapping comes before the suffix removal: the wrapper's closing bracket would otherwise
    // follow the error code, and the suffix pattern is anchored at the end.
    const QString text = stripErrorCodeSuffix(unwrapBoardException(s));
    if (auto infra = translateInfraError(text))
        return *infra;
    if (looksLikeRawException(text)) {
        // When no class fits, classifyRawError returns the text itself or its first 60 characters
        // plus an ellipsis. Dropping the ellipsis and comparing with the start of the text detects
        // that excerpt, so raw exception text is replaced by a generic message. Changing the
        // ellipsis in cut would break this test.
        const QString c = classifyRawError(text);
        const QString p = c.endsWith(QChar(0x2026)) ? c.chopped(1) : c;
        if (!text.startsWith(p) && !looksLikeRawException(c))
            return c;
        return containsInfraMarker(text) ? t(msg::errConnFailed) : t(msg::operationFailed);
    }
    // In a Chinese interface the application's own phrases are already readable and stay as they
    // are.
    if (!uiIsChinese()) {
        if (auto own = translateOwnPhrase(text))
            return *own;
    }
    // Text containing Chinese characters, kana or Cyrillic letters is taken as a written message
    // and kept at any length. Other text is kept up to 80 characters; longer text goes to
    // classifyRawError, which may shorten it.
    static const Re scripts(QStringLiteral("[\\x{4E00}-\\x{9FFF}\\x{3040}-\\x{30FF}\\x{0410}-\\x{044F}]"));
    if (scripts.match(text).hasMatch() || text.size() <= 80)
        return text;
    return classifyRawError(text);
}

// The limit does not count the ellipsis, so a shortened result is limit + 1 units long.
QString cut(const QString& text, qsizetype limit)
{
    return text.size() <= limit ? text : text.left(limit) + QChar(0x2026);
}

} // namespace

QString socketErrKindText(SocketErrKind kind)
{
    switch (kind) {
    case SocketErrKind::refused:
        return QStringLiteral("SocketErrKind.refused");
    case SocketErrKind::timeout:
        return QStringLiteral("SocketErrKind.timeout");
    case SocketErrKind::reset:
        return QStringLiteral("SocketErrKind.reset");
    case SocketErrKind::unreachable:
        return QStringLiteral("SocketErrKind.unreachable");
    case SocketErrKind::dns:
        return QStringLiteral("SocketErrKind.dns");
    }
    return {};
}

// A null pointer and an exception not derived from std::exception both end in "Unknown error".
QString errorText(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        // Not a std::exception: it carries no text, so the generic one below stands.
    }
    return QStringLiteral("Unknown error");
}

QString humanizeError(const QString& error)
{
    try {
        return humanizeOrThrow(error);
    } catch (...) {
        // The fallback looks up no localized text, so a failure in that lookup cannot occur again
        // here.
        const QString stripped = stripErrorCodeSuffix(error);
        return looksLikeRawException(stripped) ? QStringLiteral("Network error") : stripped;
    }
}

std::optional<QString> failureKindText(const std::exception& error)
{
    // The cast looks at the thrown object's real type, so callers must pass the exception by
    // reference; a copy made as std::exception would lose its kind.
    const auto* kinded = dynamic_cast<const KindedFailure*>(&error);
    const std::optional<FailureKind> kind = kinded ? kinded->failureKind() : std::nullopt;
    if (!kind)
        return std::nullopt;
    switch (*kind) {
    case FailureKind::connectTimeout:
        return t(msg::errConnTimeout);
    case FailureKind::sendTimeout:
        return t(msg::errSendTimeout);
    case FailureKind::receiveTimeout:
        return t(msg::errRecvTimeout);
    case FailureKind::connectionRefused:
        return t(msg::errConnRefused);
    case FailureKind::connectionReset:
        return t(msg::errConnReset);
    case FailureKind::hostNotFound:
        return t(msg::errDnsResolve);
    case FailureKind::connectionFailed:
        return t(msg::errConnFailed);
    case FailureKind::tlsFailure:
        return t(msg::errSslHandshake);
    }
    // Reached only by a value outside the listed kinds; the caller then falls back to the text.
    return std::nullopt;
}

QString humanizeError(const std::exception& error)
{
    // A failure that knows its kind is worded by it: its text may be in any
    // language, or carry none of the phrases recognised below.
    if (auto byKind = failureKindText(error))
        return *byKind;
    return humanizeError(QString::fromUtf8(error.what()));
}

// The caught exception goes to the std::exception overload by reference, which keeps its failure
// kind readable. Only a null pointer or a foreign type reaches the last line.
QString humanizeError(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return humanizeError(e);
    } catch (...) {
        // Not a std::exception: nothing to tell it by but the generic text below.
    }
    return humanizeError(errorText(error));
}

// Text that does not look raw is returned unchanged, so the application's own Chinese phrases are
// not translated on this path.
QString safeUserText(const QString& text)
{
    return looksLikeRawException(text) ? humanizeError(text) : text;
}

bool looksLikeRawException(const QString& text)
{
    if (containsInfraMarker(text) || containsAny(text, m::kTimeoutErrors) || containsAny(text, m::kFormatErrors)
        || text.contains(QStringLiteral("OS Error")) || errnoAssign().match(text).hasMatch())
        return true;
    // At least one character must precede the ending: "FormatException" matches, while a bare
    // "Exception" or a lower-case "error" does not.
    static const Re typeName(QStringLiteral("\\b[A-Za-z_]\\w*(Exception|Error)\\b"));
    if (typeName.match(text).hasMatch())
        return true;
    return containsAny(text,
                       { QStringLiteral("Bad state:"), QStringLiteral("Invalid argument"),
                         QStringLiteral("is not a subtype of"), QStringLiteral("Null check operator"),
                         QStringLiteral("Unsupported operation:"), QStringLiteral("was called on null"),
                         QStringLiteral("NoSuchMethod"), QStringLiteral("Instance of '"),
                         QStringLiteral("Concurrent modification") });
}

// Narrower than looksLikeRawException: format errors and exception type names alone do not count,
// since they say nothing about the network.
bool looksLikeNetworkFailure(const QString& text)
{
    return containsInfraMarker(text) || containsAny(text, m::kTimeoutErrors)
        || text.contains(QStringLiteral("OS Error")) || errnoAssign().match(text).hasMatch()
        || containsAny(text,
                       { QStringLiteral("Connection reset"), QStringLiteral("Connection refused"),
                         QStringLiteral("Connection closed"), QStringLiteral("Failed host lookup") });
}

std::optional<int> errnoOf(const QString& text)
{
    static const Re re(QStringLiteral("errno\\s*=\\s*(\\d+)"));
    const auto match = re.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // A number too large for int fails the conversion and counts as no error number.
    bool ok = false;
    const int value = match.captured(1).toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<SocketErrKind> socketErrnoKind(std::optional<int> error)
{
    if (!error)
        return std::nullopt;
    // The error numbers of this platform (Linux), as our errors print them
    // ("errno=111"). A failed name lookup has no error number here; it is
    // recognised by its text.
    switch (*error) {
    case ECONNREFUSED:
        return SocketErrKind::refused;
    case ETIMEDOUT:
        return SocketErrKind::timeout;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
        return SocketErrKind::reset;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
        return SocketErrKind::unreachable;
    default:
        return std::nullopt;
    }
}

// Returns the first match, so tests that name a cause stand before those that only report a
// failure. None means that the text carries no known infrastructure sign, and the caller goes on
// with its other tests.
std::optional<QString> translateInfraError(const QString& text)
{
    // The number is the most exact sign, so it is read first: "errno = 111" is ECONNREFUSED on
    // Linux and gives the refused message whatever the words say. An unmapped number falls through
    // to the text tests.
    if (const auto kind = socketErrnoKind(errnoOf(text))) {
        switch (*kind) {
        case SocketErrKind::refused:
            return t(msg::errConnRefused);
        case SocketErrKind::timeout:
            return t(msg::errConnTimeout);
        case SocketErrKind::reset:
            return t(msg::errConnReset);
        case SocketErrKind::unreachable:
            return t(msg::errConnFailed);
        case SocketErrKind::dns:
            return t(msg::errDnsResolve);
        }
    }
    if (containsAny(text,
                    { QStringLiteral("connection took longer"), QStringLiteral("connectionTimeout"),
                      QStringLiteral("connectTimeout") }))
        return t(msg::errConnTimeout);
    if (text.contains(QStringLiteral("sendTimeout")))
        return t(msg::errSendTimeout);
    if (text.contains(QStringLiteral("receiveTimeout")))
        return t(msg::errRecvTimeout);
    if (text.contains(QStringLiteral("Connection refused")))
        return t(msg::errConnRefused);
    if (text.contains(QStringLiteral("Connection reset")))
        return t(msg::errConnReset);
    if (text.contains(QStringLiteral("Failed host lookup")) || m::isHostNotFound(text))
        return t(msg::errDnsResolve);
    if (isTlsFailure(text))
        return t(msg::errSslHandshake);
    if (text.toLower().contains(QStringLiteral("connection timed out")) || containsAny(text, m::kTimeoutErrors))
        return t(msg::errConnTimeout);
    if (containsAny(text, m::kClosedErrors))
        return t(msg::errConnReset);
    // A socket marker tells only that the connection failed, so the tests for refusal, reset,
    // lookup, TLS and timeout come before it.
    if (containsAny(text, m::kSocketErrors))
        return t(msg::errConnFailed);
    if (containsAny(text, m::kHttpErrors))
        return t(msg::errBadResponse);
    if (text.contains(QStringLiteral("[connection timeout]")))
        return t(msg::errConnTimeout);
    if (text.contains(QStringLiteral("[send timeout]")))
        return t(msg::errSendTimeout);
    if (text.contains(QStringLiteral("[receive timeout]")))
        return t(msg::errRecvTimeout);
    if (text.contains(m::kConnectionErrorKind))
        return t(msg::errConnFailed);
    // The bare word must follow the bracketed forms: "[send timeout]" contains it too and would
    // lose its specific message.
    if (text.contains(QStringLiteral("timeout")))
        return t(msg::errTimeout);
    if (containsAny(text, { QStringLiteral("SdkNotReadyException"), QStringLiteral("SDK 初始化未完成") }))
        return t(msg::errConnFailed);
    if (text.contains(QStringLiteral("响应数据为空")))
        return t(msg::errBadResponse);
    if (text.contains(QStringLiteral("响应数据格式异常")))
        return t(msg::errRespParseFailed);
    return std::nullopt;
}

// Sorts into broader classes than translateInfraError. With no match the result is an excerpt of
// the input, not a translation, and humanizeOrThrow relies on recognising it by its beginning.
QString classifyRawError(const QString& text)
{
    if (containsAny(text, m::kSocketErrors) || text.contains(QStringLiteral("Failed host lookup"))
        || m::isHostNotFound(text))
        return t(msg::errClassNetDown);
    if (isTlsFailure(text))
        return t(msg::errClassSsl);
    if (containsAny(text, m::kTimeoutErrors) || text.contains(QStringLiteral("timeout")))
        return t(msg::errClassTimeout);
    if (text.contains(QStringLiteral("type '")) && text.contains(QStringLiteral("subtype")))
        return t(msg::errClassBadData);
    if (containsAny(text, m::kFormatErrors))
        return t(msg::errClassParse);
    return cut(text, 60);
}

// Accepts ASCII and full-width brackets and colons, but only at the end: "登录失败（错误码: 401）" becomes
// "登录失败", while a code in mid-sentence stays.
QString stripErrorCodeSuffix(const QString& text)
{
    static const Re re(QStringLiteral("\\s*[（(]错误码[:：]\\s*\\d+[)）]\\s*$"));
    QString out = text;
    return out.remove(re);
}

// Takes the message out of the wrapper: "BoardXException(500: 余额不足)" gives "余额不足". Text without
// that head comes back unchanged.
QString unwrapBoardException(const QString& text)
{
    static const Re head(QStringLiteral("^Board\\w*Exception\\([^:()]*:\\s*"));
    const auto match = head.match(text);
    if (!match.hasMatch())
        return text;
    QString rest = text.mid(match.capturedEnd());
    // Only the first line of the message is kept.
    const auto lineBreak = rest.indexOf(QLatin1Char('\n'));
    if (lineBreak >= 0)
        rest.truncate(lineBreak);
    rest = rest.trimmed();
    // One bracket is removed, the wrapper's own, so "a (b))" keeps its inner pair as "a (b)".
    if (rest.endsWith(QLatin1Char(')')))
        rest = rest.chopped(1).trimmed();
    // An empty message would show the user nothing, so the wrapped text is returned instead.
    return rest.isEmpty() ? text : rest;
}

std::optional<QString> translateOwnPhrase(const QString& text)
{
    for (const PhraseRow& row : phraseTable())
        for (const char* phrase : row.phrases)
            if (text.contains(QString::fromUtf8(phrase)))
                return t(row.key);
    // Catches phrases missing from the table by their shape: 2 to 14 Chinese characters, Latin
    // letters or spaces, then "失败" or "时发生错误", then a colon or the end.
    static const Re failed(
        QStringLiteral("^(V2Board\\s*)?[\\x{4E00}-\\x{9FFF}A-Za-z ]{2,14}(失败|时发生错误)([:：]\\s*|$)"));
    const auto match = failed.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // A readable detail is kept after the translated message, so "获取订单失败: abc" keeps "abc"; a
    // detail that looks like a raw exception is dropped.
    const QString detail = text.mid(match.capturedEnd()).trimmed();
    if (!detail.isEmpty() && !looksLikeRawException(detail))
        return t(msg::operationFailed) + QStringLiteral(": ") + detail;
    return t(msg::operationFailed);
}

// An empty locale counts as Chinese.
bool uiIsChinese()
{
    const QString locale = localizedLocale();
    return locale.isEmpty() || locale.toLower().startsWith(QStringLiteral("zh"));
}

std::optional<QString> rawErrorLine(const std::exception& error)
{
    return rawErrorLine(std::optional(QString::fromUtf8(error.what())));
}

std::optional<QString> rawErrorLine(const std::optional<QString>& error)
{
    if (!error)
        return std::nullopt;
    // Scrubbing runs before any pattern, so both branches below work on the scrubbed text.
    const QString s = scrubForUser(*error);
    QString line;
    // When the system's own message is present it replaces the whole line: "(OS Error: Connection
    // refused, errno = 111), port = 443" becomes "Connection refused (errno 111)".
    static const Re osError(QStringLiteral("\\(OS Error:\\s*(.*?),\\s*errno\\s*=\\s*(\\d+)\\)"));
    const auto match = osError.match(s);
    if (match.hasMatch()) {
        QString message = match.captured(1).trimmed();
        while (message.endsWith(QStringLiteral("。")) || message.endsWith(QLatin1Char('.')))
            message.chop(1);
        line = message + QStringLiteral(" (errno ") + match.captured(2) + QLatin1Char(')');
    } else {
        // Each pattern also takes the comma and blanks in front of the pair, so that removing it
        // leaves no stray separator.
        static const Re keyValue(QStringLiteral(",?\\s*\\b(address|host|uri|url)\\s*[:=]\\s*\\S+"),
                                 Re::CaseInsensitiveOption);
        static const Re port(QStringLiteral(",?\\s*\\bport\\s*[:=]\\s*\\d+"), Re::CaseInsensitiveOption);
        static const Re lookup(QStringLiteral("(Failed host lookup):?\\s*['\"][^'\"]*['\"]"));
        line = s;
        line.remove(keyValue);
        line.remove(port);
        line.replace(lookup, QStringLiteral("Failed host lookup"));
    }
    static const Re spaces(QStringLiteral("\\s+"));
    static const Re trailing(QStringLiteral("[\\s:,]+$"));
    // Removals can leave double blanks and a dangling colon or comma; these are tidied before the
    // empty test, so a line made only of addresses yields none.
    line = stripHostLike(line).replace(spaces, QStringLiteral(" ")).remove(trailing).trimmed();
    if (line.isEmpty())
        return std::nullopt;
    // Cutting comes last, so a host name is matched whole and not split at the limit.
    return cut(line, 160);
}

QString stripHostLike(const QString& text)
{
    // Whole URLs go first, since the host-name pattern would take only the part after "://" and
    // leave the scheme behind. The others remove bracketed placeholders, bracketed IPv6 and dotted
    // IPv4 addresses, each with an optional port.
    static const std::array<Re, 4> leading {
        Re(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://\\S+")),
        Re(QStringLiteral("\\[(?:ip|ipv6|redacted)\\](?::\\d+)?")),
        Re(QStringLiteral("\\[[0-9A-Fa-f:]{3,}\\](?::\\d+)?")),
        Re(QStringLiteral("\\b\\d{1,3}(?:\\.\\d{1,3}){3}(?::\\d+)?\\b")),
    };
    static const Re hostName(
        QStringLiteral("[\\p{L}\\p{N}_-]+(?:\\.[\\p{L}\\p{N}_-]+)*\\.(\\p{L}{2,})(?::\\d+)?(?:/\\S*)?"));
    // Tells code from hosts by the last label: "list.removeLast" has a capital after lower-case
    // letters and is kept, while "foo.bar:80" is removed.
    static const Re memberAccess(QStringLiteral("^[a-z]+[A-Z]"));
    // A letter is required before the colon and at least two digits after it, so "db1:5432" goes
    // but a time such as "12:30" stays.
    static const Re namePort(QStringLiteral("(?<![\\w.-])(?=[A-Za-z0-9_-]*[A-Za-z])[A-Za-z0-9_-]+:\\d{2,5}(?!\\d)"));
    static const Re maskedToken(QStringLiteral("\\b[A-Za-z0-9]{2,}\\*{2,}[A-Za-z0-9]*"));

    QString out = text;
    for (const Re& re : leading)
        out.remove(re);

    // Rebuilds the text from the gaps between matches, putting back the matches that look like
    // member access.
    QString kept;
    qsizetype from = 0;
    auto it = hostName.globalMatch(out);
    while (it.hasNext()) {
        const auto match = it.next();
        kept += out.mid(from, match.capturedStart() - from);
        if (memberAccess.match(match.captured(1)).hasMatch())
            kept += match.captured(0);
        from = match.capturedEnd();
    }
    // Adds the rest after the last match, or the whole text when nothing matched.
    kept += out.mid(from);

    kept.remove(namePort);
    kept.remove(maskedToken);
    return kept;
}

} // namespace kestivo
