// The image host upload against the stand-in's image host, a real process
// on loopback.

#include "common/async/time_box.h"
#include "l10n/localization.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/stand_in_panel.h"
#include "usercentre/imgbb_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using namespace std::chrono_literals;
using usercentre::ImgBBService;

/// Characters a query must carry escaped.
const QString kKey = QStringLiteral("k+y/&x=1#2 z");

// Starts a host process of its own for each test, so the counters and modes of one test cannot
// reach the next. A test steers the host through control(), uploads through the service, and reads
// back from the host what arrived.
class ImgBBUpload : public ::testing::Test {
protected:
    void SetUp() override
    {
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
        // Port 0 lets the system pick a free port, so parallel runs do not collide; the real port
        // comes back from the start.
        port = startStandInPanel(process, { "--port", "0", "--kind", "xboard" });
        // A fatal failure here skips the test body, while TearDown still runs and stops the
        // process.
        ASSERT_GT(port, 0);
        // A proxy configured on the machine could otherwise catch the loopback requests.
        client.setProxy(QNetworkProxy::NoProxy);
        ASSERT_TRUE(dir.isValid());
        // Tells the host which key to accept. The key is escaped because its "&" and "#" would end
        // the parameter early.
        control(QStringLiteral("mode=ok&key=") + QString::fromLatin1(QUrl::toPercentEncoding(kKey)));
    }
    void TearDown() override { stopStandInPanel(process); }

    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)); }
    // Sends settings to the host and returns its report. An empty query changes nothing and only
    // reads, which is how uploads() works. An answer that is no JSON object comes back empty, so
    // its counters read as 0.
    QJsonObject control(const QString& query)
    {
        QNetworkReply* reply = client.get(QNetworkRequest(QUrl(base().toString() + "/_sim/image-host?" + query)));
        waitUntil([&] { return reply->isFinished(); }, 10s);
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        // The access manager leaves finished replies to the caller.
        delete reply;
        return answer;
    }
    QByteArray fetch(const QString& url)
    {
        QNetworkReply* reply = client.get(QNetworkRequest(QUrl(url)));
        waitUntil([&] { return reply->isFinished(); }, 10s);
        const QByteArray body = reply->readAll();
        delete reply;
        return body;
    }
    QString file(const QByteArray& bytes)
    {
        // The number gives each call a new name, so one test can hold several files at once. The
        // file is flushed and closed when "out" leaves the scope, before the caller sees the path.
        const QString path = dir.filePath(QStringLiteral("shot-%1.png").arg(++files));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }
    /// The message of what the upload threw, or "ok: " and the address.
    QString outcome(ImgBBService& service, const QString& path)
    {
        // Folds success and failure into one text, so a table can compare both. Where the type of
        // the exception matters, a test awaits the upload itself.
        try {
            return QStringLiteral("ok: ") + await(service.uploadImage(path));
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
    }
    int uploads() { return control(QString()).value(QStringLiteral("uploads")).toInt(); }

    QProcess process;
    quint16 port = 0;
    QNetworkAccessManager client;
    QTemporaryDir dir;
    int files = 0;
};

TEST_F(ImgBBUpload, TheKeyTravelsEscapedAndThePictureComesBack)
{
    LogCapture logs;
    ImgBBService service(kKey, &client, base());
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    const QString result = outcome(service, file(png));
    ASSERT_TRUE(result.startsWith(QStringLiteral("ok: http://127.0.0.1:"))) << result.toStdString();
    // The 4 is the length of "ok: ".
    EXPECT_EQ(fetch(result.mid(4)), png);
    const QString seen = control(QString()).value(QStringLiteral("last_query")).toString();
    // The plus has to travel as %2B, since a bare plus in a query may be read as a space; the
    // space itself goes as %20.
    EXPECT_EQ(seen, QStringLiteral("key=k%2By%2F%26x%3D1%232%20z"));
    // Neither the plain key nor its escaped form may be logged; mid(4) drops "key=" from the
    // query.
    for (const QString& line : logs.lines)
        EXPECT_FALSE(line.contains(kKey) || line.contains(seen.mid(4))) << line.toStdString();
}

