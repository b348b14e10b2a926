// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/JpegImage.h"

#include <QFile>
#include <QFileInfo>

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace {

// libjpeg reports a fatal error by calling error_exit, which by default prints
// and calls exit(). Ours jumps back into the decoder instead.
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void jumpOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings (level -1) mean the data is corrupt or ends early: libjpeg would
// carry on with grey filler, but a half picture is no picture, so decoding
// stops. Trace messages (level 0 and up) are dropped silently.
void stopOnWarning(j_common_ptr info, int level)
{
    if (level < 0) {
        jumpOnError(info);
    }
}

void dropMessage(j_common_ptr) {}

// Adobe writes CMYK inverted (0 is full ink); other writers do not.
inline uchar cmykChannel(int colour, int black, bool inverted)
{
    if (inverted) {
        return static_cast<uchar>(colour * black / 255);
    }
    return static_cast<uchar>((255 - colour) * (255 - black) / 255);
}

// Everything that lives across the jump is plain data or declared in the caller
// before setjmp, so a jump skips no destructor.
bool decodeInto(jpeg_decompress_struct& info, ErrorManager& errors, const QByteArray& data,
                QImage& image, QByteArray& cmykLine)
{
    if (setjmp(errors.jump)) {
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        return false;
    }
    if (info.image_width == 0 || info.image_height == 0
        || info.image_width > static_cast<JDIMENSION>(MaxJpegSide)
        || info.image_height > static_cast<JDIMENSION>(MaxJpegSide)
        || static_cast<qint64>(info.image_width) * info.image_height > MaxJpegPixels) {
        return false;
    }

    bool cmyk = false;
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        info.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        info.out_color_space = JCS_CMYK;
        cmyk = true;
        break;
    case JCS_RGB:
    case JCS_YCbCr:
        info.out_color_space = JCS_RGB;
        break;
    default:
        return false;
    }

    jpeg_start_decompress(&info);
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    const int expectedComponents = info.out_color_space == JCS_GRAYSCALE ? 1 : (cmyk ? 4 : 3);
    if (info.output_components != expectedComponents) {
        return false;
    }

    image = QImage(width, height,
                   info.out_color_space == JCS_GRAYSCALE ? QImage::Format_Grayscale8
                                                         : QImage::Format_RGB888);
    if (image.isNull()) {
        return false;
    }
    if (cmyk) {
        cmykLine.resize(static_cast<qsizetype>(width) * 4);
        if (cmykLine.size() != static_cast<qsizetype>(width) * 4) {
            return false;
        }
    }
    const bool inverted = info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        JSAMPROW row = cmyk ? reinterpret_cast<JSAMPROW>(cmykLine.data()) : image.scanLine(y);
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            return false;
        }
        if (cmyk) {
            const uchar* in = reinterpret_cast<const uchar*>(cmykLine.constData());
            uchar* out = image.scanLine(y);
            for (int x = 0; x < width; ++x, in += 4, out += 3) {
                out[0] = cmykChannel(in[0], in[3], inverted);
                out[1] = cmykChannel(in[1], in[3], inverted);
                out[2] = cmykChannel(in[2], in[3], inverted);
            }
        }
    }
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace

QImage DecodeJpeg(const QByteArray& data)
{
    if (data.isEmpty()) {
        return {};
    }
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpOnError;
    errors.base.emit_message = stopOnWarning;
    errors.base.output_message = dropMessage;

    QImage image;
    QByteArray cmykLine;
    const bool decoded = decodeInto(info, errors, data, image, cmykLine);
    // Safe after a jump too: it releases whatever the decoder had taken.
    jpeg_destroy_decompress(&info);
    if (!decoded) {
        return {};
    }
    return image;
}

QImage LoadJpegImage(const QString& fileName)
{
    // Only a plain file is opened: opening a pipe in the picture's place
    // would wait for a writer for ever, and a device might never end.
    if (!QFileInfo(fileName).isFile()) {
        return {};
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // A picture within the pixel limit never needs more than a few bytes per
    // pixel; a larger file is not read into memory at all.
    constexpr qint64 MaxFileBytes = 64LL * 1024 * 1024;
    if (file.size() > MaxFileBytes) {
        return {};
    }
    return DecodeJpeg(file.read(MaxFileBytes));
}
