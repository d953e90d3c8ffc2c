// Share links read into the core's proxy form: one table per scheme, each
// row the exact map (key order included) or the refusal with its reason,
// detail and the user's text.

#include "chains/share_link_parser.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_names.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

// A row has one of three outcomes: a node, a refusal with a reason, or neither, for text that is
// not a usable link. The members are bare pointers, so strings built at run time must be kept in
// named variables until check returns.
struct Row {
    const char* link;
    /// The map as compact JSON in key order; empty: no node.
    const char* node;
    /// The refusal's reason and detail; empty: none.
    const char* reason = "";
    // Compared only when the row has a reason; an empty detail then means that the refusal must
    // carry none.
    const char* detail = "";
};

QString b64(const QByteArray& text)
{
    return QString::fromLatin1(text.toBase64());
}

// Compares dumped text and not Json values, so a changed key order fails the row as well.
void check(const QList<Row>& rows)
{
    for (const Row& row : rows) {
        const ShareLinkResult result = ShareLinkParser::tryParse(QString::fromUtf8(row.link));
        // An absent node is replaced by a null Json, which dumps as "null". The row then fails
        // with its link in the message and no empty optional is dereferenced.
        if (*row.node)
            EXPECT_EQ(result.node.value_or(Json()).dump(), std::string(row.node)) << row.link;
        else
            EXPECT_FALSE(result.node) << row.link << " gave " << result.node->dump();
        if (*row.reason) {
            // Must be an ASSERT because the next lines dereference the refusal. On failure it
            // leaves check, so the remaining rows of that table are not tried.
            ASSERT_TRUE(result.unsupported) << row.link;
            EXPECT_EQ(result.unsupported->reason, QString::fromUtf8(row.reason)) << row.link;
            EXPECT_EQ(result.unsupported->detail, QString::fromUtf8(row.detail)) << row.link;
        } else {
            EXPECT_FALSE(result.unsupported) << row.link;
        }
    }
}

TEST(ShareLinkParser, Shadowsocks)
{
    // The two base64 forms of one link: here everything between the scheme and the name is
    // encoded, in the next only the method and password. Both must give the same map.
    const QByteArray whole = "ss://" + b64("aes-128-gcm:pw@h.example:8388").toUtf8() + "#A";
    const QByteArray sip002 = "ss://" + b64("aes-128-gcm:pw").toUtf8() + "@h.example:8388#A";
    const std::string plain = R"({"name":"A","type":"ss","server":"h.example","port":8388,)"
                              R"("cipher":"aes-128-gcm","password":"pw","udp":true})";
    // The scheme matches in any case, IPv6 brackets are dropped, and a plus in the name stays a
    // plus. A name of blanks falls back to "SS h". The plugin obfs-local is renamed to obfs and
    // its options become a map. A port that is a number out of range, 0 or 65536, is refused with
    // a reason, while "abc", a missing port or a broken percent escape makes the text no link at
    // all.
    check({
        { whole.constData(), plain.c_str() },
        { sip002.constData(), plain.c_str() },
        { "SS://aes-256-gcm:p%40w@[::1]:443/?plugin=obfs-local%3Bobfs%3Dhttp%3Bobfs-host%3Dh#%E6%88%91",
          R"({"name":"我","type":"ss","server":"::1","port":443,"cipher":"aes-256-gcm","password":"p@w","udp":true,)"
          R"("plugin":"obfs","plugin-opts":{"mode":"http","host":"h"}})" },
        { "ss://aes-256-gcm:pw@h:443?plugin=v2ray-plugin%3Btls#a+b",
          R"({"name":"a+b","type":"ss","server":"h","port":443,"cipher":"aes-256-gcm","password":"pw","udp":true,)"
          R"("plugin":"v2ray-plugin","plugin-opts":{"tls":true,"mode":"websocket"}})" },
        { "ss://aes-256-gcm:pw@h:443#   ",
          R"({"name":"SS h","type":"ss","server":"h","port":443,"cipher":"aes-256-gcm","password":"pw","udp":true})" },
        { "ss://aes-256-gcm:pw@h:443#家 1",
          R"({"name":"家 1","type":"ss","server":"h","port":443,"cipher":"aes-256-gcm","password":"pw","udp":true})" },
        { "ss://aes-256-gcm:pw@h:0", "", "port", "0" },
        { "ss://aes-256-gcm:pw@h:65536", "", "port", "65536" },
        { "ss://aes-256-gcm:pw@h:abc", "" },
        { "ss://aes-256-gcm:pw@h", "" },
        { "ss://bad%zz:pw@h:443", "" },
        { "ss://aes-256-gcm:pw@h:443?plugin=%zz", "" },
        { "ssr://whatever", "" },
    });
}

