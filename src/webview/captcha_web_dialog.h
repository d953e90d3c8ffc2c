#pragma once

// The small dialog that runs a human-verification service: an embedded web
// view (created only when a verification opens) loads the gate's own page
// under the panel's https origin, and the page's one bridge object reports
// the token or the failure. The first of token, failure, main-frame load
// error, the 60 s limit and closing the dialog decides; the rest is ignored.

#include "account/panel/captcha_gate.h"
#include "common/async/completer.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QTimer>

#include <chrono>
#include <memory>

class QWebEnginePage;
class QWebEngineView;
class QWebChannel;
class QWebEngineProfile;

namespace kestivo {

class CaptchaBridge;

class CaptchaWebDialog : public QDialog {
    Q_OBJECT
public:
    /// How long a verification may take until a report arrives.
    static inline std::chrono::milliseconds limit { std::chrono::seconds(account::CaptchaGate::kSolveLimitSeconds) };
    /// The dialog of the attempt in progress, for tests; null between attempts.
    static inline CaptchaWebDialog* current = nullptr;

    /// Shows the dialog and completes with the attempt's result.
    static QCoro::Task<account::CaptchaResult> solve(QString origin, account::CaptchaSpec spec,
                                                     QWidget* parent = nullptr);

    CaptchaWebDialog(const QString& origin, account::CaptchaSpec spec, QWidget* parent = nullptr);
    ~CaptchaWebDialog() override;

    std::shared_ptr<Completer<account::CaptchaResult>> completion() const { return m_done; }

private:
    void finish(account::CaptchaResult result);

    account::CaptchaSpec m_spec;
    std::shared_ptr<Completer<account::CaptchaResult>> m_done;
    QTimer m_limit;
    QWebEngineProfile* m_profile = nullptr;
    QWebEngineView* m_view = nullptr;
    QWebEnginePage* m_page = nullptr;
    QWebChannel* m_channel = nullptr;
    CaptchaBridge* m_bridge = nullptr;
};

/// Makes the dialog the verification gate's solver.
void installCaptchaWebSolver();

} // namespace kestivo
