// SPDX-License-Identifier: AGPL-3.0-or-later
// Draws page ink through the stroke view offscreen and writes one PNG per scene into the folder
// given as the first argument, for a person to look at: opaque and self-crossing translucent
// strokes on a light page, the same on the dark theme, and cloze-masked strokes.
#include <ink/CCMetalView.h>
#include <model/QlStrokeRecord.h>

#include <QApplication>
#include <QDir>
#include <QPainter>

#include <cmath>

namespace {

// Both answers are plain fields, so main can turn one host into the next scene by flipping a flag
// between shots, without a new instance.
class Host final : public InkHost
{
public:
    bool cloze = false;
    bool dark = false;
    bool clozeMode(const QWidget *) const override { return cloze; }
    bool darkTheme() const override { return dark; }
    RectCut editingRectCut(const QWidget *) const override { return {}; }
    void removeDuplicateStrokes(const QWidget *, const QVector<InkNoteStroke> &) override {}
};

// Samples 61 points 8 apart, from x = 40 to x = 520, which keeps the stroke inside the 560-wide
// page. The width runs evenly from width0 to width1: with 1 and 6, sample 30 gets 3.5.
QVariantMap wave(double y, double amplitude, double width0, double width1, const QString &color)
{
    QVector<QPointF> points;
    QVector<double> weights;
    for (int i = 0; i <= 60; ++i) {
        points.append(QPointF(40 + i * 8, y + amplitude * std::sin(i / 6.0)));
        weights.append(width0 + (width1 - width0) * i / 60.0);
    }
    return QlStrokeRecord::make(points, weights, color);
}

// Traces a figure of eight that passes through the centre at samples 0, 40 and 80, so a
// translucent colour shows at once whether the crossing comes out darker than the rest.
QVariantMap loop(QPointF centre, const QString &color)
{
    QVector<QPointF> points;
    QVector<double> weights;
    for (int i = 0; i <= 80; ++i) {
        const double t = i / 80.0 * 2 * M_PI;
        points.append(centre + QPointF(90 * std::sin(2 * t), 50 * std::sin(t)));
        weights.append(18);
    }
    return QlStrokeRecord::make(points, weights, color);
}

QImage page(QColor paper, QColor text)
{
    QImage image(560, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(paper);
    QPainter p(&image);
    p.setPen(text);
    QFont font;
    font.setPixelSize(14);
    p.setFont(font);
    for (int y = 30; y < 400; y += 22)
        p.drawText(30, y, QStringLiteral("The quick brown fox jumps over the lazy dog, line %1.").arg(y));
    return image;
}

// Builds a fresh view for each shot, so nothing carries over between scenes. The host must already
// be installed and hold the flags for this scene.
void shoot(const QString &folder, const QString &name, const QImage &background, Host &host,
           bool adjust)
{
    QWidget stage;
    stage.resize(background.size());
    // The view is declared after its parent and so destroyed first; in the other order the parent
    // would try to delete an object on the stack.
    CCMetalView view(QRectF(0, 0, 560, 400), 0, &stage);
    view.resize(background.size());
    view.setPageID(name);
    view.setAdjustColorOnDark(adjust);
    const QVariantMap highlight = loop(QPointF(380, 250), "0.3 0.3 0 0.3");
    view.setBookNotes({InkNote{"n1", "t", QDateTime::currentDateTimeUtc(),
                               QDateTime::currentDateTimeUtc(),
                               {wave(330, 20, 1, 6, "0 0 0 1"), wave(280, 30, 3, 3, "0.8 0 0 1"),
                                wave(120, 40, 14, 14, "0 0.2 0.5 0.5"), highlight,
                                loop(QPointF(150, 200), "0 0 0.4 1")}}});
    if (host.cloze)
        view.setGaussian(CCMetalView::gaussianBlur(background, 10), QRectF(0, 0, 560, 400));
    view.redraw(false);
    QImage out = background.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The temporary painter ends with this statement, so the image is no longer being painted on
    // when it is saved.
    QPainter(&out).drawImage(0, 0, view.presentedFrame());
    out.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);
    Host host;
    // Installed before the first view exists and taken out again before the local host goes out of
    // scope, so no dangling pointer stays behind.
    InkHost::setInstance(&host);
    shoot(folder, "ink-light", page(Qt::white, Qt::darkGray), host, false);
    host.dark = true;
    shoot(folder, "ink-dark", page(QColor(40, 40, 44), QColor(190, 190, 190)), host, true);
    host.dark = false;
    host.cloze = true;
    shoot(folder, "ink-cloze", page(Qt::white, Qt::black), host, false);
    InkHost::setInstance(nullptr);
    return 0;
}
