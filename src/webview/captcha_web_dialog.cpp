/*
 * Runs one verification attempt from a web page to a single result. solve() opens the dialog and
 * waits on its completer, while the constructor injects the bridge script, registers the bridge
 * object on a web channel, starts the time limit and loads the gate's page. Reports, load errors,
 * the timeout and closing the dialog all end in finish(), which lets only the first one through
 * and schedules the dialog's deletion. installCaptchaWebSolver() connects this path to the gate.
 */
#include "webview/captcha_web_dialog.h"

#include "common/localized_text_source.h"
#include "common/log/common_print.h"
#include "common/text_keys.h"
#include "webview/captcha_bridge.h"

#include <QFile>
#include <QLabel>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace kestivo {

namespace {

using account::CaptchaFailure;
using account::CaptchaResult;

void log(const QString& message)
{
    commonPrint().log(message);
}

/// The bridge wiring, run in the page before its own scripts: reports made
/// before the channel is up wait in window.captchaPending.
QString bridgeScript()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (file.open(QIODevice::ReadOnly))
        source = QString::fromUtf8(file.readAll());
    // The leading newline and semicolon end the library's text, so that the function below cannot
    // be parsed as a continuation of it.
    return source
        + QStringLiteral("\n;(function () {\n"
                         "  new QWebChannel(qt.webChannelTransport, function (channel) {\n"
                         "    window.captchaBridge = function (o) { channel.objects.captcha.report(o); };\n"
                         "    if (window.captchaPending) { window.captchaBridge(window.captchaPending); }\n"
                         "  });\n"
                         "})();\n");
}

class CaptchaPage : public QWebEnginePage {
public:
    CaptchaPage(QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent)
    { }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int,
                                  const QString&) override
    {
        // Info messages and those the gate's filter turns down are dropped; the rest are logged,
        // cut to 200 characters.
        if (level == InfoMessageLevel || !account::CaptchaGate::keepConsoleMessage(message))
            return;
        log(QStringLiteral("[captcha-console] ")
            + (level == ErrorMessageLevel ? QStringLiteral("error") : QStringLiteral("warning")) + QStringLiteral(": ")
            + message.left(200));
    }
    /// The page stays where it was put: the main frame follows no link.
    bool acceptNavigationRequest(const QUrl&, NavigationType type, bool isMainFrame) override
    {
        // Sub-frames pass before the counter is touched. The first main-frame request sees 1 and
        // passes, leaving 0; the next sees 0 and is refused unless it is a reload.
        return !isMainFrame || m_firstLoad-- > 0 || type == NavigationTypeReload;
    }

private:
    int m_firstLoad = 1;
};

} // namespace

CaptchaWebDialog::CaptchaWebDialog(const QString& origin, account::CaptchaSpec spec, QWidget* parent)
    : QDialog(parent)
    , m_spec(std::move(spec))
    , m_done(Completer<CaptchaResult>::create())
{
    // Deletion is left to finish(), so closing the dialog must not delete it as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(localizedText(msg::captchaComplete));
    resize(360, m_spec.kind == account::CaptchaKind::recaptchaV2 ? 520 : 260);

    // A private profile: nothing of the verification stays on disk.
    m_profile = new QWebEngineProfile(this);
    // The page goes before its profile (see the destructor).
    auto* page = new CaptchaPage(m_profile, nullptr);
    m_page = page;
    page->setBackgroundColor(Qt::transparent);
    QWebEngineScript wiring;
    wiring.setName(QStringLiteral("captcha-bridge"));
    wiring.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The page's own scripts must see window.captchaBridge, and an isolated world would keep it in
    // a window object of its own.
    wiring.setWorldId(QWebEngineScript::MainWorld);
    wiring.setRunsOnSubFrames(false);
    wiring.setSourceCode(bridgeScript());
    page->scripts().insert(wiring);

    m_bridge = new CaptchaBridge(
        [this](CaptchaReport report) {
            if (report.ok) {
                finish(CaptchaResult { report.text, std::nullopt });
            } else {
                log(QStringLiteral("[captcha] 控件回报失败: ") + report.text);
                finish(CaptchaResult { std::nullopt, CaptchaFailure::rejected });
            }
        },
        this);
    m_channel = new QWebChannel(this);
    // The name must match channel.objects.captcha in bridgeScript().
    m_channel->registerObject(QStringLiteral("captcha"), m_bridge);
    page->setWebChannel(m_channel);

    m_view = new QWebEngineView(this);
    m_view->setPage(page);
    auto* caption = new QLabel(localizedText(msg::captchaComplete), this);
    caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(m_view, 1);

    // A successful load decides nothing: the limit keeps running until the page reports.
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok)
            return;
        log(QStringLiteral("[captcha] 主框架加载失败: 页面未能加载"));
        finish(CaptchaResult { std::nullopt, CaptchaFailure::unreachable });
    });
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        // The cast drops fractions of a second: a limit of 1500 ms is logged as 1.
        log(QStringLiteral("[captcha] %1 控件 %2s 未就绪,判定不可达")
                .arg(m_spec.kindName())
                .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
        finish(CaptchaResult { std::nullopt, CaptchaFailure::unreachable });
    });
    connect(this, &QDialog::finished, this, [this](int) {
        finish(CaptchaResult { std::nullopt, CaptchaFailure::cancelled });
    });

    // Started before the load, so loading time counts towards the limit.
    m_limit.start(limit);
    // The base address gives the page the origin derived from the panel's, although its HTML comes
    // from memory.
    page->setHtml(account::CaptchaGate::buildCaptchaHtml(m_spec),
                  QUrl(account::CaptchaGate::captchaWebViewOrigin(origin) + u'/'));
}

CaptchaWebDialog::~CaptchaWebDialog()
{
    // A newer attempt may have taken over current while this dialog waited for its deferred
    // deletion; its pointer must stay.
    if (current == this)
        current = nullptr;
    // A profile released while a page still uses it is never freed.
    delete m_view;
    m_view = nullptr;
    delete m_page;
    m_page = nullptr;
    // Covers a dialog destroyed without a result, for example along with its parent: solve() would
    // otherwise wait forever.
    m_done->complete(CaptchaResult { std::nullopt, CaptchaFailure::cancelled });
}

void CaptchaWebDialog::finish(CaptchaResult result)
{
    // Later outcomes stop here, such as a dialog closed after its token arrived.
    if (m_done->isCompleted())
        return;
    m_limit.stop();
    m_done->complete(std::move(result));
    if (isVisible())
        hide();
    // Deferred because finish() can be running inside a callback of the page or bridge that this
    // dialog owns.
    deleteLater();
}

QCoro::Task<CaptchaResult> CaptchaWebDialog::solve(QString origin, account::CaptchaSpec spec, QWidget* parent)
{
    auto* dialog = new CaptchaWebDialog(origin, std::move(spec), parent);
    current = dialog;
    // A shared copy of the completer, since the dialog may be deleted before the coroutine
    // resumes.
    auto done = dialog->completion();
    dialog->setModal(true);
    // Shown without a nested event loop: the coroutine suspends below and the application's own
    // loop goes on.
    dialog->show();
    co_return co_await done->future();
}

void installCaptchaWebSolver()
{
    // No parent is passed, so dialogs opened through the gate are top-level windows and, being
    // modal, block the whole application.
    account::CaptchaGate::solver = [](QString origin, account::CaptchaSpec spec) {
        return CaptchaWebDialog::solve(std::move(origin), std::move(spec));
    };
}

} // namespace kestivo
