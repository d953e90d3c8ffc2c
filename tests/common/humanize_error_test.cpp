/*
 * Checks how raw failure texts, from exceptions, Qt, the JSON parser or the app's own Chinese
 * messages, become something a user can read. The result depends on the interface language, so the
 * fixture loads one before each test and resets it afterwards. humanizeError is the main entry;
 * the later tests take up the smaller functions for error numbers, suffixes and network wording,
 * and rawErrorLine, which keeps technical detail but strips hosts and addresses.
 */
#include "common/humanize_error.h"
#include "l10n/app_localizations.h"
#include "l10n/intl.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace kestivo;

namespace {

// Looks the expected text up by its key, so rewording a translation does not break these tests;
// only a different choice of message does.
QString en(const char* key)
{
    return AppLocalizations::englishText(QString::fromLatin1(key));
}
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

class HumanizeError : public ::testing::Test {
protected:
    void SetUp() override { useLanguage("en"); }
    // The loaded language is shared by the process, so it is dropped here to keep it from leaking
    // into other tests.
    void TearDown() override { Intl::instance().reset(); }
    static void useLanguage(const char* code)
    {
        AppLocalizations::load(LocaleTag { QString::fromLatin1(code), std::nullopt, std::nullopt });
    }
};

} // namespace

TEST_F(HumanizeError, EnglishInterfaceCases)
{
    // One character past the length shown unchanged: 80 come back whole, while 81 are cut to 60
    // plus an ellipsis.
    const QString long81 = QString(81, QLatin1Char('a'));
    // An English interface must not show the app's Chinese phrases, so they map to an English
    // message or a general one. A detail after the colon survives if it is readable ("network
    // down") and is dropped if it is itself a raw exception ("Bad state"). An error number that is
    // not known, like 4242, still leaves the wording to decide.
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        { u("Exception: 服务器返回异常"), en("errServerBadReply") },
        // the error number decides first: ECONNREFUSED
        { u("connect failed (errno=111) timeout"), en("errConnRefused") },
        { u("Network unreachable (errno = 4242)"), en("errConnFailed") },
        { u("request failed [connection timeout]: took too long"), en("errConnTimeout") },
        // Qt's own texts never reach the user raw
        { u("Host panel.example.com not found"), en("errDnsResolve") },
        { u("Socket operation timed out"), en("errConnTimeout") },
        { u("SSL handshake failed: The certificate has expired"), en("errSslHandshake") },
        { u("SSL handshake failed"), en("errSslHandshake") },
        { u("Network unreachable"), en("errConnFailed") },
        { u("The remote host closed the connection"), en("errConnReset") },
        { u("Error transferring https://panel.example.com/api - server replied: Bad Gateway"), en("errBadResponse") },
        { u("connectionError"), en("errConnFailed") },
        { u("[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
            "invalid literal; last read: '<'"),
          en("errClassParse") },
        { u("响应数据格式异常"), en("errRespParseFailed") },
        { u("登录失败（错误码: 401）"), en("operationFailed") },
        { u("type 'int' is not a subtype of type 'String'"), en("errClassBadData") },
        { u("Bad state: no element"), en("operationFailed") },
        { u("BoardParseException(PARSE_ERROR: 解析领域用户信息失败)\n  DataType: DomainUser"), en("operationFailed") },
        { u("订单获取失败：network down"), en("operationFailed") + u(": network down") },
        { u("订单获取失败：Bad state: no element"), en("operationFailed") },
        { u("支付失败: 未获取到支付链接"), en("errPaymentNotCompleted") },
        { long81, long81.left(60) + QChar(0x2026) },
        { QString(80, QLatin1Char('b')), QString(80, QLatin1Char('b')) },
        { u("Please sign in again."), u("Please sign in again.") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(humanizeError(c.input), c.expected) << c.input.toStdString();
}

TEST_F(HumanizeError, ChineseInterfaceKeepsOwnPhrases)
{
    useLanguage("zh");
    // With a Chinese interface the phrase itself is good enough to show, and just its wrapping
    // goes: the "Exception: " prefix here, the error code in brackets next, and then the class
    // name, the code and the DataType line around the inner message.
    EXPECT_EQ(humanizeError(u("Exception: 服务器返回异常")), u("服务器返回异常"));
    EXPECT_EQ(humanizeError(u("获取套餐失败（错误码: 500）")), u("获取套餐失败"));
    EXPECT_EQ(humanizeError(u("BoardParseException(PARSE_ERROR: 解析领域用户信息失败)\n  DataType: DomainUser")),
              u("解析领域用户信息失败"));
    EXPECT_TRUE(uiIsChinese());
}

TEST_F(HumanizeError, SmallerOperations)
{
    EXPECT_EQ(safeUserText(u("An ordinary sentence.")), u("An ordinary sentence."));
    // The suffix is found with ASCII brackets and a full-width colon as well, and with a blank
    // after it.
    EXPECT_EQ(stripErrorCodeSuffix(u("请求失败 (错误码：500) ")), u("请求失败"));
    // A number that does not fit gives no value rather than a wrapped one, which could match some
    // real error.
    EXPECT_EQ(errnoOf(u("errno=99999999999")), std::nullopt);
    EXPECT_EQ(socketErrnoKind(ENETUNREACH), SocketErrKind::unreachable);
    EXPECT_EQ(socketErrnoKind(ECONNRESET), SocketErrKind::reset);
    EXPECT_EQ(socketErrnoKind(10061), std::nullopt) << "numbers of other platforms mean nothing here";
    EXPECT_EQ(socketErrKindText(SocketErrKind::dns), u("SocketErrKind.dns"));
    EXPECT_TRUE(looksLikeNetworkFailure(u("Connection closed before full header")));
    EXPECT_FALSE(looksLikeRawException(u("服务器繁忙")));
    // No value means that no known failure was recognised, which leaves the caller free to keep
    // the text.
    EXPECT_EQ(translateInfraError(u("all good")), std::nullopt);
    // The overload for a caught exception works from the text the exception carries.
    EXPECT_EQ(humanizeError(std::make_exception_ptr(std::runtime_error("Connection reset by peer"))),
              en("errConnReset"));
}

TEST_F(HumanizeError, RawErrorLineDropsHostsAndAddresses)
{
    EXPECT_EQ(rawErrorLine(std::nullopt), std::nullopt);
    // The system's own message and its number remain, even though 10061 means nothing to
    // socketErrnoKind here. The address, the port and the closing full stop go.
    EXPECT_EQ(rawErrorLine(u("SocketException: Connection refused (OS Error: 由于目标计算机积极拒绝，无法连接。, "
                             "errno = 10061), address = 10.1.2.3, port = 443")),
              u("由于目标计算机积极拒绝，无法连接 (errno 10061)"));
    // One line mixes the forms an address can take: labelled host, URL with a token, bracketed
    // IPv6, IPv4, bare name with port and path, and a name without dots. "response.dataBody" is
    // dotted like a host name but must stay, since it says where the failure happened.
    const auto line = rawErrorLine(u("fetch failed host: api.example.com url=https://x.example/a?token=1 port=8443 "
                                     "via [2001:db8::1]:443 and 192.168.1.2:80 then panel.example.org:8080/path "
                                     "or proxy-node:7890 at response.dataBody ok"));
    ASSERT_TRUE(line);
    for (const char* gone : { "example", "2001", "192.168", "8443", "7890", "proxy-node", "token" })
        EXPECT_FALSE(line->contains(QString::fromLatin1(gone))) << gone << " in " << line->toStdString();
    EXPECT_TRUE(line->contains(u("response.dataBody"))) << line->toStdString();
    // The 200 characters come back as 161 in all, a longer limit than humanizeError has.
    EXPECT_EQ(rawErrorLine(QString(200, QLatin1Char('z')))->size(), 161);
    // Once the address is removed nothing is left, and that gives no value instead of an empty
    // line.
    EXPECT_EQ(rawErrorLine(u("https://only.example/a")), std::nullopt);
}