TEST(ShareLinkParser, Vmess)
{
    // Encodes the JSON the way such links carry it. The result is stored in named strings below
    // because the rows keep only c_str() pointers into them.
    auto link = [](const char* json) { return ("vmess://" + b64(json)).toStdString(); };
    // Without a port the node gets 443, and an aid that is not a number becomes 0.
    const std::string noPort = link(R"({"ps":"V","add":"h","id":"u","aid":"x"})");
    // The port may be text: "8443" becomes the number 8443. The one host value fills both
    // servername and the Host header, and the missing path becomes "/".
    const std::string tls = link(R"({"add":"h","port":"8443","id":"u","aid":2,"tls":"tls","host":"hh","net":"ws"})");
    const std::string xhttp = link(R"({"add":"h","port":443,"id":"u","net":"xhttp"})");
    // For kcp the path is read as the seed, and the header type is lower-cased, so SRTP gives
    // srtp.
    const std::string kcp = link(R"({"add":"h","port":443,"id":"u","net":"kcp","type":"SRTP","path":"s"})");
    // Valid base64 and valid JSON, but not an object, so it gives neither a node nor a reason.
    const std::string array = link(R"([1])");
    check({
        { noPort.c_str(),
          R"({"name":"V","type":"vmess","server":"h","port":443,"uuid":"u","alterId":0,)"
          R"("cipher":"auto","udp":true,"network":"tcp"})" },
        { tls.c_str(),
          R"({"name":"VMess h","type":"vmess","server":"h","port":8443,"uuid":"u","alterId":2,)"
          R"("cipher":"auto","udp":true,"tls":true,"servername":"hh","network":"ws",)"
          R"("ws-opts":{"path":"/","headers":{"Host":"hh"}}})" },
        { kcp.c_str(),
          R"({"name":"VMess h","type":"vmess","server":"h","port":443,"uuid":"u","alterId":0,)"
          R"("cipher":"auto","udp":true,"network":"kcp","mkcp-opts":{"seed":"s","header":"srtp"}})" },
        { xhttp.c_str(), "", "vmessXhttp", "" },
        { array.c_str(), "" },
        { "vmess://%%%", "" },
    });
}

