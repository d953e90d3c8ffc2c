/*
 * Checks what two scanners make of configuration text in JSON or YAML: whether its tun section is
 * switched on, and which device name that section gives. Both tests walk a table of input and
 * expected answer, and hand each text straight to the function, so rows do not depend on one
 * another.
 */
#include "service/tun_detect.h"

#include <QList>
#include <QPair>

#include <gtest/gtest.h>

#include <optional>

using kestivo::helper::detectTun;

TEST(TunDetect, JsonAndYaml)
{
    // A row expects true when a boolean true sits directly under a top-level tun. One level too
    // high or too deep, a quoted "true" or a differently cased key gives false, and a block saying
    // enable false and then true stays false.
    const QList<QPair<QString, bool>> cases {
        { R"({"mixed-port":1,"tun":{"stack":"mixed","enable":true}})", true },
        { R"({"tun":{"enable":false}})", false },
        { R"({"tun":{"stack":"mixed"}})", false },
        { R"({"dns":{"enable":true}})", false },
        { R"({"x":{"tun":{"enable":true}}})", false },
        { R"({"tun":{"inner":{"enable":true}}})", false },
        { R"({"tun":true,"enable":true})", false },
        { R"({"tun":null})", false },
        { R"({"tun":"{\"enable\":true}"})", false },
        { QString(QChar(0xFEFF)) + "\n\n  {\"tun\": {\"enable\" :  true}}", true },
        { R"({"Tun":{"enable":true}})", false },
        { R"({"tun":{"Enable":true}})", false },
        { R"({"name":"}{[","tun":{"enable":true}})", true },
        { "mixed-port: 7890\ntun:\n  stack: mixed\n  enable: true # on\n", true },
        { "tun:\r\n  stack: mixed\r\n    enable: true\r\ndns: {}\r\n", false },
        { "tun:\n  enable: false\n  enable: true\n", false },
        { "tun: {enable: true, stack: mixed}\n", true },
        { "tun: {\"enable\": true}\n", true },
        { "tun: {enable: \"true\"}\n", false },
        { "tun: null\ntun:\n  enable: true\n", true },
        { "", false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(detectTun(text), expected) << text.toStdString();
}

TEST(TunDetect, DeviceNamedByTheConfiguration)
{
    using kestivo::helper::tunDeviceName;
    // No row needs enable for the name to be found. Empty, numeric and cut-off JSON values give no
    // name.
    const QList<QPair<QString, std::optional<QString>>> cases {
        { R"({"tun":{"enable":true,"device":"zv0"}})", "zv0" },
        { QString(QChar(0xFEFF)) + R"( {"tun":{"device":"zv0"}})", "zv0" },
        { R"({"device":"zv0","tun":{"enable":true}})", std::nullopt },
        { R"({"tun":{"device":""}})", std::nullopt },
        { R"({"tun":{"device":7}})", std::nullopt },
        { R"({"tun":{"device":"zv0")", std::nullopt },
        { "tun:\n  enable: true\n  device: \"zv1\" # ours\n", "zv1" },
        { "tun:\r\n  device: zv1\r\n", "zv1" },
        { "tun:\n  enable: true\n    device: deeper\ndns:\n  device: other\n", std::nullopt },
        { "tun: {enable: true, device: 'zv2'}\n", "zv2" },
        { "dns:\n  device: zv3\n", std::nullopt },
    };
    // An empty optional differs from one holding an empty string, so the row with an empty device
    // demands no value at all.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(tunDeviceName(text), expected) << text.toStdString();
}
