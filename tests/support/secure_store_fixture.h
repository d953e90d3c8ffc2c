#pragma once

// Account tests run against files in a private temporary home, a store of
// preferences there, and an in-memory secure store that can be told to fail.

#include "common/async/completer.h"
#include "common/build_values.h"
#include "common/security/data_protection.h"
#include "common/security/profile_key.h"
#include "common/security/secure_storage.h"
#include "common/storage/app_home.h"
#include "common/storage/key_value_store.h"

#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace kestivo::test {

class MemorySecureStorage : public SecureStorage {
public:
    QHash<QString, QString> values;
    bool failReads = false;
    bool failWrites = false;
    /// Acts as a session with no secret store at all.
    bool unavailable = false;
    /// Answers only after this long, on the event loop, as a store over D-Bus does.
    std::chrono::milliseconds answerDelay { 0 };
    /// While set, reads answer only once the test completes it, as a keyring
    /// waiting on an unlock prompt nobody sees.
    std::shared_ptr<Completer<bool>> hold;
    int reads = 0;

    QCoro::Task<SecureStoreRead> read(QString key) override;
    QCoro::Task<SecureStoreAnswer> write(QString key, QString value) override;
    QCoro::Task<SecureStoreAnswer> remove(QString key) override;
};

/// 16 mask bytes as the build settings hold them.
inline const QString kObfMaskHex = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
inline const QString kKeyFileMaskHex = QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90");

class AccountFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString path(const QString& name) const { return home.filePath(name); }
    static QByteArray readFile(const QString& path);
    static void writeFile(const QString& path, const QByteArray& bytes);

    QTemporaryDir home;
    std::shared_ptr<MemorySecureStorage> secure = std::make_shared<MemorySecureStorage>();
    std::shared_ptr<KeyValueStore> store;
};

} // namespace kestivo::test
