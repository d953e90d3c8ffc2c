/*
 * Pins the JSON that the core record types exchange with the core. Most checks compare the dumped
 * text as a whole, so a renamed key, a moved key or a changed default fails them just as a wrong
 * value does. The reading tests feed parsed literals to the fromJson functions and separate absent
 * optional fields, which read as empty, from bad required ones, which throw std::invalid_argument.
 * The last test builds VPN options from an access control record and passes them on to the Android
 * text form.
 */
#include "model_fixture.h"
#include "models/core_records.h"

#include <gtest/gtest.h>

using namespace kestivo;
using kestivo::test::parse;

TEST(CoreRecords, WrittenUnderTheCoresKeys)
{
    SetupParams setup;
    setup.config = parse(R"({"mixed-port":7890,"proxies":[{"name":"a","port":"443"}]})");
    setup.selectedMap.insert(QStringLiteral("GLOBAL"), QStringLiteral("a"));
    setup.testUrl = QStringLiteral("http://t/generate_204");
    setup.ipv6Intent = true;
    EXPECT_EQ(setup.toJson().dump(),
              R"({"config":{"mixed-port":7890,"proxies":[{"name":"a","port":"443"}]},"selected-map":{"GLOBAL":"a"},)"
              R"("test-url":"http://t/generate_204","ipv6-intent":true})");

    // The fields are filled by position, so adding or reordering a member of UpdateParams shifts
    // the values here. The three neighbouring booleans are told apart in the dump below: ipv6 is
    // false, tcp-concurrent and unified-delay are true.
    const UpdateParams update { Tun {},          7890,  true, FindProcessMode::off,           Mode::global,
                                LogLevel::debug, false, true, ExternalControllerStatus::open, true };
    EXPECT_EQ(update.toJson().dump(),
              R"({"tun":{"enable":false,"device":"Kestivo","auto-route":false,"stack":"mips","dns-hijack":["any:53"],)"
              R"("route-address":[],"mtu":9000},"mixed-port":7890,"allow-lan":true,"find-process-mode":"off",)"
              R"("mode":"global","log-level":"debug","ipv6":false,"tcp-concurrent":true,)"
              R"("external-controller":"127.0.0.1:9090","unified-delay":true})");
    // The lambda edits a Tun in place, and the change is read from the returned record, since
    // update itself is const.
    EXPECT_TRUE(update.copyWithTun([](Tun& t) { t.enable = true; }).tun.enable);

    CoreState state;
    state.currentProfileName = QStringLiteral("p");
    // Just the two ends of the text are compared, so the defaults in between can change without
    // touching this test.
    const QString stateText = QString::fromStdString(state.toJson().dump());
    EXPECT_TRUE(stateText.startsWith(QStringLiteral(R"({"vpn-props":{"enable":true,)")));
    EXPECT_TRUE(stateText.endsWith(
        QStringLiteral(R"("only-statistics-proxy":false,"current-profile-name":"p","bypass-domain":[]})")));
    EXPECT_EQ((ChangeProxyParams { "G", "HK" }).toJson().dump(), R"({"group-name":"G","proxy-name":"HK"})");
}

TEST(CoreRecords, SetupParamsCompareDocumentsByContent)
{
    SetupParams a, b;
    a.config = parse(R"({"x":1,"y":{"p":[1,2],"q":null}})");
    // Differs from the first document in key order and in writing 1 as 1.0. Both must still count
    // as equal, and equal records must hash alike or they would be lost as keys in a QHash or
    // QSet.
    b.config = parse(R"({"y":{"q":null,"p":[1,2]},"x":1.0})");
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a, 3), qHash(b, 3));
    b.config = parse(R"({"y":{"q":null,"p":[2,1]},"x":1})");
    EXPECT_NE(a, b) << "lists keep their order";
}

TEST(CoreRecords, MessagesDelaysAndProviders)
{
    const auto loaded = AppMessage::fromJson(parse(R"({"type":"loaded","data":"GLOBAL"})"));
    EXPECT_EQ(loaded.type, AppMessageType::loaded);
    EXPECT_EQ(loaded.data, "GLOBAL");
    EXPECT_THROW(AppMessage::fromJson(parse(R"({"type":"hello","data":1})")), std::invalid_argument);
    EXPECT_THROW(AppMessage::fromJson(parse(R"({"data":1})")), std::invalid_argument);

    // A missing value leaves the optional empty and is no error, while a missing url is one. A
    // fractional delay is cut, not rounded: 12.7 reads as 12.
    EXPECT_FALSE(Delay::fromJson(parse(R"({"name":"a","url":"u"})")).value);
    EXPECT_EQ(Delay::fromJson(parse(R"({"name":"a","url":"u","value":12.7})")).value, 12);
    EXPECT_THROW(Delay::fromJson(parse(R"({"name":"a","value":1})")), std::invalid_argument);

    // Serves as both input and expected output, so the null path, the mixed key spellings and the
    // six fractional digits of the time must survive reading and writing.
    const char* provider = R"({"name":"p1","type":"Proxy","path":null,"count":12,)"
                           R"("subscription-info":{"Upload":1,"Download":2,"Total":3,"Expire":4},"isUpdating":false,)"
                           R"("vehicle-type":"HTTP","update-at":"2024-05-01T02:20:30.123456Z"})";
    const auto read = ExternalProvider::fromJson(parse(provider));
    EXPECT_EQ(read.subscriptionInfo, (SubscriptionInfo { 1, 2, 3, 4 }));
    EXPECT_EQ(read.toJson().dump(), provider);

    // Leaves out isUpdating and subscription-info to show that they fall back to false and empty.
    // The time carries an offset, which is accepted, whereas a word in its place throws.
    const auto plain = ExternalProvider::fromJson(
        parse(R"({"name":"p","type":"Rule","count":1,"vehicle-type":"File","update-at":"2024-05-01T10:00:00+08:00"})"));
    EXPECT_FALSE(plain.isUpdating);
    EXPECT_FALSE(plain.subscriptionInfo);
    EXPECT_THROW(ExternalProvider::fromJson(
                     parse(R"({"name":"p","type":"Rule","count":1,"vehicle-type":"File","update-at":"yesterday"})")),
                 std::invalid_argument);
}

TEST(CoreRecords, VpnOptionsForAnExternalCore)
{
    AccessControl control;
    control.enable = true;
    // With the IPv6 flag false the address stays empty, and with no route argument the route list
    // does too.
    const auto without = externalCoreVpnOptions(control, false, 1500);
    EXPECT_EQ(without.ipv6Address, QString());
    EXPECT_TRUE(without.routeAddress.isEmpty());
    EXPECT_TRUE(without.enable);
    EXPECT_EQ(without.accessControl, control);

    const auto with = externalCoreVpnOptions(control, true, 9000, { QStringLiteral("0.0.0.0/1") });
    EXPECT_EQ(with.ipv6Address, QStringLiteral("fdfe:dcba:9876::1/126"));
    EXPECT_EQ(with.routeAddress, QStringList { "0.0.0.0/1" });

    // The stack is not part of the options but a separate argument, written as the last key after
    // the mtu of 1500 set above.
    const QString text = androidVpnOptionsJson(without, TunStack::gvisor);
    EXPECT_TRUE(text.endsWith(QStringLiteral(R"("dnsServerAddress":"172.19.0.2","mtu":1500,"stack":"gvisor"})")))
        << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral(R"({"enable":true,"port":0,"accessControl":{)")));
}
