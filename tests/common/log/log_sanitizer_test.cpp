#include "common/log/log_sanitizer.h"
#include "log_test_fixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

struct Case {
    const char* name;
    QString input;
    QString expected;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class ScrubForLog : public testing::TestWithParam<Case> { };

TEST_P(ScrubForLog, MasksWhatMustNotReachTheLog)
{
    EXPECT_EQ(scrubForLog(GetParam().input), GetParam().expected) << GetParam().input.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, ScrubForLog,
    testing::Values(
        Case { "plain Chinese text stays", "[setup] 配置里没有真节点,放弃起核", "[setup] 配置里没有真节点,放弃起核" },
        Case { "time stamps stay", "2024-05-01T10:00:00.123 [APP    ] [Kestivo] ok",
               "2024-05-01T10:00:00.123 [APP    ] [Kestivo] ok" },
        Case { "URL host, long path segment and token parameter",
               "GET https://panel.example.com/api/v1/abcdefghijklmnopqrstuvwx/sub?token=abcdef123&flag=clash",
               "GET https://pan***com/api/v1/abcd****/sub?token=abcd...lash" },
        Case { "URL with default port drops it, other port stays",
               "https://example.org:443/x and http://1.2.3.4:8080/y",
               "https://exa***org/x and http://1.***.***.4:8080/y" },
        Case { "password query value fully masked", "https://example.org/login?user=bob&password=hunter2",
               "https://exa***org/login?user=bob&password=****" },
        Case { "email", "sign in as alice@example.com and ab@x.io and a@x.io",
               "sign in as a***e@example.com and a*@x.io and a@x.io" },
        Case { "authorization header", "Authorization: Bearer abc.def.ghi, next", "Authorization: [redacted], next" },
        Case { "bearer token", "sent Bearer abcdefghijklmnop", "sent Bearer abcd...mnop" },
        Case { "password key with quoted value masked completely", R"({"password": "abcdefghijklmn"})",
               R"({"password=****})" },
        Case { "other secret-bearing keys", "pwd=hunter2 cookie: sessionvalue123 secret=s3cr3tvalue",
               "pwd=**** cookie=**** secret=****" },
        Case { "quoted password with a space and a comma masked whole", R"({"password":"p@ss w0rd, x","n":1})",
               R"({"password=****,"n":1})" },
        Case { "basic credentials after an authorization header", "Proxy-Authorization: Basic dXNlcjpwYXNzd29yZA== x",
               "Proxy-Authorization: [redacted] x" },
        Case { "camel-case auth data", "authData: abcdefghijklmnop", "authdata=abcd...mnop" },
        Case { "token key keeps its form", "token: 'abcdefghijklmn'", "token=abcd...klmn" },
        Case { "uuid key", "uuid=0f8c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b", "uuid=0f8c...4a5b" },
        Case { "IPv4 address", "connect to 192.168.1.20 failed", "connect to [ip] failed" },
        Case { "IPv6 alone and bracketed", "dns fe80::1 and [::1]:53", "dns [ipv6] and [ipv6]:53" },
        Case { "type member with :: stays", "kestivo::FileLogSink::write", "kestivo::FileLogSink::write" },
        Case { "full IPv6", "via 2001:db8:0:0:0:0:2:1 ok", "via [ipv6] ok" },
        Case { "share link credentials", "vmess://eyJ2IjoiMiJ9@host trojan://pass@h:443",
               "vmess://****@host trojan://****@h:443" },
        Case { "SOCKS link with credentials and port", "proxy socks5://user:pw@10.2.3.44:1080 up",
               "proxy socks5://[user:pass]@10.***.***.44:**** up" },
        Case { "SOCKS link without credentials or port", "socks5h://example.net",
               "socks5h://[user:pass]@exa***net:****" },
        Case { "payment link", "open alipays://platformapi/startapp?x=1", "open alipays://[pay-link]" },
        Case { "percent-encoded URL", "redirect=https%3A%2F%2Fpanel.example.com%2Fsub ok",
               "redirect=[encoded-url] ok" },
        Case { "long digit run", "order 202405011234567890123 paid", "order 2024**** paid" },
        Case { "long token", "key material ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd end",
               "key material ABCD...abcd end" },
        Case { "frame name stays", "at FileLogSinkWriterForTestsLongName.flushEverything",
               "at FileLogSinkWriterForTestsLongName.flushEverything" },
        Case { "package with uid", "(com.example.app, uid=10123)", "([pkg], uid=10123)" },
        Case { "address setting", "address = 10.0.0.1", "address = [redacted]" },
        Case { "unix home directory", "/home/alice/.config and file:///home/bob/x",
               "/home/<user>/.config and file:///home/<user>/x" },
        Case { "home inside a path is no user root", "/files/home/bob", "/files/home/bob" },
        Case { "windows user directory with a space", R"(C:\Users\Main User\AppData\x)",
               R"(C:\Users\<user>\AppData\x)" },
        Case { "windows spaced name before a quote", R"(path "C:\Users\Main User")", R"(path "C:\Users\<user>")" },
        Case { "host key", "hostname: node1.example.com", "hostname=node....com" },
        Case { "credentials in a JSON-quoted authorization header",
               R"({"Authorization": "Basic dXNlcjpwYXNzd29yZA==", "n": 1})",
               R"({"Authorization: [redacted], "n": 1})" },
        Case { "JSON-quoted digest credentials with escaped quotes",
               R"({"authorization":"Digest username=\"bob\", response=\"6629fae49393a05397450978507c4ef1\""})",
               R"({"Authorization: [redacted]})" },
        Case { "digest header masked to its end",
               R"(Authorization: Digest username="bob", realm="r", response="6629fae49393a053")",
               "Authorization: [redacted]" },
        Case { "JSON-quoted token scheme", R"({"Authorization":"Token 0123456789"})",
               R"({"Authorization: [redacted]})" },
        Case { "every cookie of a cookie header", "Cookie: theme=dark; session=s3cr3tsess; csrf=abc123 next",
               "cookie=**** next" },
        Case { "quoted cookie header", R"({"Cookie": "a=1; session=s3cr3tsess"})", R"({"cookie=****})" },
        Case { "password with an escaped quote", R"({"password": "ab\"cdefgh", "n": 1})",
               R"({"password=****, "n": 1})" },
        Case { "unquoted password with a comma", "password=abc,def user=bob", "password=**** user=bob" },
        Case { "credentials of any authorization scheme",
               "Authorization: Negotiate YIIGhgYJKoZI x\nauthorization: NTLM TlRMTVNTUAAB x",
               "Authorization: [redacted] x\nAuthorization: [redacted] x" },
        Case { "authorization scheme with a parameter list",
               "Authorization: AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/2015, Signature=5d672d79 next",
               "Authorization: [redacted] next" },
        Case { "URL user information with characters outside a host's",
               "GET https://alice:hun!ter2@panel.example.com/x and https://bob:pässwörd@panel.example.com/y",
               "GET https://pan***com/x and https://pan***com/y" },
        Case { "user information of other schemes", "wss://alice:hunter2secret@ws.example.com/ws redis://:pw@[::1]",
               "wss://****@ws.example.com/ws redis://****@[ipv6]" },
        Case {
            "JSON inside a JSON text: escaped quotes around keys and values",
            R"(body="{\"Authorization\":\"Basic dXNlcjpwYXNz\",\"password\":\"hun ter2\",\"token\":\"abcdef0123456789\",\"n\":1}")",
            R"(body="{\"Authorization: [redacted],\"password=****,\"token=abcd...6789,\"n\":1}")" },
        Case { "a quoted URL is no user information", R"({"url":"https://example.org","to":"ab@x.io"})",
               R"({"url":"https://exa***org","to":"a*@x.io"})" }));

TEST(Maskers, FixedForms)
{
    EXPECT_EQ(maskDomain("examplehost"), "exa***ost");
    EXPECT_EQ(maskDomain("abcdef"), "a***");
    EXPECT_EQ(maskDomain("10.2.3.44"), "10.***.***.44");
    EXPECT_EQ(maskDomain(""), "");
    EXPECT_EQ(maskToken("12345678"), "****");
    EXPECT_EQ(maskToken("123456789"), "1234...6789");
    EXPECT_EQ(maskEmail("alice@example.com"), "a***e@example.com");
    EXPECT_EQ(maskEmail("ab@example.com"), "a*@example.com");
    EXPECT_EQ(maskEmail("a@example.com"), "a@example.com");
    EXPECT_EQ(maskEmail("no at sign"), "no at sign");
    EXPECT_EQ(maskUrl("not a url at all"), "not a ****");
    EXPECT_EQ(maskUrl("https://u:p@example.com:8443/a?api_key=zz#frag"), "https://exa***com:8443/a?api_key=****");
}

TEST(ScrubForUser, HidesSourceReferencesButKeepsThemForTheLog)
{
    const QString text = "at package:kestivo/common/log/file_log_sink.cpp:12:7";
    EXPECT_EQ(scrubForUser(text), "at package:****");
    EXPECT_EQ(scrubForLog(text), text);
    EXPECT_EQ(scrubForUser("user alice@example.com at 1.2.3.4"), "user alice@example.com at [ip]");
}

TEST(ScrubForTelemetry, MasksCoreNames)
{
    EXPECT_EQ(
        scrubForTelemetry("[TCP] dial 香港-01 (match DomainSuffix(google.com)) 127.0.0.1:5000 --> www.google.com:443"),
        "[TCP] dial [proxy] (match DomainSuffix([rule])) [ip]:5000 --> [domain]:443");
    EXPECT_EQ(scrubForTelemetry("using DIRECT"), "using DIRECT");
    EXPECT_EQ(scrubForTelemetry("using 日本 Tokyo 02"), "using [proxy]");
    EXPECT_EQ(scrubForTelemetry(R"(proxy group "My Group" type "select")"), R"(proxy group "[name]" type "select")");
    EXPECT_EQ(scrubForTelemetry("resolve api.example.com failed, see zuvi.log"),
              "resolve [domain] failed, see zuvi.log");
    EXPECT_EQ(scrubForTelemetry("https://panel.example.com/x"), "https://[domain]/x");
}

TEST(DiagnosticId, IsErrAndEightUpperHexDigits)
{
    static const QRegularExpression form(QStringLiteral("^ERR-[0-9A-F]{8}$"));
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(form.match(generateDiagnosticId("NoToken", i)).hasMatch());
}

} // namespace
