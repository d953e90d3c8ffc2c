/*
 * Checks how failure texts of the core are turned into something a user and the program can act
 * on, using plain function calls with no core started. Raw text is reduced to an error class and
 * to one headline, and the class then selects a hint in Chinese or English. An envelope carries
 * message and class together as JSON, and the tests read it back through the exception type and
 * through the check for rejected profiles. Crash details and launch error numbers are covered
 * last.
 */
#include "core/mihomo/core_error.h"

#include <gtest/gtest.h>

using namespace kestivo;

TEST(CoreError, ClassifiesFailureTexts)
{
    // Many rows match more than one pattern and so pin which one wins. "[os_error=13]: timeout" is
    // permission_denied because a known number outranks the words after it, while the unknown 99
    // falls through to the text and gives dial_failed. A failed lookup that ends in "i/o timeout"
    // counts as DNS, not as dialling. A new pattern must leave these outcomes as they are.
    const std::pair<const char*, const char*> cases[] = {
        { "", "no_reason" },
        { "Configuration file /x/running_config.yaml TEST FAILED", "no_reason" },
        { "android: native_start_timeout", "android_native_start_timeout" },
        { "level=fatal msg=\"can't initial GeoIP: eof\"", "geo_data_failed" },
        { "-d outside data dir (no .helper_auth)", "helper_data_dir_rejected" },
        { "invalid args: -x", "helper_args_rejected" },
        { "内核进程启动失败 [os_error=13]: timeout", "permission_denied" },
        { "内核进程启动失败 [os_error=2]: ProcessException", "core_file_missing" },
        { "内核进程启动失败 [os_error=8]", "core_exec_bad_format" },
        { "内核进程启动失败 [os_error=99]: timeout", "dial_failed" },
        { "%1 is not a valid Win32 application", "core_exec_bad_format" },
        { "open config: Permission denied", "permission_denied" },
        { "ProcessException: failed", "core_exec_failed" },
        { "proxy 0: unsupport proxy type: hysteria9 (parse error)", "unsupported_proxy_type" },
        { "proxy A is defined twice", "duplicate_proxy_name" },
        { "proxy 3: \"x\" is not known", "unsupported_proxy_type" },
        { "rules[0]: there is no proxy or group named 'Gone'", "config_parse_error" },
        { "dial tcp: lookup example.invalid: i/o timeout", "dns_lookup_failed" },
        { "configure tun: missing interface", "tun_missing_interface" },
        { "listen tcp 127.0.0.1:7890: bind: address already in use", "port_bind_failed" },
        { "External controller listen error: x", "controller_listen_failed" },
        { "内核 20s 内控制面未就绪", "controller_not_ready" },
        { "connect: connection refused", "dial_failed" },
        { "duplicate name found", "duplicate_proxy_name" },
        { "内核异常退出(code=1)", "core_exit_silent" },
        { "yaml: line 3: mapping values are not allowed", "config_parse_error" },
        { "something odd", "other" },
        // The command echo after the reason is not looked at.
        { "level=error msg=odd\n  Command: ZuviCore -d /home/x -f config.yaml", "other" },
    };
    // The rows are UTF-8 with Chinese text, hence fromUtf8. EXPECT lets the remaining rows run
    // after a mismatch, and the streamed text tells which row failed.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(coreErrClass(QString::fromUtf8(text)), expected) << text;
    // No text at all is classed like an empty one.
    EXPECT_EQ(coreErrClass(std::nullopt), "no_reason");
}

TEST(CoreError, Headline)
{
    // An error line is preferred to an earlier info line, and the blanks around it are trimmed.
    EXPECT_EQ(coreErrHeadline("level=info msg=start\n  level=error msg=boom  \n"), "level=error msg=boom");
    // With nothing but info and debug lines the first line is used, so text that is not blank
    // still gives a headline.
    EXPECT_EQ(coreErrHeadline("level=info msg=a\nlevel=debug msg=b"), "level=info msg=a");
    EXPECT_EQ(coreErrHeadline("level=info msg=a\nPanic: x\nother"), "Panic: x");
    // A line without a level also outranks an info line before it.
    EXPECT_EQ(coreErrHeadline("level=info msg=a\nplain line"), "plain line");
    EXPECT_EQ(coreErrHeadline("  \n "), "");
}

