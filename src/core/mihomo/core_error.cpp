/*
 * Turns the text of a failed core start into a fixed class name and, from that, into advice for
 * the user. coreErrClass derives the class, coreErrorEnvelope packs it with the message as JSON,
 * and CoreSetupException::fromEnvelope or coreErrClassOfSetupError reads it back.
 * isProfileRejectedByCore and coreErrHint then work on the class name alone, so a renamed class
 * must be changed in each of them. coreErrHeadline and coreCrashDetail stand apart and shorten log
 * text and crash tags.
 */
#include "core/mihomo/core_error.h"

#include "common/json.h"
#include "common/json_reader.h"
#include "core/mihomo/http_client_error.h"

#include <QLocale>
#include <QRegularExpression>

#include <initializer_list>

namespace kestivo {

namespace {

// The comparison is case-sensitive and the callers pass lowered text, so each needle must be
// written in lower case. Needles are read as UTF-8, which lets Chinese ones match.
bool containsAny(const QString& s, std::initializer_list<const char*> needles)
{
    for (const char* needle : needles) {
        if (s.contains(QString::fromUtf8(needle)))
            return true;
    }
    return false;
}

// Cuts the text at the first indented "Command:" line. The echoed command holds paths and
// arguments, and a word such as "bind" in them would otherwise pick the class.
QString stripCommandEcho(const QString& text)
{
    const qsizetype at = text.toLower().indexOf(QStringLiteral("\n  command:"));
    return at < 0 ? text : text.left(at);
}

// Gives none for text that is not JSON and also for valid JSON of another shape, such as an array
// or a number.
std::optional<Json> decodeObject(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    auto value = readJsonOrNothing(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

bool isErrorEnvelope(const Json& object)
{
    const auto type = object.find("type");
    return type != object.end() && type->is_string() && type->get<std::string>() == "error";
}

// An empty string counts as missing, so callers never get a class without a name.
std::optional<QString> nonEmptyText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get<std::string>().empty())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// The base is built first and reads errClass before the member takes it by move. what() carries
// the class only; the message stays in its own member.
CoreSetupException::CoreSetupException(std::optional<QString> errClass, QString message)
    : std::runtime_error(("CoreSetupException(" + errClass.value_or(QStringLiteral("unknown")) + ")").toStdString())
    , m_errClass(std::move(errClass))
    , m_message(std::move(message))
{ }

QString CoreSetupException::toString() const
{
    return QStringLiteral("CoreSetupException(") + m_errClass.value_or(QStringLiteral("unknown")) + QLatin1Char(')');
}

// Text that is no error envelope becomes the message whole, without a class. An envelope whose
// "message" is missing or not a string keeps the raw text too, so no detail is lost.
CoreSetupException CoreSetupException::fromEnvelope(const QString& text)
{
    const auto object = decodeObject(text);
    if (!object || !isErrorEnvelope(*object))
        return CoreSetupException(std::nullopt, text);
    const auto message = object->find("message");
    return CoreSetupException(
        nonEmptyText(*object, "errClass"),
        message != object->end() && message->is_string() ? QString::fromStdString(message->get<std::string>()) : text);
}

QString coreErrorEnvelope(const QString& message, const QString& errClass)
{
    const Json envelope { { "type", "error" }, { "message", message }, { "errClass", errClass } };
    return QString::fromStdString(envelope.dump());
}

// The first matching test wins, so their order is part of the result: narrow phrases stand before
// broad words. For "dial tcp: lookup host: no such host" the answer is dns_lookup_failed, because
// that test comes before the one for "dial ". Put a new test above any broader one that would also
// match its text.
QString coreErrClass(const std::optional<QString>& input)
{
    static const QRegularExpression testFailed(QStringLiteral("configuration file .* test failed"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QString raw = input.value_or(QString());
    QStringList kept;
    for (const QString& line : stripCommandEcho(raw).split(QLatin1Char('\n'))) {
        // This line only says that the test failed and names the file; words in that path must not
        // decide the class.
        if (!testFailed.match(line).hasMatch())
            kept.append(line);
    }
    const QString s = kept.join(QLatin1Char('\n')).toLower();

    // Empty when no text was given and also when the summary line was all there was.
    if (s.isEmpty())
        return QStringLiteral("no_reason");
    if (s.contains(QLatin1String("native_start_timeout")))
        return QStringLiteral("android_native_start_timeout");
    // Stands before the network tests: a geo download that ends in "i/o timeout" is still a data
    // failure and not dial_failed.
    if (containsAny(s, { "can't download", "can't initial", "can't remove invalid" }))
        return QStringLiteral("geo_data_failed");
    if (s.contains(QLatin1String("outside data dir")))
        return QStringLiteral("helper_data_dir_rejected");
    if (containsAny(s, { "invalid args:", "confine:" }))
        return QStringLiteral("helper_args_rejected");
    // Reads the raw text, not the lowered and shortened copy. Without a class for the system
    // error, the text tests below go on.
    if (const auto osClass = launchOsErrorClass(launchOsErrorOf(raw)))
        return *osClass;
    // Must precede the test for "%1": Windows words this error as "%1 is not a valid Win32
    // application", which would otherwise become core_exec_failed.
    if (containsAny(s, { "不是有效的 win32", "not a valid win32", "errno = 193" }))
        return QStringLiteral("core_exec_bad_format");
    if (containsAny(s, { "permission", "denied", "拒绝访问", "errno = 5" }))
        return QStringLiteral("permission_denied");
    if (containsAny(s, { "processexception", "%1", "no such file", "系统找不到" }))
        return QStringLiteral("core_exec_failed");
    if (s.contains(QLatin1String("unsupport")))
        return QStringLiteral("unsupported_proxy_type");
    if (s.contains(QLatin1String("is defined twice")))
        return QStringLiteral("duplicate_proxy_name");
    // True when the word opens the text or a line, or follows a colon with a quoted name. It ties
    // loose phrases such as "is supported" to a proxy, since other settings are described in the
    // same words.
    const bool namesProxy = s.startsWith(QLatin1String("proxy ")) || s.contains(QLatin1String("\nproxy "))
        || s.contains(QLatin1String(": proxy \""));
    if (namesProxy && containsAny(s, { "not supported", "is not known", "is supported" }))
        return QStringLiteral("unsupported_proxy_type");
    if (containsAny(s, { "there is no proxy or group named", "is not one of" }))
        return QStringLiteral("config_parse_error");
    if (containsAny(s, { "no such host", "lookup" }))
        return QStringLiteral("dns_lookup_failed");
    if (s.contains(QLatin1String("missing interface")))
        return QStringLiteral("tun_missing_interface");
    // A controller message that also says "bind: address already in use" ends here as
    // port_bind_failed; the controller test below gets the remaining listen errors.
    if (containsAny(s, { "address already in use", "bind" }))
        return QStringLiteral("port_bind_failed");
    if (s.contains(QLatin1String("external controller")) && containsAny(s, { "listen error", "controller is off" }))
        return QStringLiteral("controller_listen_failed");
    // Before the timeout test, as a not-ready message may mention a timeout as well.
    if (s.contains(QStringLiteral("未就绪")))
        return QStringLiteral("controller_not_ready");
    if (containsAny(s, { "connection refused", "i/o timeout", "timeout", "dial " }))
        return QStringLiteral("dial_failed");
    if (s.contains(QLatin1String("duplicate name")))
        return QStringLiteral("duplicate_proxy_name");
    if (s.contains(QStringLiteral("内核异常退出")))
        return QStringLiteral("core_exit_silent");
    // The broadest words come last. "invalid args:" for one has already been taken by the helper
    // test above.
    if (containsAny(s, { "parse", "yaml", "unmarshal", "invalid" }))
        return QStringLiteral("config_parse_error");
    return QStringLiteral("other");
}

// Picks the one line that tells most, in order of preference: the first fatal, panic or error
// line, then the first line not marked info, debug or warning, then simply the first. For the
// lines "level=info a", "boom", "level=fatal b" it returns the third; without that one, "boom".
QString coreErrHeadline(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    // Only blank lines were given, so this returns an empty string.
    if (lines.isEmpty())
        return text.trimmed();
    for (const QString& line : lines) {
        const QString lower = line.toLower();
        if (containsAny(lower, { "level=fatal", "level=panic", "level=error" })
            || lower.startsWith(QLatin1String("panic:")) || lower.startsWith(QLatin1String("fatal")))
            return line;
    }
    for (const QString& line : lines) {
        if (!containsAny(line.toLower(), { "level=info", "level=debug", "level=warning" }))
            return line;
    }
    return lines.first();
}

// The Smart App Control state is read for blocked_by_policy alone, as no other hint depends on it.
QString coreErrHintForSystem(const QString& errClass)
{
    const bool chinese = QLocale::system().name().startsWith(QLatin1String("zh"));
    const SmartAppControlState state
        = errClass == QLatin1String("blocked_by_policy") ? readSmartAppControlState() : SmartAppControlState::unknown;
    return coreErrHint(errClass, state, chinese);
}

// Depends on its arguments only, so each text can be had without asking the system. An empty
// result means there is no advice for this class.
QString coreErrHint(const QString& errClass, SmartAppControlState state, bool chinese)
{
    const auto pick = [chinese](const char* zh, const char* en) { return QString::fromUtf8(chinese ? zh : en); };
    if (errClass == QLatin1String("permission_denied"))
        return pick(
            "系统拒绝运行内核程序:内核文件缺少执行权限,或它所在的分区以 noexec 方式挂载。请给内核文件加上执行权限"
            "(chmod +x),或把本应用装到允许运行程序的位置,然后重试。",
            "The system refused to run the core program: the core file lacks execute permission, or the "
            "partition it is on is mounted noexec. Give the core file execute permission (chmod +x), or "
            "install the app where programs may run, then retry. ");
    if (errClass == QLatin1String("core_exec_bad_format"))
        return pick(
            "内核程序无法在这台机器上运行:它是为其他处理器架构构建的,或文件已损坏。请重新安装与本机架构相符的版本。",
            "The core program cannot run on this machine: it was built for another processor architecture, "
            "or the file is damaged. Reinstall the version that matches this machine's architecture. ");
    if (errClass == QLatin1String("blocked_by_policy")) {
        // Only a state known to be on names Smart App Control; off and unknown get the general
        // policy text, which does not send the user to a setting that may not be the cause.
        if (state == SmartAppControlState::on)
            return pick(
                "Windows「智能应用控制」拦截了内核程序。处理:Windows 安全中心 → 应用和浏览器控制 → 智能应用控制设置 → "
                "关闭(注意:关闭后除非重装系统否则无法再开启)。",
                "Windows Smart App Control blocked the core. To fix: Windows Security → App & browser control "
                "→ Smart App Control settings → Off (note: it cannot be turned back on without reinstalling "
                "Windows). ");
        return pick("系统安全策略拦截了内核程序(不是文件损坏)。请在安全软件/系统策略中放行本应用的安装目录。",
                    "A system security policy blocked the core (the file is not corrupt). Allow this app's install "
                    "folder in your security software or system policy. ");
    }
    if (errClass == QLatin1String("core_file_missing"))
        return pick(
            "内核程序文件不见了,通常是被安全软件隔离或删除。请把本应用的安装目录加入安全软件的排除项,然后重新安装。",
            "The core program file is missing — usually quarantined or removed by security software. Add "
            "this app's install folder to its exclusions, then reinstall. ");
    if (errClass == QLatin1String("helper_data_dir_rejected") || errClass == QLatin1String("helper_args_rejected"))
        return pick("TUN 组件拒绝启动内核。可以先在设置里关掉 TUN 模式继续使用;仍有问题请导出日志发给客服。",
                    "The TUN component refused to start the core. Turn TUN mode off in settings to keep using the "
                    "app; if problems persist, export the logs and send them to support. ");
    if (errClass == QLatin1String("android_native_start_timeout"))
        return pick("内核在这台设备上没有响应。请在系统设置里强行停止本应用后重新打开;仍不行请导出日志发给客服。",
                    "The core did not respond on this device. Force-stop the app in system settings and open it "
                    "again; if it keeps failing, export the logs and send them to support. ");
    return {};
}

std::optional<QString> coreErrClassOfSetupError(const QString& errorText)
{
    const auto object = decodeObject(errorText);
    if (!object || !isErrorEnvelope(*object))
        return std::nullopt;
    return nonEmptyText(*object, "errClass");
}

// A CoreSetupException answers with its own class, even when that is none. Any other exception is
// turned into text, which may itself be an envelope. Rethrowing is how the type behind an
// exception_ptr is found; a null pointer has to be ruled out first.
std::optional<QString> coreErrClassOfSetupError(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const CoreSetupException& e) {
        return e.errClass();
    } catch (...) {
        return coreErrClassOfSetupError(coreErrorText(error));
    }
}

// True for the three classes that blame the profile's content. An error without a class, or one
// such as dial_failed, gives false.
bool isProfileRejectedByCore(const std::exception_ptr& error)
{
    const auto errClass = coreErrClassOfSetupError(error);
    return errClass
        && (*errClass == QLatin1String("config_parse_error") || *errClass == QLatin1String("duplicate_proxy_name")
            || *errClass == QLatin1String("unsupported_proxy_type"));
}

// Joins the crash tags into one short word: exit code "2" gives "exit_2", "alive" with the probe
// error "timeout" gives "alive_timeout", and "alive" without one gives "alive_none". No exit code
// tag at all gives "unknown".
QString coreCrashDetail(const QMap<QString, QString>& tags)
{
    const auto code = tags.constFind(QStringLiteral("core_exit_code"));
    if (code == tags.constEnd())
        return QStringLiteral("unknown");
    if (*code == QLatin1String("alive"))
        return QStringLiteral("alive_") + tags.value(QStringLiteral("core_last_probe_error"), QStringLiteral("none"));
    return QStringLiteral("exit_") + *code;
}

} // namespace kestivo
