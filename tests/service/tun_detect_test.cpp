#include "service/tun_detect.h"

#include <QList>
#include <QPair>

#include <gtest/gtest.h>

using kestivo::helper::detectTun;

TEST(TunDetect, JsonAndYaml)
{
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
