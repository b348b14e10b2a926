// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/JpegImage.h"

#include "JpegTestFiles.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

namespace {

// JPEG is lossy, so a decoded channel counts as right within 6 of the colour encoded: 250 for 255
// passes, 248 does not.
bool near(int a, int b) { return std::abs(a - b) <= 6; }

// The offset of the frame header (SOF0) of a baseline JPEG.
qsizetype frameHeader(const QByteArray& jpeg)
{
    // Looks at each pair of neighbouring bytes; stopping at size - 1 keeps jpeg[i + 1] inside the
    // data, and the first 0xFF 0xC0 pair found wins.
    for (qsizetype i = 0; i + 1 < jpeg.size(); ++i) {
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == 0xC0) {
            return i;
        }
    }
    // No such pair gives -1, so a caller that slices with the result must check it, as
    // AbsurdDimensionsAreRefusedBeforeDecoding does.
    return -1;
}

TEST(JpegImage, DecodesColourGreyAndAdobeCmykPictures)
{
    const QColor orange(255, 102, 51);

    // Sampled at (90, 20), the middle of the 185 × 40 picture.
    const QImage colour = DecodeJpeg(EncodeJpeg(185, 40, orange));
    ASSERT_FALSE(colour.isNull());
    EXPECT_EQ(colour.size(), QSize(185, 40));
    const QColor shown = colour.pixelColor(90, 20);
    EXPECT_TRUE(near(shown.red(), 255) && near(shown.green(), 102) && near(shown.blue(), 51))
        << shown.name().toStdString();

    const QImage grey = DecodeJpeg(EncodeJpeg(16, 8, QColor(128, 128, 128), JpegKind::Grey));
    ASSERT_FALSE(grey.isNull());
    // A one-component JPEG must come back as an 8-bit grey image, not as colour.
    EXPECT_EQ(grey.format(), QImage::Format_Grayscale8);
    EXPECT_TRUE(near(qGray(grey.pixel(3, 3)), 128));

    // Inverted CMYK of a pure red: no cyan ink, full magenta and yellow.
    const QImage cmyk = DecodeJpeg(EncodeJpeg(16, 8, QColor(255, 0, 0), JpegKind::AdobeCmyk));
    ASSERT_FALSE(cmyk.isNull());
    EXPECT_EQ(cmyk.size(), QSize(16, 8));
    // Decoding must undo the inverted inks, so the picture shows red again.
    const QColor red = cmyk.pixelColor(5, 5);
    EXPECT_TRUE(near(red.red(), 255) && near(red.green(), 0) && near(red.blue(), 0))
        << red.name().toStdString();
}

TEST(JpegImage, DamagedDataGivesNullImageWithoutEndingTheProgram)
{
    // The untouched picture must decode, so every failure below comes from the damage alone.
    const QByteArray good = EncodeJpeg(185, 40, QColor(20, 200, 90));
    ASSERT_FALSE(DecodeJpeg(good).isNull());

    struct Case
    {
        const char* what;
        QByteArray data;
    };
    // From the middle on, every seventh byte becomes 0xFF; the loop stops two bytes before the
    // end, so the last two bytes stay as encoded.
    QByteArray corrupt = good;
    for (qsizetype i = corrupt.size() / 2; i < corrupt.size() - 2; i += 7) {
        corrupt[i] = static_cast<char>(0xFF);
    }
    // "header only" keeps everything up to the frame header's marker and its two length bytes, so
    // the size fields themselves are missing.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"not a JPEG", QByteArray("GIF89a this is no picture at all")},
        {"only the start marker", good.left(2)},
        {"header only", good.left(frameHeader(good) + 4)},
        {"truncated halfway", good.left(good.size() / 2)},
        {"last bytes missing", good.left(good.size() - 2)},
        {"scrambled scan data", corrupt},
    };
    // Each case must give a null image; the case's name appears in the message of the one that
    // fails.
    for (const Case& c : cases) {
        EXPECT_TRUE(DecodeJpeg(c.data).isNull()) << c.what;
    }
}

TEST(JpegImage, AbsurdDimensionsAreRefusedBeforeDecoding)
{
    QByteArray jpeg = EncodeJpeg(8, 8, Qt::white);
    // Offset 0 holds the start marker, so a frame header found must lie after it.
    const qsizetype sof = frameHeader(jpeg);
    ASSERT_GT(sof, 0);
    // Height and width follow the marker, its length and the sample precision.
    for (int i = 5; i <= 8; ++i) {
        // Both height and width become 0xFFFF, a 65535 × 65535 picture of about 4.3 billion
        // pixels, which must be refused.
        jpeg[sof + i] = static_cast<char>(0xFF);
    }
    EXPECT_TRUE(DecodeJpeg(jpeg).isNull());
}

// The fixture adds nothing; it only gives the temporary-folder helpers a name TEST_F can use.
class JpegFileTest : public TempDirectoryTest
{
};

TEST_F(JpegFileTest, MissingOrBrokenFilesGiveNullImage)
{
    EXPECT_TRUE(LoadJpegImage(QString::fromStdString(path("missing.jpg"))).isNull());
    // The file begins like a JPEG but holds no picture after its first bytes.
    writeFile("broken.jpg", "\xFF\xD8\xFF\xE0 broken");
    EXPECT_TRUE(LoadJpegImage(QString::fromStdString(path("broken.jpg"))).isNull());
    // An empty name gives the temporary folder itself, a directory and not a file.
    EXPECT_TRUE(LoadJpegImage(QString::fromStdString(path(""))).isNull()) << "a directory";

    const QByteArray good = EncodeJpeg(30, 20, Qt::blue);
    // The size is passed explicitly so that zero bytes inside the picture are written too.
    writeFile("good.jpg", std::string_view(good.constData(), static_cast<std::size_t>(good.size())));
    EXPECT_EQ(LoadJpegImage(QString::fromStdString(path("good.jpg"))).size(), QSize(30, 20));
}

} // namespace
