#include "webview/chat_panel.h"

#include "common/async/detached_task.h"
#include "common/localized_text_source.h"
#include "common/log/file_logger.h"
#include "common/text_keys.h"
#include "desktop/web_view_environment.h"
#include "desktop/window_geometry.h"
#include "ui/dialog_service.h"
#include "ui/theme.h"
#include "views/chat/chat_page_model.h"
#include "webview/chat_navigation_policy.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

namespace kestivo {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("chat_panel"));
    return instance;
}

QString text(const char* key)
{
    return localizedText(TextKey(key));
}

QString css(const QColor& colour)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

/// The chat's page: every navigation asks the chat page's policy, and the
/// page's scripts raise no dialogs of their own.
class ChatWebPage : public QWebEnginePage {
public:
    /// linkFollowed: a link (not a redirect, form or reload). The engine
    /// reports a script's move of the page as a link too.
    using Policy = std::function<bool(const QUrl& target, bool mainFrame, bool linkFollowed)>;
    ChatWebPage(QWebEngineProfile* profile, Policy policy)
        : QWebEnginePage(profile, nullptr)
        , m_policy(std::move(policy))
    { }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        return m_policy(url, isMainFrame, type == NavigationTypeLinkClicked);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override { }
    // A vendor's script (or one injected into it) could otherwise put a box
    // of its choosing over the client, in the client's own look, asking for
    // anything: alert returns at once, confirm answers no, prompt cancels.
    void javaScriptAlert(const QUrl&, const QString&) override { }
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }

private:
    Policy m_policy;
};

} // namespace

/// A turning arc, drawn while the chat loads.
class ChatBusyIndicator : public QWidget {
public:
    explicit ChatBusyIndicator(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("chat-progress"));
        setFixedSize(36, 36);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_turn.setInterval(16);
        QObject::connect(&m_turn, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 6) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_turn.start(); }
    void hideEvent(QHideEvent*) override { m_turn.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::Highlight), 3.5, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.drawArc(rect().adjusted(4, 4, -4, -4), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_turn;
    int m_angle = 0;
};

