// A panel call that fails below HTTP reaches the user in the interface's
// language, worded by what failed, whatever text the transport gave it.

#include "boardsdk/board_exceptions.h"
#include "boardsdk/http_service.h"
#include "boardsdk/panel_guard.h"
#include "common/humanize_error.h"
#include "l10n/app_localizations.h"
#include "l10n/intl.h"
#include "sdk_fixture.h"
#include "support/async_test.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::boardsdk;
using kestivo::test::await;

namespace {

// The loaded language is process-wide, so it is reset after each test. inLanguage() looks a key up
// in whichever language was loaded last, so expected texts must be fetched after useLanguage().
class TransportFailureWords : public ::testing::Test {
protected:
    void TearDown() override { Intl::instance().reset(); }
    static void useLanguage(const char* code)
    {
        AppLocalizations::load(LocaleTag { QString::fromLatin1(code), std::nullopt, std::nullopt });
    }
    static QString inLanguage(const char* key) { return appLocalizations().text(QString::fromLatin1(key)); }
};

/// Takes every connection and reads the request, never answering.
class SilentPanel {
public:
    SilentPanel()
    {
        // Port 0 lets the system pick a free port, which url() reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            // The request is taken in and the connection stays open, so the client sees neither an
            // answer nor a close, and only its receive time-out can end the wait.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

/// What the caller of a panel operation gets for the transport error.
std::exception_ptr converted(const TransportError& error)
{
    // Turns the throw into a value: the exception_ptr keeps the exception alive after the handler,
    // so it can be worded and thrown again later.
    try {
        HttpService::throwConverted(error);
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

TEST_F(TransportFailureWords, AReceiveTimeOutIsWordedInTheInterfaceLanguage)
{
    SilentPanel panel;
    // makeService sets the receive time-out to one second, which keeps this test short.
    auto service = test::makeService(panel.url());
    // The failure is caught once, before any of the languages is loaded. Wording it three times
    // shows that the text is chosen when it is shown, not when the call fails.
    std::exception_ptr failure;
    try {
        await(service->getRequest(QStringLiteral("/user/info")));
        ADD_FAILURE() << "a panel that never answers gives no answer";
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure);
    for (const char* language : { "zh_CN", "en", "ru" }) {
        useLanguage(language);
        const QString shown = humanizeError(failure);
        EXPECT_EQ(shown, inLanguage("errRecvTimeout")) << language << ": " << shown.toStdString();
        // The transport's own English wording must not show through, not even in the English
        // interface.
        EXPECT_FALSE(shown.contains(QStringLiteral("ms to receive data"))) << language;
    }
}

TEST_F(TransportFailureWords, EachKindKeepsItsWordsThroughTheOperationsWrapping)
{
    struct Case {
        TransportErrorKind kind;
        std::optional<QNetworkReply::NetworkError> code;
        const char* key;
    };
    // Time-outs and certificate failures are known by their kind alone. A connection error needs
    // the network code to tell refused, reset and unresolved apart; a code with no words of its
    // own falls back to "errConnFailed". The last case shows the code deciding when the kind is
    // only "other".
    const Case cases[] = {
        { TransportErrorKind::connectTimeout, std::nullopt, "errConnTimeout" },
        { TransportErrorKind::sendTimeout, std::nullopt, "errSendTimeout" },
        { TransportErrorKind::receiveTimeout, std::nullopt, "errRecvTimeout" },
        { TransportErrorKind::certificateFailure, std::nullopt, "errSslHandshake" },
        { TransportErrorKind::connectionError, QNetworkReply::ConnectionRefusedError, "errConnRefused" },
        { TransportErrorKind::connectionError, QNetworkReply::RemoteHostClosedError, "errConnReset" },
        { TransportErrorKind::connectionError, QNetworkReply::HostNotFoundError, "errDnsResolve" },
        { TransportErrorKind::connectionError, QNetworkReply::TemporaryNetworkFailureError, "errConnFailed" },
        { TransportErrorKind::other, QNetworkReply::SslHandshakeFailedError, "errSslHandshake" },
    };
    useLanguage("zh_CN");
    for (const Case& c : cases) {
        // A text in no language the interface speaks, and with no phrase
        // the humaniser knows.
        TransportError error(c.kind, PanelRequest {}, QStringLiteral("Die Anfrage ist gescheitert"));
        if (c.code)
            error.underlying
                = UnderlyingError { .text = QStringLiteral("Die Anfrage ist gescheitert"), .code = *c.code };
        const std::exception_ptr raw = converted(error);
        // First the converted error by itself, then the same error inside an operation's wrapping.
        EXPECT_EQ(humanizeError(raw), inLanguage(c.key)) << c.key;
        // An operation's guard wraps it with its own prefix.
        std::function<QCoro::Task<int>()> operation = [raw]() -> QCoro::Task<int> {
            // The co_return after this is never reached, but it makes the lambda a coroutine.
            // Without it the exception would leave the call itself instead of the awaited task.
            std::rethrow_exception(raw);
            co_return 0;
        };
        try {
            await(guarded<int>(QStringLiteral("获取用户信息失败: "), operation));
            ADD_FAILURE() << c.key;
        } catch (const std::exception& e) {
            // Full equality also shows that the guard's prefix does not end up in the text.
            EXPECT_EQ(humanizeError(e), inLanguage(c.key)) << c.key;
        }
    }
    // An error the panel answered with keeps the panel's own words.
    TransportError answered(TransportErrorKind::errorStatus, PanelRequest {}, QStringLiteral("邮箱或密码错误"));
    // The response with its status is what sets this error apart from the failures above: here
    // there are words of the panel to keep.
    answered.response = PanelResponse {};
    answered.response->status = 400;
    EXPECT_EQ(humanizeError(converted(answered)), QStringLiteral("邮箱或密码错误"));
}

} // namespace
