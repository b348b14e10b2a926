// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Fuzzes the picture loader with arbitrary bytes. Whatever the bytes, decoding
// never ends the program, never touches memory out of bounds and never hits
// undefined behaviour; it gives either a null image or a picture within the
// size limits, in one of the two formats the loader promises.

#include "ui/JpegImage.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "picture fuzzer: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                     static_cast<qsizetype>(size));
    const QImage image = DecodeJpeg(bytes);
    if (image.isNull()) {
        return 0;
    }
    if (image.width() <= 0 || image.height() <= 0 || image.width() > MaxJpegSide
        || image.height() > MaxJpegSide
        || static_cast<qint64>(image.width()) * image.height() > MaxJpegPixels) {
        fail("a picture outside the size limits was decoded");
    }
    if (image.format() != QImage::Format_Grayscale8 && image.format() != QImage::Format_RGB888) {
        fail("a picture came back in a format the loader does not promise");
    }
    // Reading every row of the picture makes ASan check that it is all there.
    unsigned sum = 0;
    const qsizetype rowBytes = static_cast<qsizetype>(image.width()) * (image.depth() / 8);
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (qsizetype x = 0; x < rowBytes; ++x) {
            sum += row[x];
        }
    }
    volatile unsigned keep = sum;
    (void)keep;
    return 0;
}
