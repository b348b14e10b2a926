// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The largest picture the game agrees to decode, per side and in pixels. The
// start window's pictures are a few hundred pixels wide; anything far beyond
// that is a damaged or hostile file, refused before any memory is taken for it.
inline constexpr int MaxJpegSide = 8192;
inline constexpr qint64 MaxJpegPixels = 16LL * 1024 * 1024;

// Decodes a baseline or progressive JPEG with libjpeg. Greyscale pictures come
// back as Format_Grayscale8, colour and CMYK pictures as Format_RGB888. Any
// fault (not a JPEG, truncated or corrupt data, even one libjpeg would only
// warn about, absurd dimensions, no memory) gives a null image; the decoder
// never ends the program.
QImage DecodeJpeg(const QByteArray& data);

// Reads a JPEG file and decodes it; a missing or unreadable file, or one larger
// than any sane picture, gives a null image.
QImage LoadJpegImage(const QString& fileName);
