/*
 * Checks what an icon shows for a given source: the picture, the default, or an empty box. Web
 * addresses go through a store that downloads from a loopback server and keeps files in a
 * temporary directory, base64 data is decoded in place, and other addresses are not fetched. The
 * fixture hands its store to the icon class before a test and takes it back afterwards. Its
 * helpers set a source, wait for the store to report, and then return either the icon's state or
 * its painted pixels.
 */
#include "widgets/common_target_icon.h"
#include "widgets/target_icon_store.h"

#include "support/async_test.h"

#include <QBuffer>
#include <QDir>
#include <QHttpServer>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using Shown = CommonTargetIcon::Shown;

namespace {

// Solid red, so that hasRed can recognise this picture if it ever turns up inside another one.
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

const QByteArray kSvg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><rect width='10' height='10' "
                        "fill='blue'/></svg>";

// An icon host on loopback: a PNG, an SVG, garbage, a missing file and one
// far too large; it counts the requests per path.
struct IconHost {
    QHttpServer server;
    quint16 port = 0;
    // Counted before the name is looked at, so a request that ends in 404 counts as well.
    QHash<QString, int> requests;
    QHash<QString, QByteArray> svgs;

    IconHost()
    {
        server.route("/<arg>", [this](const QString& name, const QHttpServerRequest&) {
            ++requests[name];
            if (name == QLatin1String("a.png"))
                return QHttpServerResponse("image/png", pngBytes());
            if (name == QLatin1String("b.svg"))
                return QHttpServerResponse("image/svg+xml", kSvg);
            if (name == QLatin1String("garbage.png"))
                return QHttpServerResponse("image/png", QByteArray("not an image at all"));
            // Looked up on each request, so a test can add a picture after the server has started.
            if (svgs.contains(name))
                return QHttpServerResponse("image/svg+xml", svgs.value(name));
            // These 3,145,728 bytes are no valid PNG either, yet the expected result differs from
            // that of garbage.png: an empty box means refused as a download, the default would
            // mean stored but not decodable.
            if (name == QLatin1String("huge.png"))
                return QHttpServerResponse("image/png", QByteArray(3 * 1024 * 1024, 'x'));
            return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
        });
        // With no port given the system picks a free one, which url() then puts into the
        // addresses; 0 would mean that listening failed.
        port = server.listen(QHostAddress::LocalHost);
    }
    QString url(const char* name) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(name); }
};

class TargetIcon : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        CommonTargetIcon::setStoreForTesting(&store);
    }
    // The store is a member of the fixture and dies with it, so the icon class must not keep the
    // pointer beyond the test.
    void TearDown() override { CommonTargetIcon::setStoreForTesting(nullptr); }

    /// The icon for `src` once it has settled (a fetch ended or none ran).
    Shown settle(const QString& src)
    {
        // A new icon for each call, so a second call with the same address tests the store's cache
        // and not something the first icon still held.
        CommonTargetIcon icon;
        icon.setSize(QSizeF(24, 24));
        // No ready signal is to be expected for an address that is not fetched or a file already
        // stored, so the wait counts as over from the start; otherwise it would run until its
        // timeout.
        bool ended = !TargetIconStore::fetchable(QUrl(src)) || QFile::exists(store.pathFor(src));
        // Connected before the source is set, so that an early signal is not missed. The address
        // is not compared: any ready signal ends the wait, which is enough while one icon loads at
        // a time.
        auto c = QObject::connect(&store, &TargetIconStore::ready, [&] { ended = true; });
        icon.setSrc(src);
        waitUntil([&] { return ended; });
        // The lambda refers to a local variable, so the connection must not outlive this call; the
        // store does.
        QObject::disconnect(c);
        QCoreApplication::processEvents();
        return icon.shown();
    }

    /// The icon for `src` as drawn into a box of 24 by 24.
    QImage drawn(const QString& src)
    {
        CommonTargetIcon icon;
        icon.setSize(QSizeF(24, 24));
        bool ended = !TargetIconStore::fetchable(QUrl(src)) || QFile::exists(store.pathFor(src));
        auto c = QObject::connect(&store, &TargetIconStore::ready, [&] { ended = true; });
        icon.setSrc(src);
        waitUntil([&] { return ended; });
        QObject::disconnect(c);
        QCoreApplication::processEvents();
        QImage out(24, 24, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, and leftovers could pass for red in the checks made
        // on the result.
        out.fill(Qt::transparent);
        QPainter painter(&out);
        icon.paint(&painter);
        return out;
    }

    // The order of these members matters: the store takes its path from the directory, and being
    // destroyed in reverse order, it is gone before the directory is removed.
    QTemporaryDir dir;
    TargetIconStore store { dir.path() + QStringLiteral("/icons") };
    IconHost host;
};

