// A run that logs passwords, tokens, subscription addresses and e-mails
// through every front end leaves none of them in the log file.

#include "common/log/board_logger.h"
#include "common/log/capture_logger.h"
#include "common/log/common_print.h"
#include "common/log/file_log_sink.h"
#include "common/log/file_logger.h"
#include "log_test_fixture.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

using namespace kestivo;

TEST(NoSecretsInTheLog, EveryFrontEnd)
{
    QTemporaryDir dir;
    FileLogSinkOptions options;
    options.logsDir = dir.path();
    FileLogSink sink(options);
    test::await(sink.init());

    QStringList printed;
    auto console
        = std::make_unique<ConsoleLogger>(LoggerLevel::debug, [&](const QString& line) { printed.append(line); });
    BoardLogger::setInstance(std::make_shared<CaptureLogger>(std::move(console), true, &sink));
    const FileLogger account("auth_service");
    const CommonPrint print(&sink);

    const QStringList secrets
        = { "Hunter2Hunter2",
            "S3cretPassw0rd!",
            "tok_9f8e7d6c5b4a39281706",
            "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abcDEF123",
            "alice.liu@example.com",
            "https://panel.example.com/api/v1/client/subscribe?token=5f4dcc3b5aa765d61d8327deb882cf99",
            "5f4dcc3b5aa765d61d8327deb882cf99",
            "3c1a6a8e-7f2b-4b7e-9a51-2f3d4e5f6a7b" };

    account.info(R"(login {"email": "alice.liu@example.com", "password": "Hunter2Hunter2"})");
    account.warning("retry with password=S3cretPassw0rd!",
                    LogError::fromText("Authorization: Bearer tok_9f8e7d6c5b4a39281706"));
    account.error("session", LogError::fromText("token: eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abcDEF123"),
                  QString("trace"));
    account.debug("cookie=Hunter2Hunter2; uuid=3c1a6a8e-7f2b-4b7e-9a51-2f3d4e5f6a7b");
    print.log(
        "[sub] 下载订阅 https://panel.example.com/api/v1/client/subscribe?token=5f4dcc3b5aa765d61d8327deb882cf99");
    print.log("[sub] subscribe_url: "
              "https://panel.example.com/api/v1/client/subscribe?token=5f4dcc3b5aa765d61d8327deb882cf99");
    print.log("[mail] 发送到 alice.liu@example.com 成功");
    sink.write("[CORE] pwd='Hunter2Hunter2' secret=S3cretPassw0rd!");

    test::await(sink.drainNow());
    const QString log = test::readText(sink.currentFile());
    ASSERT_GT(log.count(u'\n'), 8);
    for (const auto& secret : secrets) {
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString() << "\n" << log.toStdString();
        for (const auto& line : printed)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
    BoardLogger::setInstance(nullptr);
}
