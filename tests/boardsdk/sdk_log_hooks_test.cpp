// SDK lines reach the account log tagged "[SDK]", sanitised, from the
// information level up.

#include "boardsdk/http_service.h"
#include "boardsdk/sdk_log_hooks.h"
#include "boardsdk/sdk_logger.h"
#include "common/log/board_logger.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::boardsdk;

namespace {

// Puts a level letter before each line, so one string shows both level and text. Warnings and
// errors go through withLoggedError, which brings the error's text into the line.
struct RecordingLogger : LoggerInterface {
    QStringList lines;
    void debug(const QString& m, const std::optional<LogError>&, const std::optional<QString>&) override
    {
        lines << "D " + m;
    }
    void info(const QString& m, const std::optional<LogError>&, const std::optional<QString>&) override
    {
        lines << "I " + m;
    }
    void warning(const QString& m, const std::optional<LogError>& e, const std::optional<QString>&) override
    {
        lines << "W " + withLoggedError(m, e);
    }
    void error(const QString& m, const std::optional<LogError>& e, const std::optional<QString>&) override
    {
        lines << "E " + withLoggedError(m, e);
    }
};

TEST(SdkLogHooks, TaggedSanitisedAndFromInformationUp)
{
    auto recorder = std::make_shared<RecordingLogger>();
    // The recorder is in place before the hooks, so it sees whatever they forward.
    BoardLogger::setInstance(recorder);
    installSdkLogHooks();
    // Three calls, two recorded lines: the debug one must leave no trace. The count is asserted
    // because the checks after it index the list.
    SdkLogger::d("[HttpService] per-request detail");
    SdkLogger::i("[BoardSDK] signed in as someone@example.com");
    SdkLogger::e("[TokenManager] Failed to save token", QStringLiteral("keyring gone"));
    ASSERT_EQ(recorder->lines.size(), 2);
    EXPECT_TRUE(recorder->lines[0].startsWith("I [SDK] [BoardSDK] signed in as "));
    // Only the absence of the address is checked, not what stands in its place.
    EXPECT_FALSE(recorder->lines[0].contains("someone@example.com"));
    EXPECT_TRUE(recorder->lines[1].startsWith("E [SDK] [TokenManager] Failed to save token"));
    EXPECT_TRUE(recorder->lines[1].contains("keyring gone"));
    // Installing the hooks also sets the language provider. It is asserted first because an empty
    // one cannot be called.
    ASSERT_TRUE(HttpService::contentLanguage);
    EXPECT_FALSE(HttpService::contentLanguage()->isEmpty());
    // All of these are process-wide, so they are cleared to keep the recorder out of later tests.
    SdkLogger::sink = nullptr;
    SdkLogger::scrubber = nullptr;
    HttpService::contentLanguage = nullptr;
    BoardLogger::setInstance(nullptr);
}

} // namespace