TEST(ShareLinkParser, Vless)
{
    // With a reality key the fingerprint becomes chrome, both when fp is absent and when it is
    // none; under plain tls, none is kept. Reality without a key gives empty reality-opts and no
    // fingerprint. The tcp type with an http header turns into network http with lists for path
    // and host, and httpupgrade turns into ws with an extra flag. The type is case-sensitive here:
    // WS is refused and its detail keeps the capitals.
    check({
        { "VLESS://u@h:443?security=reality&pbk=k&sid=ab&sni=s&flow=xtls-rprx-vision#R",
          R"({"name":"R","type":"vless","server":"h","port":443,"uuid":"u","udp":true,"flow":"xtls-rprx-vision",)"
          R"("tls":true,"servername":"s","client-fingerprint":"chrome","reality-opts":{"public-key":"k",)"
          R"("short-id":"ab"},"network":"tcp"})" },
        { "vless://u@h:443?security=reality&pbk=k&fp=none",
          R"({"name":"VLESS h","type":"vless","server":"h","port":443,"uuid":"u","udp":true,"tls":true,)"
          R"("client-fingerprint":"chrome","reality-opts":{"public-key":"k"},"network":"tcp"})" },
        { "vless://u@h:443?security=tls&fp=none",
          R"({"name":"VLESS h","type":"vless","server":"h","port":443,"uuid":"u","udp":true,"tls":true,)"
          R"("client-fingerprint":"none","network":"tcp"})" },
        { "vless://u@h:443?security=reality",
          R"({"name":"VLESS h","type":"vless","server":"h","port":443,"uuid":"u","udp":true,"tls":true,)"
          R"("reality-opts":{},"network":"tcp"})" },
        { "vless://u@h:443?type=tcp&headerType=http&path=/a,/b&host=x",
          R"({"name":"VLESS h","type":"vless","server":"h","port":443,"uuid":"u","udp":true,"network":"http",)"
          R"("http-opts":{"path":["/a","/b"],"headers":{"Host":["x"]}}})" },
        { "vless://u@h:443?type=grpc",
          R"({"name":"VLESS h","type":"vless","server":"h","port":443,"uuid":"u","udp":true,"network":"grpc",)"
          R"("grpc-opts":{"grpc-service-name":""}})" },
        { "vless://u@h:443?type=httpupgrade&path=%2Fp&host=w",
          R"({"name":"VLESS h","type":"vless","server":"h","port":443,"uuid":"u","udp":true,"network":"ws",)"
          R"("ws-opts":{"path":"/p","headers":{"Host":"w"},"v2ray-http-upgrade":true}})" },
        { "vless://u@h:443?type=h2&host=a,%20b",
          R"({"name":"VLESS h","type":"vless","server":"h","port":443,"uuid":"u","udp":true,"network":"h2",)"
          R"("h2-opts":{"host":["a","b"],"path":"/"}})" },
        { "vless://u@h:443?type=xhttp&mode=packet-up&insecure=1",
          R"({"name":"VLESS h","type":"vless","server":"h","port":443,"uuid":"u","udp":true,)"
          R"("skip-cert-verify":true,"network":"xhttp","xhttp-opts":{"path":"/","mode":"packet-up"}})" },
        { "vless://u@h:443?type=xhttp&mode=fast", "", "xhttpMode", "fast" },
        { "vless://u@h:443?type=kcp", "", "vlessKcp", "" },
        { "vless://u@h:443?type=WS", "", "transport", "WS" },
        { "vless://u@h:443?type=tcp&headerType=srtp", "", "tcpHeader", "srtp" },
        { "vless://h:443", "" },
        { "vless://u@h:443?x=%zz", "" },
    });
}

TEST(ShareLinkParser, Trojan)
{
    // Unlike VLESS, the type is lower-cased first, so WS is accepted and a refused H2 is reported
    // as h2. The peer parameter fills sni, and raw leaves the network key out.
    check({
        { "Trojan://p%40ss@h:443?peer=p&type=WS&path=/w#T",
          R"({"name":"T","type":"trojan","server":"h","port":443,"password":"p@ss","udp":true,"sni":"p",)"
          R"("network":"ws","ws-opts":{"path":"/w"}})" },
        { "trojan://pw@h:443?sni=s&allowInsecure=1&type=raw",
          R"({"name":"Trojan h","type":"trojan","server":"h","port":443,"password":"pw","udp":true,"sni":"s",)"
          R"("skip-cert-verify":true})" },
        { "trojan://pw@h:443?type=H2", "", "trojanTransport", "h2" },
    });
}

TEST(ShareLinkParser, Hysteria2)
{
    // A port list gives its first port as port and the whole list as ports; a single port has no
    // ports key. The user part is the password as a whole, so "a:b" keeps its colon. Each port of
    // the list is checked, and the detail names the bad one: 70000 in 443,70000. A number too long
    // to hold is reported as 0. A link without a password is no link.
    check({
        { "hy2://a:b@h:443,8443-8500/?sni=s&obfs=salamander&obfs-password=o&insecure=1#H",
          R"({"name":"H","type":"hysteria2","server":"h","port":443,"ports":"443,8443-8500","password":"a:b",)"
          R"("sni":"s","obfs":"salamander","obfs-password":"o","skip-cert-verify":true})" },
        { "hysteria2://pw@[::1]:443",
          R"({"name":"Hysteria2 ::1","type":"hysteria2","server":"::1","port":443,"password":"pw"})" },
        { "hysteria2://pw@[::1]:443,444",
          R"({"name":"Hysteria2 ::1","type":"hysteria2","server":"::1","port":443,"ports":"443,444",)"
          R"("password":"pw"})" },
        { "hy2://pw@h:443,70000", "", "port", "70000" },
        { "hy2://pw@h:99999999999999999999-443", "", "port", "0" },
        { "hy2://h:443", "" },
    });
}