namespace {

QWidget* centred(QWidget* child, QWidget* parent)
{
    auto* face = new QWidget(parent);
    auto* layout = new QVBoxLayout(face);
    layout->addStretch(1);
    layout->addWidget(child, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return face;
}

} // namespace

ChatPanel::ChatPanel(ChatPanelWiring wiring)
    : QWidget(nullptr, Qt::FramelessWindowHint)
    , m_wiring(std::move(wiring))
{
    setObjectName(QStringLiteral("chat-panel"));
    setAttribute(Qt::WA_StyledBackground);
    resize(kWidth, 720);

    auto* titleBar = new QWidget(this);
    titleBar->setFixedHeight(52);
    auto* close = new QToolButton(titleBar);
    close->setObjectName(QStringLiteral("chat-close"));
    close->setText(QStringLiteral("✕"));
    m_close = close;
    close->setAutoRaise(true);
    close->setFixedSize(40, 40);
    connect(close, &QToolButton::clicked, this, &ChatPanel::closePanel);
    auto* title = new QLabel(titleBar);
    m_title = title;
    title->setObjectName(QStringLiteral("chat-title"));
    title->setAlignment(Qt::AlignCenter);
    auto* bar = new QHBoxLayout(titleBar);
    bar->setContentsMargins(6, 0, 6, 0);
    bar->addWidget(close);
    bar->addWidget(title, 1);
    // Keeps the title centred on the panel.
    bar->addSpacing(40);
    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setObjectName(QStringLiteral("chat-rule"));
    rule->setAttribute(Qt::WA_StyledBackground);

    auto* body = new QWidget(this);
    m_body = new QStackedLayout(body);
    m_progressFace = centred(new ChatBusyIndicator(body), body);
    m_body->addWidget(m_progressFace);

    m_webFace = new QWidget(body);
    m_view = new QWebEngineView(m_webFace);
    m_view->setObjectName(QStringLiteral("chat-web-view"));
    auto* webLayout = new QStackedLayout(m_webFace);
    webLayout->setStackingMode(QStackedLayout::StackAll);
    m_overlay = new ChatBusyIndicator(m_webFace);
    auto* overlayFace = centred(m_overlay, m_webFace);
    overlayFace->setAttribute(Qt::WA_TransparentForMouseEvents);
    webLayout->addWidget(overlayFace);
    webLayout->addWidget(m_view);
    m_body->addWidget(m_webFace);

    m_errorFace = new QWidget(body);
    auto* icon = new QLabel(QStringLiteral("!"), m_errorFace);
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    icon->setObjectName(QStringLiteral("chat-error-icon"));
    m_error = new QLabel(m_errorFace);
    m_error->setObjectName(QStringLiteral("chat-error"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    auto* again = new QPushButton(m_errorFace);
    m_retry = again;
    again->setObjectName(QStringLiteral("chat-retry"));
    again->setCursor(Qt::PointingHandCursor);
    connect(again, &QPushButton::clicked, this, &ChatPanel::retry);
    auto* errorLayout = new QVBoxLayout(m_errorFace);
    errorLayout->setContentsMargins(32, 0, 32, 0);
    errorLayout->setSpacing(14);
    errorLayout->addStretch(1);
    errorLayout->addWidget(icon, 0, Qt::AlignHCenter);
    errorLayout->addWidget(m_error);
    errorLayout->addWidget(again, 0, Qt::AlignHCenter);
    errorLayout->addStretch(1);
    m_body->addWidget(m_errorFace);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addWidget(rule);
    layout->addWidget(body, 1);
    refresh();
    // A change of light and dark while the panel is open.
    connect(Theme::instance(), &Theme::changed, this, [this] {
        if (isVisible())
            refresh();
    });
}

void ChatPanel::refresh()
{
    m_title->setText(text("onlineSupportTitle"));
    m_close->setToolTip(text("close"));
    // The button shows a glyph; assistive tools read its name.
    m_close->setAccessibleName(text("close"));
    m_retry->setText(text("retry"));

    const Theme* theme = Theme::instance();
    QPalette colours = palette();
    colours.setColor(QPalette::Window, theme->surface());
    colours.setColor(QPalette::WindowText, theme->textPrimary());
    colours.setColor(QPalette::Highlight, theme->primary());
    setPalette(colours);
    const QString sheet = QStringLiteral(
        "QWidget#chat-panel { background: %6; }"
        "QLabel#chat-title { color: %1; font-size: 17px; font-weight: 600; }"
        "QToolButton#chat-close { border: none; font-size: 18px; color: %1; }"
        "QWidget#chat-rule { background: %2; }"
        "QLabel#chat-error { color: %3; font-size: 14px; }"
        "QLabel#chat-error-icon { border: 3px solid %3; border-radius: 24px; color: %3; font-size: 26px; "
        "font-weight: 700; }"
        "QPushButton#chat-retry { background: %4; color: %5; border: none; border-radius: 10px; "
        "padding: 9px 28px; font-size: 15px; }");
    setStyleSheet(sheet.arg(css(theme->textPrimary()), css(theme->border()), css(theme->textSecondary()),
                            css(theme->primary()), css(theme->onPrimary()), css(theme->surface())));
}

ChatPanel::~ChatPanel()
{
    if (m_host)
        m_host->removeEventFilter(this);
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    ChatSession::instance().runScript = nullptr;
    // A profile released while a page still uses it is never freed.
    delete m_view;
    m_view = nullptr;
    delete m_page;
    m_page = nullptr;
}

void ChatPanel::open(const account::ChatPageParameters& parameters)
{
    if (m_model)
        closePanel();
    refresh();
    ChatPageDeps deps;
    deps.identity = m_wiring.identity;
    deps.crispEmbedBase = m_wiring.crispEmbedBase;
    deps.texts = { text("loadingCustomerService"), text("loadFailedCheckNetwork"), text("loadTimeoutCheckNetwork") };
    auto* model = new ChatPageModel(parameters, std::move(deps));
    m_model = model;
    connect(model, &ChatPageModel::changed, this, &ChatPanel::sync);
    connect(model, &QObject::destroyed, this, [this, model] {
        if (m_model == model || m_model.isNull())
            closePanel();
    });
    model->start();
    sync();
    dock();
    show();
    raise();

    DialogService* dialogs = DialogService::instance();
    m_barrier = dialogs->attached();
    if (m_barrier) {
        // The backdrop owns the page's model: a tap on it closes the chat.
        const QUrl barrier(QStringLiteral("qrc:/qt/qml/Kestivo/views/chat/ChatPanelBarrier.qml"));
        detachTask(
            [](DialogService* dialogs, QUrl barrier, ChatPageModel* model, QPointer<ChatPanel> self) -> QCoro::Task<> {
                const QPointer<ChatPageModel> shown(model);
                co_await dialogs->showCommonDialog(barrier, model);
                // Gone with the backdrop, without waiting for the model to go.
                if (self && shown && self->m_model == shown)
                    self->closePanel();
            }(dialogs, barrier, model, QPointer<ChatPanel>(this)));
    } else {
        model->setParent(this);
    }
}

void ChatPanel::closePanel()
{
    ChatPageModel* model = m_model;
    m_model = nullptr;
    hide();
    if (!model)
        return;
    disconnect(model, nullptr, this, nullptr);
    DialogService* dialogs = DialogService::instance();
    if (m_barrier && dialogs->model() == model)
        dialogs->dismiss();
    else if (model->parent() == this)
        model->deleteLater();
    m_barrier = false;
}

void ChatPanel::retry()
{
    if (m_model)
        m_model->retry();
}

QString ChatPanel::face() const
{
    QWidget* current = m_body->currentWidget();
    return current == m_errorFace ? QStringLiteral("error")
        : current == m_webFace    ? QStringLiteral("web")
                                  : QStringLiteral("progress");
}

bool ChatPanel::progressShown() const
{
    return face() == QLatin1String("progress") || (face() == QLatin1String("web") && !m_overlay->isHidden());
}

QString ChatPanel::errorText() const
{
    return m_error->text();
}

void ChatPanel::sync()
{
    if (!m_model)
        return;
    if (m_model->failed()) {
        m_error->setText(text("webviewLoadFailed") + u'\n' + m_model->errorText());
        m_body->setCurrentWidget(m_errorFace);
        return;
    }
    const QUrl url = m_model->url();
    if (url.isEmpty()) {
        m_body->setCurrentWidget(m_progressFace);
        return;
    }
    usePage(m_model->keepAliveId());
    if (url != m_loaded) {
        // Only web addresses load; the chat page never names anything else.
        if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
            m_model->loadFailed(QStringLiteral("not a web address"));
            return;
        }
        m_loaded = url;
        m_page->load(url);
    }
    m_overlay->setVisible(m_model->loading());
    m_body->setCurrentWidget(m_webFace);
}

void ChatPanel::usePage(const QString& keepAliveId)
{
    if (m_page && keepAliveId == m_keepAliveId)
        return;
    m_keepAliveId = keepAliveId;
    m_loaded.clear();
    QWebEnginePage* old = m_page;
    QWebEngineProfile* oldProfile = m_profile;
    // Memory only: a new session starts with nothing of the last visitor's.
    m_profile = new QWebEngineProfile(this);
    QPointer<ChatPanel> self(this);
    auto* page = new ChatWebPage(m_profile, [self](const QUrl& target, bool mainFrame, bool linkFollowed) {
        if (!self)
            return false;
        // A refused move leaves the page where it is: the engine reports no
        // failed load for it, so the chat stays as it was.
        switch (ChatNavigationPolicy(self->m_loaded).decide(target, mainFrame)) {
        case WebViewNavAction::stay:
            return true;
        case WebViewNavAction::openExternal:
            // A script moves the page as a followed link would: only the
            // user's own click (one trip each) sends the browser elsewhere.
            if (self->m_model && linkFollowed && self->takeUserAction())
                self->m_model->navigationRequested(target, mainFrame);
            return false;
        case WebViewNavAction::block:
            break;
        }
        logger().warning(QStringLiteral("[WindowsChat] 拦截导航: ") + target.scheme() + u':');
        return false;
    });
    m_page = page;
    // Popups only from the user's click, never from a script on its own.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // The chat gets no camera, microphone, location or notifications: each
    // ask is answered no at once (an unanswered one would hang the widget).
    connect(page, &QWebEnginePage::featurePermissionRequested, page,
            [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(page, &QWebEnginePage::loadingChanged, this, [this, page](const QWebEngineLoadingInfo& info) {
        if (page != m_page || !m_model)
            return;
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            m_model->loadFinished();
        else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            m_model->loadFailed(info.errorString());
    });
    connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        // The chat opens no windows of its own; links the user opens leave
        // through the policy.
        const QUrl target = request.requestedUrl();
        if (m_model && request.isUserInitiated()
            && ChatNavigationPolicy(m_loaded).decide(target, true) == WebViewNavAction::openExternal)
            m_model->navigationRequested(target, true);
    });
    m_view->setPage(page);
    delete old;
    delete oldProfile;
    QPointer<QWebEnginePage> live(page);
    ChatSession::instance().runScript = [live](const QString& script) {
        if (live)
            live->runJavaScript(script);
    };
    logger().info(QStringLiteral("[WindowsChat] WebView 创建成功"));
}

void ChatPanel::dock()
{
    QWindow* host = m_wiring.hostWindow ? m_wiring.hostWindow() : nullptr;
    // Esc closes the panel wherever its focus is, the web page's text
    // fields included: the page takes every key its widget is given, so the
    // key is caught as the window system hands it to the panel's window.
    winId();
    windowHandle()->installEventFilter(this);
    if (host != m_host) {
        if (m_host)
            m_host->removeEventFilter(this);
        m_host = host;
        if (host) {
            // A native window inside the main window: it moves and stacks
            // with it.
            winId();
            windowHandle()->setParent(host);
            host->installEventFilter(this);
        }
    }
    if (m_host) {
        // Below the window's own title band: its pin, minimise, maximise and
        // close stay reachable while the chat is open (a native view would
        // cover them, whatever the window draws above its content).
        const int top = std::min(static_cast<int>(WindowGeometry::kHeaderHeight), m_host->height());
        const int width = std::min(kWidth, m_host->width());
        setGeometry(m_host->width() - width, top, width, m_host->height() - top);
    }
}

bool ChatPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize && isVisible())
        dock();
    if (watched == windowHandle() && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && isVisible()) {
        closePanel();
        return true;
    }
    if (watched == windowHandle()
        && (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyPress
            || event->type() == QEvent::TouchEnd))
        m_sinceUserAction.start();
    return QWidget::eventFilter(watched, event);
}

bool ChatPanel::takeUserAction()
{
    // As long as a browser grants a page after a click.
    constexpr qint64 kActionMs = 5000;
    const bool fresh = m_sinceUserAction.isValid() && m_sinceUserAction.elapsed() < kActionMs;
    m_sinceUserAction.invalidate();
    return fresh;
}

void ChatPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        closePanel();
    else
        QWidget::keyPressEvent(event);
}

std::unique_ptr<ChatPanel> installChatPanel(ChatPanelWiring wiring)
{
    auto panel = std::make_unique<ChatPanel>(std::move(wiring));
    QPointer<ChatPanel> live(panel.get());
    account::CustomerServiceHelper::webViewAvailable = [] { return WebView2Check::isInstalled(); };
    account::CustomerServiceHelper::showChatPanel = [live](const account::ChatPageParameters& parameters) {
        if (live)
            live->open(parameters);
    };
    QObject::connect(panel.get(), &QObject::destroyed, [] {
        account::CustomerServiceHelper::webViewAvailable = nullptr;
        account::CustomerServiceHelper::showChatPanel = nullptr;
    });
    return panel;
}

} // namespace kestivo
