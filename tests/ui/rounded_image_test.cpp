// The rounded image as the renderer draws it: its picture on the first paint
// and again on a repaint after the decoded picture was let go; nothing, and
// not ready, for a source that does not read.

#include "support/qml_view_fixture.h"

#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

class RoundedImageView : public QmlViewFixture {
protected:
    void SetUp() override
    {
        QmlViewFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Left half red, right half blue.
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(Qt::red);
        for (int y = 0; y < 64; ++y)
            for (int x = 32; x < 64; ++x)
                picture.setPixel(x, y, qRgb(0, 0, 255));
        ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("picture.png"))));
    }
    QRgb at(int x, int y) const { return window->grabWindow().pixel(x, y); }

    QTemporaryDir dir;
};

TEST_F(RoundedImageView, DrawsItsPictureOnEveryPaintAndNothingForASourceThatDoesNotRead)
{
    const QByteArray source = QUrl::fromLocalFile(dir.filePath(QStringLiteral("picture.png"))).toEncoded();
    ASSERT_TRUE(load("Rectangle { color: 'white'; RoundedImage { objectName: 'image'; x: 20; y: 20; width: 40; "
                     "height: 40; source: '"
                         + source + "' } }",
                     QSize(200, 200)));
    QQuickItem* image = find("image");
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->property("ready").toBool());
    settle(50);
    EXPECT_EQ(at(25, 40), qRgb(255, 0, 0));
    EXPECT_EQ(at(55, 40), qRgb(0, 0, 255));

    // A repaint at another size reads the picture again.
    image->setSize(QSizeF(100, 100));
    settle(50);
    EXPECT_EQ(at(30, 70), qRgb(255, 0, 0));
    EXPECT_EQ(at(110, 70), qRgb(0, 0, 255));
    image->setProperty("radius", 50);
    settle(50);
    EXPECT_EQ(at(22, 22), qRgb(255, 255, 255)) << "the corner is cut";
    EXPECT_EQ(at(100, 70), qRgb(0, 0, 255));

    image->setProperty("source", QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.png"))));
    settle(50);
    EXPECT_FALSE(image->property("ready").toBool());
    EXPECT_EQ(at(100, 70), qRgb(255, 255, 255));
}

} // namespace
} // namespace kestivo::test
