// A screen-like picture for the image tests: flat areas, gradients and noise, so that every PNG
// filter gets used and the file is as large as a real screen's.
#pragma once

#include <QImage>
#include <QRandomGenerator>

namespace Korvel::Test {

inline QImage screenLike(int width, int height, bool alpha)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int(random.bounded(24));
            const int band = (x / 64 + y / 48) % 3;
            const int r = band == 0 ? 240 : (x * 255 / width + noise) & 0xff;
            const int g = band == 1 ? 30 : (y * 255 / height) & 0xff;
            const int b = band == 2 ? noise * 10 : 128;
            row[x] = qRgba(r, g, b, alpha ? (x + y) & 0xff : 255);
        }
    }
    return image;
}

} // namespace Korvel::Test
