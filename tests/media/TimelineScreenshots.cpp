// SPDX-License-Identifier: AGPL-3.0-or-later
// The video document view in the states that matter, for a person to look at (not a test):
//   media_timeline_screenshots <folder>
// writes video-document.png (thumbnails, clip boxes, titles, grips, bubble), timeline-zoomed.png,
// timeline-note-menu.png (the focused clip's menu),
// timeline-waves.png (a player without pictures) and online-document.png (run under an X server).
#include "MediaFixtures.h"
#include "TimelineFixtures.h"

#include <db/QlModelTool.h>
#include <media/MediaBackend.h>
#include <media/OnlineVideoPlayerView.h>
#include <media/VideoBookView.h>
#include <media/VideoPlayerView.h>
#include <media/VideoRangeSlider.h>
#include <media/VideoTimelineMath.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <widgets/PopupActionMenu.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>
#include <platform/web/NoteWebView.h>
#include <platform/web/WebBase.h>

#include <QApplication>
#include <QSlider>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace timelinetest;

namespace {

// Inserts one note into the tool's global context, so main must have set the main store before the
// first call. a and b are fractions of the video's length, not seconds: 0.05 and 0.18 mean 3 s to
// 10.8 s of the 60 s clip.
QlBookNote *clip(int n, double a, double b, const QString &style, const QString &title)
{
    store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
    auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
    note->setPrimitiveValue(QStringLiteral("noteid"), nid(n));
    note->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
    note->setPrimitiveValue(QStringLiteral("bookmd5"), kMd5);
    // The 60 must match the length main passes to makeClip. With a = 0.05 the string is
    // DA3DAVIV|60|0.05: a fixed prefix, the length in seconds, then the fraction.
    note->setStartpos(media::timeline::clipPositionString(60, a));
    note->setEndpos(media::timeline::clipPositionString(60, b));
    note->setHighlight_style(style);
    // An empty title leaves notetitle unset, so the second clip shows how a box looks without one.
    if (!title.isEmpty())
        note->setPrimitiveValue(QStringLiteral("notetitle"), title);
    note->setPrimitiveValue(QStringLiteral("note_date"), QDateTime::currentDateTimeUtc());
    return note;
}

// Copies the note's values as they stand now into the map form setBookNotes takes; a later change
// to the note does not reach a row already built.
QVariantMap row(QlBookNote *n)
{
    return {{QStringLiteral("objectID"), QVariant::fromValue(n->objectId())},
            {QStringLiteral("noteid"), n->noteid()},
            {QStringLiteral("startpos"), n->startpos()},
            {QStringLiteral("endpos"), n->endpos()},
            {QStringLiteral("highlight_style"), n->highlight_style()},
            {QStringLiteral("notetitle"), n->notetitle()}};
}

// Waits twice on purpose: the event loop runs for ms in between, and layout or scrolling handled
// there can ask for further tiles.
void settle(media::VideoRangeSlider *slider, int ms = 300)
{
    slider->waitForTiles();
    QTest::qWait(ms);
    slider->waitForTiles();
}

} // namespace

