// SPDX-License-Identifier: AGPL-3.0-or-later
// The local player in the states that matter, for a person to look at (not a test):
//   media_screenshots <folder>
// A clip made by ffmpeg, paused on a picture with masks and strokes over it and the bar
// below; the same in a tinted theme; the player while it plays (tinted frame); an audio bar.
#include "MediaFixtures.h"

#include <media/AudioControlView.h>
#include <media/MediaBackend.h>
#include <media/QlAudioPlayer.h>
#include <media/VideoPlayerView.h>
#include <widgets/QlWidgetHost.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>

namespace {

// One note lasting from 0 to 6 seconds, the whole clip, so its strokes and masks apply at
// whichever picture the player is paused on.
QVariantMap overlayCollection()
{
    QVariantList strokes;
    // The second colour has an opacity of a quarter, to show the video through a stroke.
    const char *colors[] = {"0.8 0.1 0.1 1", "0.05 0.1 0.3 0.25"};
    for (int s = 0; s < 2; ++s) {
        QVariantList points, weights;
        for (int k = 0; k < 24; ++k) {
            // Two waves around y = 120 and y = 180, with x from 40 to 316, so they stay inside the
            // 400 by 300 area given as their size.
            points << QPointF(40 + k * 12, 120 + s * 60 + 25 * std::sin(k * 0.4));
            weights << 3.0 + k % 4;
        }
        strokes << QVariantMap{{"points", points}, {"weights", weights},
                               {"color", colors[s]}, {"size", QSizeF(400, 300)}};
    }
    // Mask rectangles are fractions of the picture. The second reaches 0.8 + 0.4 = 1.2, past the
    // right edge, and the third is marked as text.
    const QVariantList masks{
        QVariantMap{{"rect", QRectF(0.1, 0.1, 0.3, 0.15)}, {"isText", false}},
        QVariantMap{{"rect", QRectF(0.8, 0.7, 0.4, 0.2)}, {"isText", false}},
        QVariantMap{{"rect", QRectF(0.5, 0.1, 0.3, 0.1)}, {"isText", true}}};
    return {{"timeArray", QVariantList{0, 6}},
            {"notesArray", QVariantList{QVariantMap{{"startTime", 0}, {"endTime", 6},
                                                    {"strokes", strokes}, {"maskRects", masks},
                                                    {"noteid", "n"}}}}};
}

// Prints the outcome for each picture; main goes on to the next one after a failure.
bool save(QWidget *w, const QString &file)
{
    const bool ok = w->grab().save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform when QApplication is constructed, so this has to come first. A
    // platform set by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    media::pinMediaBackend();
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    // Declared before the window, so the clip's folder is removed only after the player that reads
    // it is gone.
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mp4");
    if (!mediatest::makeClip(clip, 6, "640x360"))
        return 1;
    // Null when the shared host is of another type; the theme changes are then skipped and the
    // pictures still made.
    auto *host = dynamic_cast<QlDefaultWidgetHost *>(QlWidgetHost::shared());

    QWidget window;
    window.resize(520, 360);
    window.setAutoFillBackground(true);
    auto *player = new media::VideoPlayerView(&window);
    player->setGeometry(20, 20, 480, 300);
    player->setUrl(clip);
    player->maskMode = 1;
    // Seeking and the bar need a loaded clip, so the program gives up after ten seconds without
    // one.
    if (!QTest::qWaitFor([&] { return player->isLoaded(); }, 10000))
        return 1;
    player->starttime = 0.5;
    player->endtime = 5;
    player->createAudioController();
    window.show();
    // Falls between the start of 0.5 and the end of 5, and within the note's time, so the overlay
    // and a partly filled bar can be seen together.
    player->seekToTime(2.5);
    player->setStrokesInfo(overlayCollection());
    // Runs the event loop, so the sought picture can arrive before the window is grabbed.
    QTest::qWait(800);
    // The player is paused, so the bar is brought to the sought position by hand.
    player->audioController()->refreshButton();
    save(&window, folder + "/player_masks_strokes_bar.png");

    if (host)
        host->setCurrentTheme("Sepia");
    window.update();
    QTest::qWait(100);
    save(&window, folder + "/player_tint_sepia.png");
    // The host is shared, so the tint would otherwise carry over into the pictures that follow.
    if (host)
        host->setCurrentTheme("Default");

    player->play();
    QTest::qWait(700);
    save(&window, folder + "/player_playing.png");
    player->pause();

    QWidget audioWindow;
    audioWindow.resize(360, 44);
    audioWindow.setAutoFillBackground(true);
    auto *bar = new media::AudioControlView(&audioWindow);
    bar->setGeometry(0, 0, 360, 44);
    // 75 seconds, so the total time shows minutes as well as seconds: 00:01:15.
    const QByteArray tone = mediatest::makeTone("m4a", 75);
    // The loader keeps its own copy of the tone and returns it for any hash; no player is set on
    // this bar.
    bar->setAudioHash("a", [tone](const QString &) { return tone; });
    audioWindow.show();
    QTest::qWait(200);
    save(&audioWindow, folder + "/audio_bar.png");
    return 0;
}
