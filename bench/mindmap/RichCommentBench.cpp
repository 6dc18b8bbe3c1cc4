// SPDX-License-Identifier: AGPL-3.0-or-later
// The heights of 2,000 web comments whose pictures are rendered, as a node's measure asks for
// them, beside a baseline measured in the same run, in turns:
//   RichHeight      each comment's picture height at a column's width, as the map measures it
//   RichHeight_raw  the same by the plainest means: the picture's file name made from the page
//                   and its header read from disk every time
// and, for scale, MeasureText: 2,000 short text comments laid out at that width, the work a
// node's measure does for a comment of plain text.
#include <mindmap/NodePainter.h>

#include "BenchTiming.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QStandardPaths>
#include <QTextLayout>

#include <cstdio>
#include <optional>

using namespace mindmap;

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true); // the pictures go to a cache of their own
    QGuiApplication app(argc, argv);
    constexpr int kComments = 2000;
    constexpr double kColumn = 400;
    // A page of a few kilobytes each, as a pasted page with a small inline picture is.
    const QString padding(4096, QLatin1Char('x'));
    struct Comment
    {
        QString html, text, path;
    };
    std::vector<Comment> comments;
    comments.reserve(kComments);
    for (int i = 0; i < kComments; ++i) {
        Comment c{QStringLiteral("<p>web comment %1</p><p>%2</p>").arg(i).arg(padding),
                  QStringLiteral("web comment %1").arg(i), {}};
        c.path = richCommentImagePath(c.html, c.text, kColumn);
        if (c.path.isEmpty()) {
            std::fprintf(stderr, "no cache folder\n");
            return 1;
        }
        QDir().mkpath(QFileInfo(c.path).path());
        QImage picture(800, 200 + i % 400, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        if (!picture.save(c.path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(c.path));
            return 1;
        }
        comments.push_back(std::move(c));
    }
    double sink = 0;
    const auto [measured, raw] = benchtime::bestInTurns(
        7,
        [&] {
            for (const Comment &c : comments)
                sink += renderedRichCommentHeight(c.html, c.text, kColumn).value_or(0);
        },
        [&] {
            for (const Comment &c : comments) {
                const QString path = richCommentImagePath(c.html, c.text, kColumn);
                if (!QFileInfo::exists(path))
                    continue;
                const QSize size = QImageReader(path).size();
                if (size.width() > 0)
                    sink += kColumn * size.height() / size.width();
            }
        });
    const QFont font(QStringLiteral("Sans Serif"), 24);
    const double text = benchtime::bestMs(7, [&] {
        for (const Comment &c : comments) {
            QTextLayout layout(c.text + QStringLiteral(" and a few more words of it"), font);
            layout.beginLayout();
            double y = 0;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(kColumn);
                y += line.height();
            }
            layout.endLayout();
            sink += y;
        }
    });
    std::printf("RichHeight: %.2f ms for %d comments, RichHeight_raw %.2f ms, ratio %.3f; "
                "MeasureText %.2f ms\n",
                measured, kComments, raw, raw > 0 ? measured / raw : 0.0, text);
    for (const Comment &c : comments)
        QFile::remove(c.path);
    std::printf("(%d)\n", int(sink) % 10);
    return 0;
}
