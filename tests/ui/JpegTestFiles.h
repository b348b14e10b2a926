// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Writes JPEG pictures for the tests with libjpeg's compressor, so the tests
// need no picture files and no image plugin of Qt's.

#include <QByteArray>
#include <QColor>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

// Chooses the colour space and the number of bytes per pixel that EncodeJpeg writes.
enum class JpegKind { Colour, Grey, AdobeCmyk };

// A width × height picture filled with one colour.
inline QByteArray EncodeJpeg(int width, int height, QColor colour, JpegKind kind = JpegKind::Colour)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager is attached before jpeg_create_compress, as libjpeg requires; its standard
    // handler ends the program on an error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer and sets size while compressing; the buffer is freed
    // with std::free once it has been copied.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    std::vector<unsigned char> pixel;
    switch (kind) {
    case JpegKind::Colour:
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        pixel = {static_cast<unsigned char>(colour.red()), static_cast<unsigned char>(colour.green()),
                 static_cast<unsigned char>(colour.blue())};
        break;
    case JpegKind::Grey:
        info.input_components = 1;
        info.in_color_space = JCS_GRAYSCALE;
        // One grey byte, made from the colour with Qt's qGray weighting.
        pixel = {static_cast<unsigned char>(qGray(colour.rgb()))};
        break;
    case JpegKind::AdobeCmyk:
        // Adobe's inverted convention: 255 means no ink.
        info.input_components = 4;
        info.in_color_space = JCS_CMYK;
        // The red, green and blue values are written as C, M and Y: pure red (255, 0, 0) becomes C
        // 255 (no cyan), M 0 and Y 0 (full inks), with K 255 for no black.
        pixel = {static_cast<unsigned char>(colour.red()), static_cast<unsigned char>(colour.green()),
                 static_cast<unsigned char>(colour.blue()), 255};
        break;
    }
    // jpeg_set_defaults reads in_color_space, so it must follow the switch.
    jpeg_set_defaults(&info);
    // Quality 95 keeps the loss small enough for the tests' colour tolerance.
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> line;
    // One row is built once from the pixel repeated width times, e.g. 185 × 3 = 555 bytes for
    // colour.
    for (int x = 0; x < width; ++x) {
        line.insert(line.end(), pixel.begin(), pixel.end());
    }
    // The same row is written until next_scanline reaches the height, so every row has the one
    // colour.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied into the QByteArray before the compressor is destroyed and the buffer
    // freed.
    QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}