TEST(ShareLinkParser, Tuic)
{
    // The alpn list is split at commas without trimming, so " h2" keeps its space, whereas the
    // VLESS h2 host list above drops it. A missing password is written as an empty string and the
    // node is still made.
    check({
        { "tuic://u:p%21@h:443?alpn=h3,%20h2&congestion_control=bbr&udp_relay_mode=native&allow_insecure=1",
          R"({"name":"TUIC h","type":"tuic","server":"h","port":443,"uuid":"u","password":"p!","udp":true,)"
          R"("congestion-controller":"bbr","udp-relay-mode":"native","alpn":["h3"," h2"],)"
          R"("skip-cert-verify":true})" },
        { "tuic://u@h:443?sni=s",
          R"({"name":"TUIC h","type":"tuic","server":"h","port":443,"uuid":"u","password":"","udp":true,"sni":"s"})" },
    });
}

TEST(ShareLinkParser, SocksAndHttp)
{
    // The user part may also be base64 of name and password together. The password here has a
    // space, which must come through unchanged.
    const std::string encoded = "socks://" + b64("me:se cret").toStdString() + "@h:1080#S";
    // "me:" gives an empty password, while a link without a user part has neither username nor
    // password. An https link becomes type http with tls set, and its default name still starts
    // with HTTP. The unknown query parameter is ignored.
    check({
        { encoded.c_str(),
          R"({"name":"S","type":"socks5","server":"h","port":1080,"udp":true,"username":"me",)"
          R"("password":"se cret"})" },
        { "socks5://me:@h:1080",
          R"({"name":"SOCKS5 h","type":"socks5","server":"h","port":1080,"udp":true,"username":"me",)"
          R"("password":""})" },
        { "socks5://h:1080", R"({"name":"SOCKS5 h","type":"socks5","server":"h","port":1080,"udp":true})" },
        { "https://u%20x:p@h:8443?x=1",
          R"({"name":"HTTP h","type":"http","server":"h","port":8443,"tls":true,"username":"u x","password":"p"})" },
        { "http://h:0", "", "port", "0" },
    });
}

