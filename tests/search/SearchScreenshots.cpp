// SPDX-License-Identifier: AGPL-3.0-or-later
// Offscreen pictures of the activity feed's rows for a person to look at (not a test):
//   search_screenshots <folder>
#include <search/NotificationController.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

// Builds a 350 by 500 white feed widget without a display, stacks four sample activity rows in it
// and saves a grab as activity-feed.png. The offscreen platform is set before QApplication is
// constructed, because Qt picks its platform plugin there. Each call of the row lambda places a
// cell at the running offset y and returns it, so that the caller can fill in the body: text,
// picture, audio or nothing. The path of the picture is printed at the end.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QWidget feed;
    feed.resize(350, 500);
    feed.setStyleSheet(QStringLiteral("background: white;"));
    int y = 0;
    auto row = [&](const QString &title, bool bold, int height) {
        // The cell is a child of feed, which deletes it and, as it is made before feed.show(),
        // also shows it.
        auto *cell = new NotificationTableViewCell(&feed);
        cell->textLabel()->setText(title);
        QFont f = cell->textLabel()->font();
        f.setBold(bold);
        cell->textLabel()->setFont(f);
        cell->timeLabel()->setText(QStringLiteral("Dec 18"));
        QImage cover(40, 40, QImage::Format_RGB32);
        cover.fill(QColor(90, 140, 200));
        cell->imageView()->setPixmap(QPixmap::fromImage(cover));
        cell->setGeometry(0, y, 350, height);
        y += height;
        return cell;
    };
    const FeedActivity text{QStringLiteral("n"), QStringLiteral("t"), QStringLiteral("bob"),
                            QStringLiteral("new_footnote"),
                            QStringLiteral("<b>Plain text</b> stays plain; a longer comment wraps "
                                           "over several lines of the frame."),
                            {}, false, {}};
    const QString title = ActivityFeed::actionTitle(text, QStringLiteral("ann"), std::nullopt);
    // rowHeight needs the note's font before the row exists, so this spare cell, never shown,
    // lends its own.
    NotificationTableViewCell measure;
    row(title, true,
        ActivityFeed::rowHeight(text, true, ActivityFeed::Preview::Text, {}, 350,
                                measure.noteLabelView()->font()))->showText(text.newtext);
    QImage picture(440, 120, QImage::Format_RGB32);
    picture.fill(QColor(240, 200, 120));
    // The temporary painter ends with this statement, so nothing paints on the picture when it is
    // scaled from 440x120 to 220x60 below.
    QPainter(&picture).drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("picture"));
    row(QStringLiteral("bob added a picture in ann's notebook"), false, 120 - 13 + 59)
        ->showImage(picture.scaledToWidth(220));
    row(QStringLiteral("bob added a recording in ann's notebook"), false, 120)->showAudio();
    row(QStringLiteral("bob edited the mind map of ann's notebook"), false,
        ActivityFeed::kTitleOnlyHeight)->showText(QString());
    feed.show();
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(QStringLiteral("activity-feed.png"));
    feed.grab().save(path);
    std::printf("%s\n", qPrintable(path));
    return 0;
}
