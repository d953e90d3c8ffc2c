#pragma once

// Account tests against a stand-in panel process on loopback: the remote
// configuration lists it, the panel client provider builds on it, and the
// stand-in's control routes set delays, stubs and read request counts.

#include "account/config/oss_fixture.h"
#include "common/json.h"
#include "support/secure_store_fixture.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace kestivo::test {

class PanelSessionFixture : public AccountFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Starts a stand-in of the kind ("v2board" or "xboard"), lists it as
    /// the one panel and reads the configuration.
    void configurePanel(const QString& kind = QStringLiteral("v2board"));
    /// GET or POST (with a body) of a control route of the stand-in.
    Json control(const QString& pathAndQuery, const Json& body = {}) const;
    void delayPath(const QString& path, int ms) const;
    /// Answers the route with this status and body until cleared.
    void stubPath(const QString& path, int status, const Json& body) const;
    void clearStub(const QString& path) const;
    /// Requests the stand-in saw for a route below the API prefix.
    int hits(const QString& path) const;
    /// The query of the last request to the route.
    QString lastQuery(const QString& path) const;

    static inline const QString kEmail = QStringLiteral("demo@kestivo.test");
    static inline const QString kPassword = QStringLiteral("demo-pass-1");

    std::unique_ptr<OssStandIn> panel;
};

} // namespace kestivo::test