TEST(CoreError, HintsAndEnvelope)
{
    // The last argument selects the language: a Chinese hint ends with its full stop, an English
    // one with a space.
    EXPECT_TRUE(coreErrHint("core_file_missing", SmartAppControlState::unknown, true).endsWith("。"));
    EXPECT_TRUE(coreErrHint("permission_denied", SmartAppControlState::unknown, false).endsWith(" "));
    // For a policy block the state of Smart App Control changes the advice, so on and off must not
    // share a text.
    EXPECT_NE(coreErrHint("blocked_by_policy", SmartAppControlState::on, false),
              coreErrHint("blocked_by_policy", SmartAppControlState::off, false));
    EXPECT_EQ(coreErrHint("helper_args_rejected", SmartAppControlState::unknown, false),
              coreErrHint("helper_data_dir_rejected", SmartAppControlState::unknown, false));
    // A class without advice gives an empty string, not a general phrase.
    EXPECT_EQ(coreErrHint("dial_failed", SmartAppControlState::unknown, true), "");
    // The refusals of this platform: a file without execute permission or on
    // a noexec mount, a binary for another architecture.
    for (const bool chinese : { true, false }) {
        const QString denied = coreErrHint("permission_denied", SmartAppControlState::unknown, chinese);
        const QString format = coreErrHint("core_exec_bad_format", SmartAppControlState::unknown, chinese);
        EXPECT_TRUE(denied.contains("noexec") && denied.contains("chmod +x")) << denied.toStdString();
        EXPECT_TRUE(format.contains(chinese ? "架构" : "architecture")) << format.toStdString();
        EXPECT_FALSE(denied.contains("Windows") || format.contains("Windows"));
    }

    const QString envelope = coreErrorEnvelope("内核启动失败", "config_parse_error");
    // Compared as exact text, which fixes the key order, the lack of spaces and the unescaped
    // Chinese characters.
    EXPECT_EQ(envelope, R"({"type":"error","message":"内核启动失败","errClass":"config_parse_error"})");
    const auto parsed = CoreSetupException::fromEnvelope(envelope);
    EXPECT_EQ(parsed.errClass(), "config_parse_error");
    EXPECT_EQ(parsed.message(), "内核启动失败");
    EXPECT_TRUE(isProfileRejectedByCore(std::make_exception_ptr(parsed)));
    // The rejection is also recognised when only the envelope text survives, as the what() of an
    // ordinary exception.
    EXPECT_TRUE(isProfileRejectedByCore(std::make_exception_ptr(std::runtime_error(envelope.toStdString()))));

    // Text that is not JSON is kept whole as the message and has no class, which toString() shows
    // as "unknown".
    const auto notJson = CoreSetupException::fromEnvelope("boom");
    EXPECT_EQ(notJson.errClass(), std::nullopt);
    EXPECT_EQ(notJson.message(), "boom");
    EXPECT_EQ(notJson.toString(), "CoreSetupException(unknown)");

    // An empty class in the envelope reads back as no class, so it does not count as a rejected
    // profile.
    const QString emptyClass = coreErrorEnvelope("m", "");
    EXPECT_EQ(coreErrClassOfSetupError(emptyClass), std::nullopt);
    EXPECT_FALSE(isProfileRejectedByCore(std::make_exception_ptr(std::runtime_error(emptyClass.toStdString()))));
    // Without a message field the whole envelope serves as the message, so the details are not
    // lost.
    EXPECT_EQ(CoreSetupException::fromEnvelope(R"({"type":"error","errClass":"x"})").message(),
              R"({"type":"error","errClass":"x"})");
}

TEST(CoreError, CrashDetailAndOsErrors)
{
    EXPECT_EQ(coreCrashDetail({}), "unknown");
    // For a core still alive the detail is "alive_" plus the last probe error, or "none" if there
    // is none. Any other exit code is appended to "exit_", so 137 gives exit_137.
    EXPECT_EQ(coreCrashDetail({ { "core_exit_code", "alive" } }), "alive_none");
    EXPECT_EQ(coreCrashDetail({ { "core_exit_code", "alive" }, { "core_last_probe_error", "receive_timeout" } }),
              "alive_receive_timeout");
    EXPECT_EQ(coreCrashDetail({ { "core_exit_code", "137" } }), "exit_137");

    // The marker is written and read by a matching pair of functions and is found in the middle of
    // a longer text.
    EXPECT_EQ(launchOsErrorOf(QString("spawn failed " + osErrorMarker(13) + ": x")), 13);
    // The match is case-sensitive, so an upper-case marker yields no number.
    EXPECT_EQ(launchOsErrorOf(QString("[OS_ERROR=13]")), std::nullopt);
    EXPECT_EQ(launchOsErrorOf(std::nullopt), std::nullopt);
    EXPECT_EQ(launchOsErrorClass(std::nullopt), std::nullopt);
}