TEST(ShareLinkParser, PastedTextsAndReasonTexts)
{
    // One good link, one refused link, plain words, a blank line, and a line holding two links,
    // separated by CRLF as in a paste from Windows.
    const QString text = QStringLiteral("trojan://pw@h:443#A\r\nvless://u@h:443?type=kcp\r\nhello\r\n\r\n"
                                        "trojan://pw@h:443 trojan://pw@g:443");
    // Refused and unreadable lines are skipped without stopping the rest, which leaves two nodes.
    // The line with two links gives one node whose server is g, the host after the last @ of the
    // line.
    const QList<Json> nodes = ShareLinkParser::parseMany(text);
    ASSERT_EQ(nodes.size(), 2);
    EXPECT_EQ(nodes[0]["name"], "A");
    EXPECT_EQ(nodes[1]["server"], "g") << "two links on one line are one link";
    // Finds the refusal that parseMany passes over silently. Lines that are no link at all have no
    // reason to report, so the text checked below gives nothing.
    const auto first = ShareLinkParser::firstUnsupported(text);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->reason, QStringLiteral("vlessKcp"));
    EXPECT_FALSE(ShareLinkParser::firstUnsupported(QStringLiteral("ssr://x\nnot a link")));

    // The message is the text the refusal itself carries, whatever the language; english and
    // chinese are what the localised lookup must return.
    struct Reason {
        const char* reason;
        const char* detail;
        const char* message;
        const char* english;
        const char* chinese;
    };
    // The kcpHeader reason appears in none of the parse tables above, so its texts are covered
    // here.
    const Reason reasons[] = {
        { "port", "70000", "端口 70000 不对(应在 1~65535 之间)", "Port 70000 is invalid (must be 1–65535)",
          "端口 70000 不对(应在 1~65535 之间)" },
        { "trojanTransport", "h2",
          "Trojan 不支持传输类型 \"h2\"(内核只支持 tcp / ws / httpupgrade / grpc,会被当成 tcp,永远连不上)",
          "Trojan does not support transport \"h2\" (only tcp / ws / httpupgrade / grpc)",
          "Trojan 不支持传输类型 \"h2\"(只支持 tcp / ws / httpupgrade / grpc)" },
        { "transport", "WS", "不支持的传输类型 \"WS\"(内核会把它当成 tcp,永远连不上)",
          "Transport type \"WS\" is not supported", "不支持的传输类型 \"WS\"" },
        { "vmessXhttp", "", "VMess 不支持 xhttp 传输(内核只有 VLESS 支持)",
          "VMess does not support xhttp transport (VLESS only)", "VMess 不支持 xhttp 传输(只有 VLESS 支持)" },
        { "xhttpMode", "fast", "xhttp 模式 \"fast\" 内核不支持", "xhttp mode \"fast\" is not supported",
          "xhttp 模式 \"fast\" 不支持" },
        { "vlessKcp", "", "VLESS 不支持 mKCP(kcp)传输(内核只有 VMess 支持 mKCP)",
          "VLESS does not support mKCP transport (VMess only)", "VLESS 不支持 mKCP 传输(只有 VMess 支持)" },
        { "kcpHeader", "X", "mKCP 伪装类型 \"X\" 内核不支持", "mKCP header type \"X\" is not supported",
          "mKCP 伪装类型 \"X\" 不支持" },
        { "tcpHeader", "srtp", "tcp 伪装类型 \"srtp\" 内核不支持(只认 none / http)",
          "TCP header type \"srtp\" is not supported (only none / http)",
          "tcp 伪装类型 \"srtp\" 不支持(只支持 none / http)" },
    };
    const std::pair<const char*, const char*> locales[] = { { "en", nullptr }, { "zh", "CN" } };
    // English has no country. The null pointer is turned into nullopt before a QString is made
    // from it, so that no empty country is passed on.
    for (const auto& [language, country] : locales) {
        const char* locale = language;
        // The lookup below takes no locale, so the language has to be loaded before the reasons
        // are checked. The loop ends with Chinese loaded.
        AppLocalizations::load(
            LocaleTag { QString::fromLatin1(language), std::nullopt,
                        country ? std::optional<QString>(QString::fromLatin1(country)) : std::nullopt });
        for (const Reason& r : reasons) {
            // Built without a message of its own, so the text has to be derived from the reason
            // and the detail.
            const UnsupportedShareLink u(QString::fromUtf8(r.reason), QString::fromUtf8(r.detail));
            EXPECT_EQ(u.message, QString::fromUtf8(r.message)) << r.reason;
            // The first letter of the language is enough to choose the expected column, as the two
            // languages are en and zh.
            EXPECT_EQ(shareLinkReasonText(u), QString::fromUtf8(*locale == 'e' ? r.english : r.chinese))
                << locale << " " << r.reason;
        }
    }
    // A reason without a localised text falls back to the message given at construction.
    const UnsupportedShareLink other(QStringLiteral("other"), QString(), QStringLiteral("own message"));
    EXPECT_EQ(shareLinkReasonText(other), QStringLiteral("own message"));
}

// The time it takes is measured by the pipeline bench; here only that a large
// paste is read whole.
TEST(ShareLinkParser, TenThousandLinksAreReadWhole)
{
    QStringList lines;
    // The single arg call replaces every %1, so the user, host and name of a link share one number
    // and the last link is named N9999.
    for (int i = 0; i < 10000; ++i)
        lines << QStringLiteral("vless://u%1@h%1.example:443?security=reality&pbk=k&sid=ab&type=ws&path=/p#N%1").arg(i);
    const QList<Json> nodes = ShareLinkParser::parseMany(lines.join(QStringLiteral("\r\n")));
    // Asserted before back() is used, which needs a list that is not empty. The last name then
    // shows that the order of the lines is kept.
    ASSERT_EQ(nodes.size(), 10000);
    EXPECT_EQ(nodes.back()["name"], "N9999");
}

} // namespace
