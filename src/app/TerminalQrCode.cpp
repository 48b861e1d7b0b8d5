/*
 * Reads a QR code back out of a picture and redraws it as text. render calls modules, which finds
 * the box around the dark pixels, takes the module size from the first finder pattern and samples
 * each module at its centre. An empty grid from modules makes render answer an empty string.
 */
#include "TerminalQrCode.h"

#include <QColor>
#include <QRect>
#include <cmath>

namespace TerminalQrCode {

namespace {

bool dark(const QImage &image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    // A canvas may draw only the dark modules on a transparent ground.
    return qAlpha(p) >= 128 && qGray(p) < 128;
}

} // namespace

QList<QList<bool>> modules(const QImage &picture)
{
    if (picture.isNull())
        return {};
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (dark(image, x, y))
                box |= QRect(x, y, 1, 1);
    // 21 modules is the smallest QR code, so a box below 21 pixels cannot hold one; a blank
    // picture leaves the box at width 0 and ends here too.
    if (box.width() < 21 || box.height() < 21)
        return {};
    // The top-left finder pattern's top edge is 7 modules of dark: it gives the module size.
    int run = 0;
    while (run < box.width() && dark(image, box.left() + run, box.top()))
        ++run;
    const double module = run / 7.0;
    if (module < 1.0)
        return {};
    // With a dark run of 70 pixels a module is 10.0 wide, and a box of 210 pixels gives 21
    // modules.
    const int count = int(std::lround(box.width() / module));
    if (count < 21 || std::abs(int(std::lround(box.height() / module)) - count) > 1)
        return {};
    QList<QList<bool>> out;
    for (int r = 0; r < count; ++r) {
        QList<bool> row;
        const int y = qBound(0, int(box.top() + (r + 0.5) * module), image.height() - 1);
        for (int c = 0; c < count; ++c) {
            const int x = qBound(0, int(box.left() + (c + 0.5) * module), image.width() - 1);
            row << dark(image, x, y);
        }
        out << row;
    }
    return out;
}

QString render(const QImage &picture)
{
    const QList<QList<bool>> m = modules(picture);
    if (m.isEmpty())
        return {};
    constexpr int quiet = 2;
    const int n = int(m.size());
    const auto at = [&](int r, int c) {
        r -= quiet;
        c -= quiet;
        return r >= 0 && c >= 0 && r < n && c < n && m[r][c];
    };
    QString text;
    const int size = n + 2 * quiet;
    for (int r = 0; r < size; r += 2) {
        text += QStringLiteral("\x1b[30;47m");
        for (int c = 0; c < size; ++c) {
            const bool top = at(r, c);
            // 21 modules plus the quiet zone make 25 rows, so the last text line has row 24 in its
            // upper half only.
            const bool bottom = r + 1 < size && at(r + 1, c);
            text += top && bottom ? QChar(0x2588) : top ? QChar(0x2580) : bottom ? QChar(0x2584) : QChar(' ');
        }
        text += QStringLiteral("\x1b[0m\n");
    }
    return text;
}

} // namespace TerminalQrCode
