// How far two pictures of the same widget differ: the pixels that are not the paper (the
// bottom right pixel's colour) in the first, and the pixels where the two differ in some
// channel by more than `tolerance`.
#pragma once

#include <QImage>
#include <algorithm>
#include <cstdlib>

namespace kxtest {

struct PixelsApart {
    int inked = 0;
    int apart = 0;
};

inline PixelsApart pixelsApart(const QImage& first, const QImage& second, int tolerance) {
    const QImage a = first.convertToFormat(QImage::Format_RGB32);
    const QImage b = second.convertToFormat(QImage::Format_RGB32);
    PixelsApart result;
    if (a.size() != b.size()) return {0, a.width() * a.height()};
    const QRgb paper = a.pixel(a.width() - 1, a.height() - 1);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (p != paper) ++result.inked;
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            if (d > tolerance) ++result.apart;
        }
    }
    return result;
}

}  // namespace kxtest
