#pragma once

// The unlock-check page: a start button, then either the services' rows or
// a request to connect first. A run needs the running core's mixed port,
// since every probe goes through it; each row fills as its verdict comes.

#include "common/required.h"
#include "diagnostics/unlock_runner.h"
#include "views/diagnostics/unlock_check_rows.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace kestivo {

struct UnlockCheckDeps {
    /// The core's mixed port while connected, none otherwise.
    Required<std::optional<int>()> proxyPort;
    /// The client of one run.
    // optional: an IoUnlockHttp through the port when empty (tests record the requests)
    std::function<UnlockHttpRef(int port)> makeHttp = {};
    UnlockRunOptions run = {};
};

class UnlockCheckModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed FINAL)
    Q_PROPERTY(bool running READ running NOTIFY changed FINAL)
    Q_PROPERTY(bool needConnect READ needConnect NOTIFY changed FINAL)
    Q_PROPERTY(QString needConnectText READ needConnectText NOTIFY changed FINAL)
    Q_PROPERTY(QString footerText READ footerText NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::UnlockCheckRows* rows READ rows CONSTANT FINAL)

public:
    explicit UnlockCheckModel(UnlockCheckDeps deps, QObject* parent = nullptr);
    /// The page has gone: the run's client is closed, no verdict lands.
    ~UnlockCheckModel() override;

    QString title() const;
    /// "Check again" while running or once there are verdicts.
    QString buttonText() const;
    bool running() const { return m_running; }
    bool needConnect() const { return m_needConnect; }
    QString needConnectText() const;
    QString footerText() const;
    UnlockCheckRows* rows() { return &m_rows; }
    int verdicts() const { return m_verdicts; }

    Q_INVOKABLE void start();
    /// The same, awaitable: ends when the run is over (at once without a
    /// connection).
    QCoro::Task<> run();

Q_SIGNALS:
    void changed();

private:
    UnlockCheckDeps m_deps;
    UnlockCheckRows m_rows;
    UnlockHttpRef m_http;
    int m_runSeq = 0;
    int m_verdicts = 0;
    bool m_running = false;
    bool m_needConnect = false;
};

} // namespace kestivo