TEST_F(ImgBBUpload, EachRefusalOfTheHostGivesItsText)
{
    struct Case {
        const char* mode;
        const char* key;
        const char* message;
    };
    // A null key stands for the fixture's own. In the last row the host is back in its normal
    // mode, so the 400 comes from its comparison of the keys.
    const Case cases[] = {
        { "http400", nullptr, "Upload failed (HTTP 400)" },
        { "refused", nullptr, "Invalid image" },
        // No message of the host's own: the general text.
        { "refused-bare", nullptr, "Image upload failed" },
        { "ok", "another-key", "Upload failed (HTTP 400)" },
    };
    // The content is not inspected before sending: the refusals below are the host's, and the next
    // test uploads the same bytes with success.
    const QString path = file("not really a picture");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        control(QStringLiteral("mode=") + QLatin1String(c.mode));
        ImgBBService service(c.key ? QString::fromLatin1(c.key) : kKey, &client, base());
        EXPECT_EQ(outcome(service, path), QString::fromUtf8(c.message));
    }
}

TEST_F(ImgBBUpload, OnlyAPlainWebAddressComesBackForTheImageLine)
{
    // The address goes into the message as "![image](address)": one that
    // could end that line or open another place is the host's fault.
    const std::pair<const char*, bool> cases[] = {
        { "https://i.ibb.co/abc/shot.png", true },
        { "https://i.test/a.png)\n[open](javascript:alert(1))", false },
        { "https://i.test/a.png) ![x](https://elsewhere.test/y.png", false },
        { "javascript:alert(1)", false },
        { "file:///etc/passwd", false },
        { "https://i.test/a b.png", false },
        { "https:///no-host.png", false },
    };
    const QString path = file("not really a picture");
    ImgBBService service(kKey, &client, base());
    for (const auto& [address, accepted] : cases) {
        SCOPED_TRACE(address);
        // Escaped, because the addresses hold line breaks, spaces and brackets that must reach the
        // host unchanged.
        control(QStringLiteral("address=") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(address))));
        const QString result = outcome(service, path);
        if (accepted)
            EXPECT_EQ(result, QStringLiteral("ok: ") + QString::fromUtf8(address));
        else
            EXPECT_EQ(result, QStringLiteral("FormatException: the image host's answer holds no address"));
    }
}

TEST_F(ImgBBUpload, FiveMegabytesAreSentOneByteMoreIsRefusedWithoutARequest)
{
    ImgBBService service(kKey, &client, base());
    // Exactly the limit, so the comparison in the service has to let equality through.
    const QByteArray limit(ImgBBService::kMaxImageBytes, 'x');
    EXPECT_TRUE(outcome(service, file(limit)).startsWith(QStringLiteral("ok: ")));
    EXPECT_EQ(control(QString()).value(QStringLiteral("last_size")).toInteger(), ImgBBService::kMaxImageBytes);
    // The host's own count shows whether a request went out; the message alone would not tell a
    // local refusal from a remote one.
    const int before = uploads();
    EXPECT_EQ(outcome(service, file(limit + 'x')), QStringLiteral("Image must be 5 MB or smaller"));
    EXPECT_EQ(uploads(), before);

    // Without a key nothing is read: a file that does not exist is not even looked at.
    ImgBBService unconfigured(QString(), &client, base());
    // The missing file proves the order: if the file were opened first, its error would come
    // instead of this text.
    EXPECT_EQ(outcome(unconfigured, dir.filePath(QStringLiteral("missing.png"))),
              QStringLiteral("Image upload is not available"));
    EXPECT_EQ(uploads(), before);
}

TEST_F(ImgBBUpload, AHostSilentPastTheBoxIsATimeOut)
{
    control(QStringLiteral("mode=slow"));
    ImgBBService service(kKey, &client, base());
    // Shortened so that the test does not sit through the service's normal limit.
    service.setTimeBox(500ms);
    const QString path = file("x");
    // The time-out keeps its own type instead of becoming one of the upload texts, so callers can
    // tell it apart.
    EXPECT_THROW(await(service.uploadImage(path)), TimeoutException);
}

TEST(ImgBBAddress, ThePathFollowsTheConfiguredBase)
{
    // The slash at the end of the base is not doubled, and the "&" in the key is escaped so that
    // it does not start a second parameter.
    EXPECT_EQ(ImgBBService::uploadUrl(QUrl(QStringLiteral("https://host.test/")), QStringLiteral("a&b"))
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://host.test/1/upload?key=a%26b"));
    // A path in the base is kept in front of the upload path.
    EXPECT_EQ(ImgBBService::uploadUrl(QUrl(QStringLiteral("http://127.0.0.1:9/img")), QStringLiteral("k")).toString(),
              QStringLiteral("http://127.0.0.1:9/img/1/upload?key=k"));
}

} // namespace
} // namespace kestivo::test