int main(int argc, char **argv)
{
    // A platform already set in the environment wins, which is how a run under an X server gets
    // real windows. QApplication reads the variable when constructed, so it is set first.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before everything that keeps files in it, so it is destroyed last and the folder is
    // removed only after the views and the store are gone.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    media::pinMediaBackend();
    WebBase::registerScheme();
    NoteWebView::installAsNotePages();
    // Qt needs this attribute set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    if (!mediatest::haveFfmpeg()) {
        std::fputs("ffmpeg is not installed\n", stderr);
        return 1;
    }
    const QString video = home.filePath(QStringLiteral("clip.mp4"));
    if (!mediatest::makeClip(video, 60, QStringLiteral("640x360")))
        return 1;
    QlModelTool::registerWithModel();
    auto opened = store::Store::open(home.filePath(QStringLiteral("Corvanelles.sqlite")),
                                     QlDataModel::managedObjectModel(), {store::JournalMode::Wal});
    if (!opened.ok())
        return 1;
    QlModelTool::setMainStore(opened.value());
    QList<QVariantMap> rows;
    // The style digits cover three box looks: 10 is fill only, 03 outline with fill, 25 outline
    // only. The gap from 0.42 to 0.55 is left free for the fresh range drawn later.
    rows << row(clip(1, 0.05, 0.18, QStringLiteral("quills-annotation10"), QStringLiteral("Opening")));
    rows << row(clip(2, 0.3, 0.42, QStringLiteral("quills-annotation03"), QString()));
    rows << row(clip(3, 0.55, 0.75, QStringLiteral("quills-annotation25"), QStringLiteral("The long middle part")));
    QlModelTool::globalInstance()->savedb();

    auto player = new media::VideoPlayerView;
    media::VideoBookView view(std::make_unique<FakeHost>(), player);
    view.setBookmd5(kMd5);
    view.resize(900, 640);
    view.setUrl(video);
    view.setBookNotes(rows);
    view.show();
    // The length arrives while events run, and tiles and time scale are computed from it, so
    // nothing is drawn before it is known.
    if (!QTest::qWaitFor([&] { return view.duration() > 0; }, 10000))
        return 1;
    // 26 s is 0.433 of the strip, between the second box's end at 0.42 and the fresh range's start
    // at 0.45, so the pointer line stands clear of both.
    view.seekToTime(26);
    media::VideoRangeSlider *slider = view.slider();
    slider->getMovieFrame();
    settle(slider, 800);
    // A fresh range between the boxes, its bubble showing.
    slider->setSelection(0.45, 0.52);
    slider->updateFromSelection();
    slider->showBubble();
    slider->setTimeLabel();
    slider->refreshPointer();
    // Keep this short: the bubble hides by itself, and TimelineTest finds it gone 500 ms after a
    // tap.
    QTest::qWait(100);
    view.grab().save(QDir(out).filePath(QStringLiteral("video-document.png")));

    // Zoomed in on the third clip, focused.
    slider->setFocusNote(QlModelTool::globalInstance()->getNoteFromId(nid(3)));
    view.zoomSlider()->setValue(200);
    view.zoomChange(200);
    view.zoomChangeFinish();
    // 36 s lies inside the third clip (33 s to 45 s). Seeking scrolls the zoomed strip there,
    // which brings the point tapped next into view.
    slider->setCurrentPostion(0.6 * 60);
    // tap takes view coordinates while xOfFraction counts along the scrolled content, hence the
    // subtraction.
    slider->tap(QPointF(slider->xOfFraction(0.62) - slider->contentOffset(), slider->stripRect().center().y()));
    settle(slider, 400);
    view.grab().save(QDir(out).filePath(QStringLiteral("timeline-zoomed.png")));
    // The focused clip's note menu over the document, its rows in words.
    {
        std::unique_ptr<PopupActionMenu> menu(slider->createMenuForNote(slider->focusNote()));
        menu->showInView(&view, QRectF(300, 420, 120, 40), false);
        QTest::qWait(200);
        view.grab().save(QDir(out).filePath(QStringLiteral("timeline-note-menu.png")));
    }

    // A player without pictures: wave tiles.
    media::VideoRangeSlider waves(QRect(0, 0, 900, 130), player, nullptr);
    waves.setBookNotes(rows);
    waves.getMovieFrame();
    waves.show();
    // Wave tiles appear at once with no frame requests, so a short wait for painting replaces
    // settle.
    QTest::qWait(100);
    waves.grab().save(QDir(out).filePath(QStringLiteral("timeline-waves.png")));
    // An online video document: the site's player in its web page, wave tiles below (no frames
    // are cut from a site). The link's site is not reachable here, so the page stays empty.
    {
        const QString link = home.filePath(QStringLiteral("talk.cvvlink"));
        QFile f(link);
        if (f.open(QIODevice::WriteOnly))
            f.write(R"({"url": "https://video.example.org/watch?v=abc", "duration": 600, "thumbnail": ""})");
        // Closing flushes the JSON to disk before setUrl is given the path.
        f.close();
        auto *online = new media::OnlineVideoPlayerView;
        media::VideoBookView onlineView(std::make_unique<FakeHost>(), online);
        onlineView.setBookmd5(kMd5);
        onlineView.resize(900, 640);
        onlineView.setUrl(link);
        onlineView.setBookNotes(rows);
        onlineView.show();
        // The online clip may not load here; its picture shows whatever it came to.
        (void)QTest::qWaitFor([&] { return onlineView.duration() > 0; }, 5000);
        onlineView.slider()->getMovieFrame();
        QTest::qWait(1500);
        onlineView.grab().save(QDir(out).filePath(QStringLiteral("online-document.png")));
    }
    std::puts("written");
    // Detaches the tool while opened is still in scope, so it does not keep pointing at a store
    // that main's locals release on return.
    QlModelTool::setMainStore(nullptr);
    return 0;
}
