/*
 * Turns a failure, held as an exception pointer, into the texts that are logged and shown. Small
 * type tests on the stored exception feed the functions that name it, sort it into a coarse kind
 * or extract its text. The wording for the user comes from the message tables first, then from the
 * infrastructure translation, then from a general phrase or the message itself. Details and
 * diagnostics are assembled from the same parts, with credentials taken out of addresses on the
 * way. The functions keep no state of their own between calls, so their order does not matter.
 */
#include "account/session/sign_in_messages.h"

#include "account/models/board_exception.h"
#include "account/services/sdk_ready_guard.h"
#include "boardsdk/board_exceptions.h"
#include "common/humanize_error.h"
#include "common/localized_text_source.h"
#include "common/log/device_info.h"
#include "common/log/log_sanitizer.h"
#include "common/text_keys.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <array>
#include <stdexcept>

namespace kestivo::account {

namespace {

// One row of a table: the English text to look for and its wording in three languages. In
// kPatterns the message is the source of a regular expression, and $1 in a wording stands for its
// first captured group. The strings are read as UTF-8.
struct Translation {
    const char* message;
    const char* zh;
    const char* ja;
    const char* ru;
};

// clang-format off
const std::array<Translation, 23> kExact { {
    { "Incorrect email or password", "邮箱或密码错误", "メールアドレスまたはパスワードが正しくありません", "Неверный email или пароль" },
    { "Your account has been suspended", "账号已被封禁，请联系客服", "アカウントが停止されています。サポートにご連絡ください", "Аккаунт заблокирован, обратитесь в поддержку" },
    { "Token error", "登录令牌无效，请重新登录", "ログイントークンが無効です。再ログインしてください", "Неверный токен, войдите снова" },
    { "User not found", "账号不存在", "アカウントが見つかりません", "Пользователь не найден" },
    { "Invalid request", "请求无效", "無効なリクエストです", "Неверный запрос" },
    { "Register failed", "注册失败", "登録に失敗しました", "Не удалось зарегистрироваться" },
    { "Email already exists", "邮箱已被注册", "このメールアドレスは既に登録されています", "Этот email уже зарегистрирован" },
    { "Registration has closed", "注册已关闭", "新規登録は停止されています", "Регистрация закрыта" },
    { "Invalid invitation code", "邀请码无效", "招待コードが無効です", "Неверный код приглашения" },
    { "You must use the invitation code to register", "必须使用邀请码注册", "登録には招待コードが必要です", "Для регистрации требуется код приглашения" },
    { "Email verification code cannot be empty", "请输入邮箱验证码", "メール認証コードを入力してください", "Введите код подтверждения с почты" },
    { "Incorrect email verification code", "邮箱验证码错误或已过期", "メール認証コードが正しくないか、期限切れです", "Код подтверждения неверен или истёк" },
    { "Email suffix is not in the Whitelist", "邮箱域名不在白名单", "このメールアドレスのドメインは許可されていません", "Этот email-домен не разрешён" },
    { "Gmail alias is not supported", "不支持 Gmail 别名邮箱", "Gmail エイリアスはご利用いただけません", "Gmail-алиасы не поддерживаются" },
    { "Sending frequently, please try again later", "发送过于频繁，请稍后再试", "送信頻度が高すぎます。しばらくしてから再試行してください", "Слишком частая отправка, попробуйте позже" },
    { "This email is not registered in the system", "该邮箱未注册", "このメールアドレスは登録されていません", "Этот email не зарегистрирован" },
    { "Reset failed", "重置失败", "リセットに失敗しました", "Не удалось сбросить" },
    { "Reset failed, Please try again later", "重置失败，请稍后再试", "リセットに失敗しました。しばらくしてから再試行してください", "Сброс не удался, попробуйте позже" },
    { "Invalid code is incorrect", "验证码无效", "認証コードが無効です", "Неверный код" },
    { "Email can not be empty", "邮箱不能为空", "メールアドレスを入力してください", "Email не может быть пустым" },
    { "Email format is incorrect", "邮箱格式不正确", "メールアドレスの形式が正しくありません", "Неверный формат email" },
    { "Password can not be empty", "密码不能为空", "パスワードを入力してください", "Пароль не может быть пустым" },
    { "Password must be greater than 8 digits", "密码必须大于 8 个字符", "パスワードは8文字以上にしてください", "Пароль должен быть длиннее 8 символов" },
} };

// Tried from the top, and the first match wins. The row with the minute count therefore has to
// stand before the general one, which matches the same text and would lose the number. A further
// row needs a larger array size.
const std::array<Translation, 3> kPatterns { {
    { R"(There are too many password errors.*?(\d+)\s*minute)", "密码错误次数过多，请 $1 分钟后再试", "パスワード誤入力が多すぎます。 $1 分後に再試行してください", "Слишком много ошибок пароля, повторите через $1 мин" },
    { "There are too many password errors", "密码错误次数过多，请稍后再试", "パスワード誤入力が多すぎます。しばらくしてから再試行してください", "Слишком много ошибок пароля, попробуйте позже" },
    { R"(Register frequently, please try again after (\d+)\s*minute)", "注册过于频繁，请 $1 分钟后再试", "新規登録の頻度が高すぎます。 $1 分後に再試行してください", "Слишком частая регистрация, повторите через $1 мин" },
} };
// clang-format on

const char* textFor(const Translation& row, const QString& language)
{
    if (language == QLatin1String("zh"))
        return row.zh;
    if (language == QLatin1String("ja"))
        return row.ja;
    if (language == QLatin1String("ru"))
        return row.ru;
    // No column for this language; the caller takes the null as no translation.
    return nullptr;
}

// Fills the $n marks of a wording from a match: with 15 captured, "请 $1 分钟后再试" becomes "请 15
// 分钟后再试". A mark whose number is beyond the last captured group is replaced by nothing.
QString replaceGroups(const QString& text, const QRegularExpressionMatch& match)
{
    static const QRegularExpression group(QStringLiteral(R"(\$(\d+))"));
    QString out;
    qsizetype at = 0;
    for (auto it = group.globalMatch(text); it.hasNext();) {
        const auto g = it.next();
        out += text.mid(at, g.capturedStart() - at);
        const int index = g.captured(1).toInt();
        out += index <= match.lastCapturedIndex() ? match.captured(index) : QString();
        at = g.capturedEnd();
    }
    return out + text.mid(at);
}

// Gives typed access to a stored exception, or null if it is of another type. Derived classes
// match too, so callers test the narrower type first. A null error is accepted and gives null,
// which the functions below rely on.
template <typename E> const E* as(const std::exception_ptr& error)
{
    if (!error)
        return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return &e; // the exception object lives as long as the pointer
    } catch (...) {
        return nullptr;
    }
}

QString withReason(const QString& reason)
{
    return localizedText(TextKey("loginFailedWithReason")).replace(QStringLiteral("{0}"), reason);
}

} // namespace