TEST_F(TargetIcon, FetchesOnceAndShowsImagesOrTheDefaultForUndecodableFiles)
{
    EXPECT_EQ(settle(host.url("a.png")), Shown::Image);
    EXPECT_EQ(settle(host.url("a.png")), Shown::Image);
    EXPECT_EQ(host.requests.value("a.png"), 1) << "served from the cache the second time";
    // Only the hash of the address names the file.
    EXPECT_EQ(QDir(dir.path() + "/icons").entryList(QDir::Files),
              QStringList { QFileInfo(store.pathFor(host.url("a.png"))).fileName() });
    EXPECT_EQ(QFileInfo(store.pathFor(host.url("a.png"))).fileName().size(), 64);

    EXPECT_EQ(settle(host.url("b.svg")), Shown::Image);
    // The download itself succeeded, so this is a picture that cannot be decoded and gets the
    // default. A failed download leaves the box empty instead.
    EXPECT_EQ(settle(host.url("garbage.png")), Shown::Default);
}

TEST_F(TargetIcon, FailedDownloadsLeaveTheBoxEmpty)
{
    EXPECT_EQ(settle(host.url("missing.png")), Shown::Empty);
    EXPECT_EQ(settle(host.url("huge.png")), Shown::Empty);
    EXPECT_FALSE(QFile::exists(store.pathFor(host.url("huge.png"))));
    // Relies on nothing listening on port 1 of the loopback address, so that the connection is
    // refused.
    EXPECT_EQ(settle(QStringLiteral("http://127.0.0.1:1/closed.png")), Shown::Empty);
}

TEST_F(TargetIcon, OnlyWebAddressesAreFetchedAndDataIsDecodedInPlace)
{
    // A real, decodable PNG: if the icon did open local paths, the cases naming this file would
    // show an image and not an empty box.
    QFile local(dir.path() + "/secret.png");
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write(pngBytes());
    local.close();

    const QString png64 = QString::fromLatin1(pngBytes().toBase64());
    const struct {
        QString src;
        Shown shown;
    } cases[] = {
        { QString(), Shown::Default },
        { QStringLiteral("data:image/png;base64,") + png64, Shown::Image },
        { QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray("junk").toBase64()),
          Shown::Default },
        // Not base64 after the marker: an address, and not a web one.
        { QStringLiteral("data:image/png;base64,%%%"), Shown::Empty },
        { QUrl::fromLocalFile(local.fileName()).toString(), Shown::Empty },
        { local.fileName(), Shown::Empty },
        { QStringLiteral("qrc:/qt/qml/Kestivo/Ui/assets/images/icon.png"), Shown::Empty },
        { QStringLiteral("ftp://127.0.0.1/a.png"), Shown::Empty },
    };
    for (const auto& c : cases)
        EXPECT_EQ(settle(c.src), c.shown) << c.src.left(60).toStdString();
    // One check for all the cases above: the directory appears with the first stored file, so its
    // absence means that no case got that far.
    EXPECT_FALSE(QDir(dir.path() + "/icons").exists()) << "nothing was fetched";
}

bool hasRed(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 50)
                return true;
    return false;
}

TEST_F(TargetIcon, SvgPicturesNeverReadLocalFiles)
{
    QFile local(dir.path() + "/secret.png");
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write(pngBytes());
    local.close();
    const QByteArray outside = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                               "viewBox='0 0 10 10'><image width='10' height='10' xlink:href='"
        + local.fileName().toUtf8() + "'/></svg>";
    host.svgs.insert("outside.svg", outside);
    // Tried on both routes, as a download and as inline data, since each brings the SVG to the
    // renderer in its own way.
    EXPECT_FALSE(hasRed(drawn(host.url("outside.svg")))) << "a local file drawn into the icon";
    EXPECT_FALSE(hasRed(drawn(QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(outside.toBase64()))));

    // Pictures that only use their own parts and inline data still draw.
    host.svgs.insert("own.svg",
                     "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                     "viewBox='0 0 10 10'><defs><rect id='r' width='10' height='10' fill='red'/></defs>"
                     "<use xlink:href='#r'/></svg>");
    // The counterpart to the checks above, which would also pass if SVG pictures with references
    // were not drawn at all.
    EXPECT_TRUE(hasRed(drawn(host.url("own.svg"))));
}

TEST_F(TargetIcon, AHugePictureIsHeldNoLargerThanAnIconNeeds)
{
    // Small on the wire, 36 MB once decoded; a list of such icons would
    // hold gigabytes.
    QImage big(3000, 3000, QImage::Format_RGB32);
    big.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    big.save(&buffer, "PNG");
    CommonTargetIcon icon;
    icon.setSize(QSizeF(24, 24));
    icon.setSrc(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(buffer.data().toBase64()));
    // No waiting is needed: inline data is decoded while the source is being set.
    ASSERT_EQ(icon.shown(), Shown::Image);
    EXPECT_LE(std::max(icon.heldImageSize().width(), icon.heldImageSize().height()), 512);

    // Inline SVG data declared 4000 wide is drawn for the box too.
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='4000' height='4000' viewBox='0 0 10 10'>"
                           "<rect width='10' height='10' fill='red'/></svg>";
    icon.setSrc(QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svg.toBase64()));
    ASSERT_EQ(icon.shown(), Shown::Image);
    EXPECT_LE(std::max(icon.heldImageSize().width(), icon.heldImageSize().height()), 512);
}

} // namespace
