// The QR code answer: tags from the line, the decoded picture and the process-wide last text.
#include "TQrCodeClass.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// The fixed seed makes each call return the same text. At 3 colour bytes a pixel, 64 x 64 pixels
// hold 12288 bytes of noise, so the Base64 part runs to about 16000 characters, far beyond the
// limit probed in ShortDataIsNotRenderedYet.
QString pngDataUri()
{
    // Noise does not compress, so the Base64 part is well above the not-rendered size.
    QImage image(64, 64, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, rng.generate());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "data:image/png;base64," + QString::fromLatin1(png.toBase64());
}

QString formLine(const QString &uri)
{
    return R"({"name":"getQrCode","result":{"AQrCode":")" + uri + R"("}})";
}

QString webLine(const QString &uri)
{
    return R"({"name":"getQrCodeWEB","result":{"AQrCode":")" + uri + R"("}})";
}

class QrCode : public ::testing::Test
{
protected:
    // The last text outlives the record that set it, and pngDataUri repeats its picture. Without
    // this call a test could find its picture already seen and get no decode; the call in TearDown
    // does the same for tests outside this fixture.
    void SetUp() override { ClearLastQrCode(); }
    void TearDown() override { ClearLastQrCode(); }
};

TEST_F(QrCode, FormLineIsTaggedDataAndDecoded)
{
    const auto qr = TQrCodeClass::Create(formLine(pngDataUri()));
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(qr->Tags(), TQrCodeRets({TQrCodeRet::TQR_Data}));
    EXPECT_EQ(qr->Name(), "getQrCode");
    EXPECT_EQ(qr->TypeHeader(), TTypeHeader::Th_GetQrCodeForm);
    ASSERT_NE(qr->Result, nullptr);
    EXPECT_TRUE(qr->Result->AQrCodeSucess());
    EXPECT_TRUE(qr->Result->AImageDif());
    EXPECT_TRUE(qr->Result->AQrCodeQuestion());
    ASSERT_NE(qr->Result->AQrCodeImage(), nullptr);
    EXPECT_EQ(qr->Result->AQrCodeImage()->size(), QSize(64, 64));
}

TEST_F(QrCode, WebLineHasNoTagAndStillDecodes)
{
    const auto qr = TQrCodeClass::Create(webLine(pngDataUri()));
    ASSERT_NE(qr, nullptr);
    EXPECT_TRUE(qr->Tags().isEmpty());
    EXPECT_EQ(qr->TypeHeader(), TTypeHeader::Th_GetQrCodeWEB);
    ASSERT_NE(qr->Result, nullptr);
    EXPECT_TRUE(qr->Result->AQrCodeSucess());
}

TEST_F(QrCode, RequiredTagsThatDoNotMatchGiveNoRecord)
{
    const QString uri = pngDataUri();
    EXPECT_NE(TQrCodeClass::Create(formLine(uri), {TQrCodeRet::TQR_Data}), nullptr);
    // The web line carries no tag at all, so a required TQR_Data cannot match, although the same
    // picture under the form name just gave a record.
    EXPECT_EQ(TQrCodeClass::Create(webLine(uri), {TQrCodeRet::TQR_Data}), nullptr);
    EXPECT_EQ(TQrCodeClass::Create(formLine(uri), {TQrCodeRet::TQR_Http}), nullptr);
    // One shared tag is not enough: the line has TQR_Data but not TQR_Img, so the caller gets
    // null.
    EXPECT_EQ(TQrCodeClass::Create(formLine(uri), {TQrCodeRet::TQR_Data, TQrCodeRet::TQR_Img}), nullptr);
}

TEST_F(QrCode, SameTextTwiceIsNotDecodedAgainUntilCleared)
{
    const QString line = formLine(pngDataUri());
    ASSERT_TRUE(TQrCodeClass::Create(line)->Result->AQrCodeQuestion());
    // A repeated text still gives a record with a Result; only its flags say that there is no new
    // picture. Callers must therefore read the flags and not just test for null.
    const auto second = TQrCodeClass::Create(line);
    EXPECT_FALSE(second->Result->AImageDif());
    EXPECT_FALSE(second->Result->AQrCodeSucess());
    ClearLastQrCode();
    EXPECT_TRUE(TQrCodeClass::Create(line)->Result->AQrCodeQuestion());
}

TEST_F(QrCode, ShortDataIsNotRenderedYet)
{
    // 22 prefix characters, then the Base64 part; with CR LF the buffer is that part + 2 bytes.
    const QString at2998 = "data:image/png;base64," + QString(2998, u'A');
    // 2998 + 2 = 3000 bytes is still too short, while 2999 + 2 = 3001 below is decoded. The text
    // counts as different even when it is not rendered, and the stream exists but stays empty.
    const auto notYet = TQrCodeClass::Create(formLine(at2998));
    EXPECT_FALSE(notYet->Result->AQrCodeSucess());
    EXPECT_TRUE(notYet->Result->AImageDif());
    ASSERT_NE(notYet->Result->AQrCodeImageStream(), nullptr);
    EXPECT_TRUE(notYet->Result->AQrCodeImageStream()->isEmpty());

    // One more character makes this a new text, so no ClearLastQrCode is needed between the two
    // halves.
    const QString at2999 = "data:image/png;base64," + QString(2999, u'A');
    const auto decoded = TQrCodeClass::Create(formLine(at2999));
    EXPECT_FALSE(decoded->Result->AQrCodeSucess()) << "bytes, but not a picture";
    EXPECT_FALSE(decoded->Result->AQrCodeImageStream()->isEmpty());
}

TEST_F(QrCode, LineWithoutResultObjectHasNoResult)
{
    const auto qr = TQrCodeClass::Create(QStringLiteral(R"({"name":"getQrCode","result":"x"})"));
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(qr->Result, nullptr);
}

TEST_F(QrCode, DirectResultIsEmptyWithPictureAndStream)
{
    // Built without Create, the record still owns a picture object and a stream, so emptiness
    // shows in isNull and the flags, not in null pointers.
    const TResultQRCodeClass r(QStringLiteral("{}"));
    ASSERT_NE(r.AQrCodeImage(), nullptr);
    EXPECT_TRUE(r.AQrCodeImage()->isNull());
    ASSERT_NE(r.AQrCodeImageStream(), nullptr);
    EXPECT_FALSE(r.AQrCodeSucess());
    EXPECT_FALSE(r.AImageDif());
}

} // namespace