// Both zh_CN and zh-CN give zh. An empty locale counts as en, for which translateServerMessage
// gives no translation.
QString currentLocaleShort()
{
    const QString locale = localizedLocale();
    if (locale.isEmpty())
        return QStringLiteral("en");
    return locale.section(QRegularExpression(QStringLiteral("[_-]")), 0, 0).toLower();
}

std::optional<QString> translateServerMessage(const QString& message)
{
    return translateServerMessage(message, currentLocaleShort());
}

// Looks for the whole text in kExact, then for a match in kPatterns. With zh, "Register
// frequently, please try again after 5 minute" misses the first table and gives "注册过于频繁，请 5 分钟后再试"
// from the second. An empty result means there is no wording here, and the caller has to fall
// back.
std::optional<QString> translateServerMessage(const QString& message, const QString& language)
{
    // Takes off an ending such as "(and 2 more errors)", which would otherwise defeat the exact
    // comparison. The expression is anchored at the end, so the text is trimmed first.
    static const QRegularExpression moreErrors(QStringLiteral(R"(\s*\(and \d+ more errors?\)$)"));
    QString text = message.trimmed();
    text.remove(moreErrors);
    // The table keys are already English, so there is nothing to translate for en.
    if (text.isEmpty() || language == QLatin1String("en"))
        return std::nullopt;
    for (const Translation& row : kExact) {
        if (text == QString::fromUtf8(row.message)) {
            if (const char* translated = textFor(row, language))
                return QString::fromUtf8(translated);
            // The exact row has no wording for this language; the patterns are still tried.
            break;
        }
    }
    for (const Translation& row : kPatterns) {
        const QRegularExpression pattern(QString::fromUtf8(row.message));
        if (!pattern.match(text).hasMatch())
            continue;
        const char* translated = textFor(row, language);
        if (!translated)
            return std::nullopt;
        QString out;
        qsizetype at = 0;
        // The patterns are not anchored and may match inside a longer text. Each match is
        // replaced, and what stands before, between and after the matches is kept.
        for (auto it = pattern.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            out += text.mid(at, match.capturedStart() - at);
            out += replaceGroups(QString::fromUtf8(translated), match);
            at = match.capturedEnd();
        }
        return out + text.mid(at);
    }
    return std::nullopt;
}

