#pragma once
// The simulator's picture, recognised in a decoded picture (live, saved or
// read back from a recording).
#include <QColor>
#include <QImage>
#include <QSet>
#include <cstdlib>

// How much of the picture's upper part shows the simulator's diagonal colour
// bars (its lower band carries the name, a white ball circles), and how many
// of the six bars were seen.
struct PaletteMatch {
    double share = 0;
    int colours = 0;
};

inline PaletteMatch matchSimulatorPattern(const QImage& picture)
{
    static const QColor bars[6] = {QColor(200, 40, 40), QColor(230, 160, 30), QColor(220, 220, 40),
                                   QColor(40, 170, 60), QColor(40, 90, 200),  QColor(140, 50, 170)};
    PaletteMatch m;
    if (picture.isNull())
        return m;
    const QImage img = picture.convertToFormat(QImage::Format_RGB888);
    QSet<int> seen;
    int hits = 0, samples = 0;
    for (int y = 8; y < img.height() * 3 / 4; y += 9) {
        for (int x = 5; x < img.width() - 5; x += 11) {
            const QColor px = img.pixelColor(x, y);
            ++samples;
            for (int k = 0; k < 6; ++k) {
                const int d = std::abs(px.red() - bars[k].red()) + std::abs(px.green() - bars[k].green()) +
                              std::abs(px.blue() - bars[k].blue());
                if (d < 60) {
                    ++hits;
                    seen.insert(k);
                    break;
                }
            }
        }
    }
    m.share = samples ? double(hits) / samples : 0;
    m.colours = int(seen.size());
    return m;
}
