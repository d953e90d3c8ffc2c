#pragma once

// What the subscription download tests share: English texts, the real-node
// check of the configuration pipeline, a test cipher key, fresh direct-route
// marks, and subscription bodies of each kind.

#include "support/async_test.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace kestivo::test {

class SubscriptionTest : public ::testing::Test {
protected:
    static constexpr const char* kCipherKey = "test-cipher-key-7";

    /// Points the application's data and configuration folders at a private
    /// folder of this test program, once, before anything reads them.
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    /// A configuration with two real nodes, a group and a rule.
    static QByteArray plainConfig();
    /// A configuration whose only node is the client's internal fallback entry.
    static QByteArray internalOnlyConfig();
    /// The provider's encrypted form of a text under a key.
    static QByteArray encrypted(const QByteArray& text, const QByteArray& key = kCipherKey);
    /// A base64 list of share links.
    static QByteArray shareLinks();
    /// The text of the task's failure, or empty when it succeeded.
    template <typename T> static QString failureOf(QCoro::Task<T>&& task);
};

template <typename T> QString SubscriptionTest::failureOf(QCoro::Task<T>&& task)
{
    try {
        await(std::move(task));
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

} // namespace kestivo::test