// Data of the wrong shape: a JSON value of another type than the one asked for, or a
// std::invalid_argument, such as std::stoi throws for text that is no number.
bool isTypeError(const std::exception_ptr& error)
{
    return as<nlohmann::json::type_error>(error) || as<std::invalid_argument>(error);
}

// Text that could not be parsed as JSON, as against isTypeError, where a parsed value has the
// wrong type.
bool isFormatError(const std::exception_ptr& error)
{
    return as<nlohmann::json::parse_error>(error) != nullptr;
}

// The coarse kind named in the detail line. An API status from 500 to 599 is a server fault and
// any other is a business answer: 503 gives server, 422 gives api_business. A missing status
// counts as 0 and so gives api_business.
QString abstractErrorKind(const std::exception_ptr& error)
{
    if (!error)
        return QStringLiteral("unknown");
    if (const auto* api = as<boardsdk::ApiException>(error)) {
        const int status = api->code().value_or(0);
        return status >= 500 && status <= 599 ? QStringLiteral("server") : QStringLiteral("api_business");
    }
    if (as<boardsdk::AuthException>(error))
        return QStringLiteral("auth");
    if (as<boardsdk::NetworkException>(error) || as<SdkNotReadyException>(error))
        return QStringLiteral("network");
    if (isTypeError(error) || isFormatError(error))
        return QStringLiteral("data_format");
    return QStringLiteral("unknown");
}

// signInSteps uses this twice: to stop the record retries and to decide on logging out. An
// AuthException is enough by itself, an ApiException needs status 401 or 403; a missing status
// equals neither and gives false.
bool isAuthorizationFailure(const std::exception_ptr& error)
{
    if (as<boardsdk::AuthException>(error))
        return true;
    if (const auto* api = as<boardsdk::ApiException>(error))
        return api->code() == 401 || api->code() == 403;
    return false;
}

// The two BoardException types are tested before std::exception, so their own text is used rather
// than what(). The result is raw: a caller that logs or shows it has to pass it through
// stripAddressCredentials.
QString failureText(const std::exception_ptr& error)
{
    if (!error)
        return {};
    if (const auto* sdk = as<boardsdk::BoardException>(error))
        return sdk->toString();
    if (const auto* own = as<account::BoardException>(error))
        return own->message();
    if (const auto* any = as<std::exception>(error))
        return QString::fromUtf8(any->what());
    return QStringLiteral("unknown error");
}

// Fixed names for log lines and diagnostic ids. The order decides when an error fits several
// tests, and the general names come last. A JSON parse error is named FormatException; a wrong
// JSON type or an invalid argument is named TypeError.
QString failureTypeName(const std::exception_ptr& error)
{
    if (as<boardsdk::ApiException>(error))
        return QStringLiteral("ApiException");
    if (as<boardsdk::AuthException>(error))
        return QStringLiteral("AuthException");
    if (as<boardsdk::NetworkException>(error))
        return QStringLiteral("NetworkException");
    if (as<boardsdk::ConfigException>(error))
        return QStringLiteral("ConfigException");
    if (as<SdkNotReadyException>(error))
        return QStringLiteral("SdkNotReadyException");
    if (isFormatError(error))
        return QStringLiteral("FormatException");
    if (isTypeError(error))
        return QStringLiteral("TypeError");
    if (as<account::BoardException>(error))
        return QStringLiteral("BoardException");
    return error ? QStringLiteral("Exception") : QStringLiteral("(null)");
}

