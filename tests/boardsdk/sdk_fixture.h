#pragma once

// Real peers for the panel SDK tests: stand-in panel processes on free
// loopback ports, microsocks, an in-memory token storage and a log capture.

#include "boardsdk/board_exceptions.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/token_storage.h"
#include "support/async_test.h"
#include "support/loopback_port.h"
#include "support/microsocks.h"

#include <QProcess>

#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kestivo::test {

/// One stand-in panel process.
class SimPanel {
public:
    explicit SimPanel(QStringList args = {});
    ~SimPanel();
    int port() const { return m_port; }
    QString url() const;
    /// GET of a control route ("/_sim/..."); the parsed JSON answer.
    Json control(const QString& pathAndQuery) const;
    int panelRequests() const;
    /// Answers every later request of the route (below the API prefix, with or
    /// without its query) with the body and headers; a text body goes out as
    /// it is, not as JSON.
    void stub(const QString& route, const Json& body, int status = 200, const Json& headers = Json::object()) const;
    void unstub(const QString& route) const;
    /// The last request of the route: "method", "query", "body", "authorization".
    Json lastRequest(const QString& route) const;
    /// POST of a control route with a JSON body; the parsed JSON answer.
    Json post(const QString& path, const Json& body) const;

private:
    QProcess m_process;
    int m_port = 0;
    QString m_scheme = QStringLiteral("http");
};

class MemoryTokenStorage : public boardsdk::TokenStorage {
public:
    QHash<QString, QString> secure;
    QHash<QString, QString> preferences;
    bool failWrites = false;
    bool failReads = false;

    QCoro::Task<SecureStoreRead> readSecure(const QString& key) override;
    QCoro::Task<SecureStoreAnswer> writeSecure(const QString& key, const QString& value) override;
    QCoro::Task<SecureStoreAnswer> removeSecure(const QString& key) override;
    std::optional<QString> readPreference(const QString& key) override;
    void removePreference(const QString& key) override;
};

/// Captures SDK log lines for the life of the object.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    bool contains(const QString& text) const;
    QStringList lines;
};

/// A transport over the given address with short time-outs.
std::shared_ptr<boardsdk::HttpService> makeService(const QString& baseUrl, bool xboard = false,
                                                   boardsdk::HttpService::NextUrlProvider next = {},
                                                   boardsdk::HttpConfig config = {},
                                                   std::shared_ptr<boardsdk::TokenManager> tokens = nullptr);

/// Initialises the process-wide SDK against a panel (disposing first).
void initSdk(const QString& baseUrl, const QString& kind, boardsdk::HttpConfig config = {});

/// A stand-in panel of the parameter's kind ("v2board" or "xboard") and the
/// process-wide SDK signed in to it as the demo account.
class SignedInPanelTest : public ::testing::TestWithParam<QString> {
protected:
    void SetUp() override;
    void TearDown() override;
    bool xboard() const { return GetParam() == QLatin1String("xboard"); }
    /// The message of the operation's exception, failing the test when it completes.
    template <typename T> QString failureOf(QCoro::Task<T>&& task);

    std::shared_ptr<MemoryTokenStorage> storage;
    std::unique_ptr<SimPanel> panel;
    boardsdk::BoardSDK& sdk = boardsdk::BoardSDK::instance();
};

/// Test name suffix for the panel kinds.
inline std::string kindName(const ::testing::TestParamInfo<QString>& info)
{
    return info.param.toStdString();
}

template <typename T> QString SignedInPanelTest::failureOf(QCoro::Task<T>&& task)
{
    try {
        await(std::move(task));
    } catch (const boardsdk::BoardException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    ADD_FAILURE() << "the operation did not fail";
    return {};
}

} // namespace kestivo::test