// Picks the message shown for a failed sign-in, with a separate chain of fallbacks for each kind
// of error. Panel messages are looked up in the tables before the infrastructure translation is
// tried.
QString humanizeLoginError(const std::exception_ptr& error)
{
    const QString text = failureText(error);
    if (const auto* api = as<boardsdk::ApiException>(error)) {
        const QString message = api->message();
        if (auto t = translateServerMessage(message))
            return *t;
        return translateInfraError(message).value_or(message);
    }
    if (const auto* auth = as<boardsdk::AuthException>(error)) {
        const QString message = auth->message();
        if (auto t = translateServerMessage(message))
            return *t;
        if (auto t = translateInfraError(message))
            return *t;
        // With this prefix the message is not shown as it stands: it is sorted into a reason,
        // which is set into the general login-failed sentence. Other auth messages without a
        // translation are shown unchanged.
        if (message.startsWith(QLatin1String("Login failed:")))
            return withReason(classifyRawError(message));
        return message;
    }
    if (const auto* network = as<boardsdk::NetworkException>(error)) {
        const QString message = network->message();
        if (auto t = translateServerMessage(message))
            return *t;
        // Unlike the API branch, an unknown network message is not shown; a general network text
        // takes its place.
        return translateInfraError(message).value_or(localizedText(msg::errNetworkAbnormal));
    }
    if (as<SdkNotReadyException>(error))
        return localizedText(msg::errConnFailed);
    if (isFormatError(error))
        return localizedText(msg::errRespParseFailed);
    if (isTypeError(error))
        return localizedText(msg::errRespFormatClearCache);
    if (auto t = translateInfraError(text))
        return *t;
    return withReason(classifyRawError(stripAddressCredentials(text)));
}

// Removes the part between "://" and "@" from addresses and keeps the scheme and the host. That
// part may hold no slash or white space, so an "@" later in a path is left alone, and so is a
// plain mail address, which has no "://" before it.
QString stripAddressCredentials(const QString& text)
{
    static const QRegularExpression userinfo(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://)[^\s/@]*@)"));
    QString out = text;
    return out.replace(userinfo, QStringLiteral("\\1"));
}

// Builds the raw error line, if there is one, and below it the kind, the elapsed time and the id,
// as in "auth · 820ms · " followed by the id. signInSteps gives writeDiagnostic the same id, so
// the detail a user sees can be matched with its diagnostic.
QString buildUserVisibleDetail(const QString& kind, const QString& id, qint64 elapsedMs,
                               const std::exception_ptr& error)
{
    QStringList lines;
    if (error) {
        if (auto raw = rawErrorLine(std::optional(stripAddressCredentials(failureText(error)))))
            lines << *raw;
    }
    lines << kind + QStringLiteral(" · ") + QString::number(elapsedMs) + QStringLiteral("ms · ") + id;
    // The joined text is stripped and scrubbed as a whole, so whatever rawErrorLine returned
    // passes through both as well.
    return scrubForUser(stripAddressCredentials(lines.join(u'\n')));
}

// Builds the long form of a diagnostic, framed by the id at both ends so the block can be picked
// out of other text. The mail address goes in masked, and the summary and the stack have address
// credentials removed. A null error and a missing base address get placeholder words, and the
// stack section appears only when a stack was given.
QString fullDiagnosticText(const QString& id, qint64 elapsedMs, const QString& email,
                           const std::optional<QString>& baseUrl, const std::exception_ptr& error,
                           const std::optional<QString>& stack)
{
    QStringList lines;
    lines << QStringLiteral("═══════ ERROR DIAGNOSTIC ") + id + QStringLiteral(" ═══════");
    lines << QStringLiteral("email:     ") + maskEmail(email);
    lines << QStringLiteral("baseUrl:   ") + baseUrl.value_or(QStringLiteral("(uninit)"));
    lines << QStringLiteral("kind:      ") + (error ? failureTypeName(error) : QStringLiteral("(null)"));
    lines << QStringLiteral("abstract:  ") + abstractErrorKind(error);
    lines << QStringLiteral("elapsed:   ") + QString::number(elapsedMs) + QStringLiteral("ms");
    lines << QStringLiteral("platform:  linux ") + osVersionLabel();
    lines << QStringLiteral("--- summary ---");
    lines << (error ? stripAddressCredentials(failureText(error)) : QStringLiteral("(no error object)"));
    if (stack) {
        lines << QStringLiteral("--- stack ---");
        lines << stripAddressCredentials(*stack);
    }
    lines << QStringLiteral("═══════ END ") + id + QStringLiteral(" ═══════");
    return lines.join(u'\n');
}

} // namespace kestivo::account
