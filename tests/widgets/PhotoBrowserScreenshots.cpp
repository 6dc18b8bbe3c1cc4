// SPDX-License-Identifier: AGPL-3.0-or-later
// Draws the photo browser offscreen (a picture page mid-swipe with a caption, a failed page)
// and writes PNGs into the folder given as the first argument, for a person to look at.
#include <widgets/AnimationDelegate.h>
#include <widgets/FlipView.h>
#include <widgets/NotePhoto.h>
#include <widgets/NotePhotoBrowser.h>
#include <widgets/NotePhotoGridViewController.h>

#include <platform/foundation/ThreadPool.h>

#include <QApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

namespace {

// Steps one photo browser through a resting page, a half-made swipe, a picture that cannot load,
// hidden controls and a progress message, then shows a grid and a card flip, grabbing the widget
// after each. No event loop is started, so every state depends on events being run by hand before
// the grab. The browser and the flip view carry their state from one picture to the next, so the
// order of the steps matters. Each save result is folded into one flag, which becomes the exit
// code.
QImage scene(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(40, 90, 160));
    g.setColorAt(1, QColor(230, 180, 90));
    p.fillRect(img.rect(), g);
    p.setPen(QPen(Qt::white, 6));
    p.drawEllipse(QRectF(w * 0.3, h * 0.25, w * 0.4, h * 0.5));
    return img;
}

// Pending layout and paint work is run before the grab, or the picture could show the state before
// the last call. The image format follows from the suffix of the name, and false comes back when
// the file cannot be written.
bool save(QWidget *w, const QString &folder, const QString &name)
{
    QCoreApplication::processEvents();
    return w->grab().save(QDir(folder).filePath(name));
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that. A value already in the environment wins, which lets the same program run on
    // a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);

    auto *first = NotePhoto::photoWithImage(scene(800, 600));
    first->setCaption(QStringLiteral("Cell wall, cross-section (page 12)"));
    auto *second = NotePhoto::photoWithImage(scene(300, 500));
    auto *broken = NotePhoto::photoWithURL(QUrl::fromLocalFile(QStringLiteral("/nonexistent.png")));
    NotePhotoBrowser browser(QList<NotePhoto *>{first, second, broken});
    browser.displayNavArrows = true;
    browser.displaySelectionButtons = true;
    browser.view()->resize(640, 480);
    browser.view()->show();
    browser.reloadData();
    QCoreApplication::processEvents();
    bool ok = save(browser.view(), folder, QStringLiteral("photo-browser-page.png"));
    // The view is 640 wide, so an offset of 260 stops between two pages and both show in part.
    browser.pagingScrollView()->setContentOffset(QPointF(260, 0));
    // The save stands left of the && so that it still runs after an earlier failure; the other way
    // round, one failed picture would suppress all later ones.
    ok = save(browser.view(), folder, QStringLiteral("photo-browser-swipe.png")) && ok;
    browser.setCurrentPhotoIndex(2);
    // These rounds let queued loading begin, the pool is then waited for, and the rounds after it
    // deliver whatever the workers posted back to this thread.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    ThreadPool::shared().waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ok = save(browser.view(), folder, QStringLiteral("photo-browser-failure.png")) && ok;
    browser.setCurrentPhotoIndex(0);
    browser.setControlsHidden(true, false, true);
    QCoreApplication::processEvents();
    ok = save(browser.view(), folder, QStringLiteral("photo-browser-controls-hidden.png")) && ok;
    browser.setControlsHidden(false, false, true);
    browser.showProgressHUDWithMessage(QStringLiteral("Saving picture"));
    QCoreApplication::processEvents();
    ok = save(browser.view(), folder, QStringLiteral("photo-browser-progress.png")) && ok;

    // The grid of a browser whose source gives thumbnails (the same items).
    struct Thumbs : NotePhotoBrowserDelegate
    {
        QList<NotePhoto *> items;
        quint64 numberOfPhotosInPhotoBrowser(NotePhotoBrowser *) override
        {
            return quint64(items.size());
        }
        NotePhoto *photoBrowserPhotoAtIndex(NotePhotoBrowser *, quint64 i) override
        {
            // An index past the end gives a null pointer here, where at() would assert.
            return items.value(qsizetype(i));
        }
        bool providesThumbPhotos() const override { return true; }
        NotePhoto *photoBrowserThumbPhotoAtIndex(NotePhotoBrowser *, quint64 i) override
        {
            return items.value(qsizetype(i));
        }
    } thumbs;
    // Locals die in reverse order, so the grid browser goes before this owner and before the
    // delegate it was given.
    QObject owner;
    // Sizes run from 300 x 400 at i = 0 to 820 x 270 at i = 13, so the grid gets upright and wide
    // pictures alike.
    for (int i = 0; i < 14; ++i)
        thumbs.items << NotePhoto::photoWithImage(scene(300 + 40 * i, 400 - 10 * i), &owner);
    thumbs.items << NotePhoto::photoWithURL(QUrl::fromLocalFile(QStringLiteral("/nonexistent.png")),
                                            {}, &owner);
    NotePhotoBrowser gridBrowser(&thumbs);
    gridBrowser.view()->resize(640, 480);
    gridBrowser.view()->show();
    gridBrowser.showGrid(false);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    ThreadPool::shared().waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ok = save(gridBrowser.view(), folder, QStringLiteral("photo-browser-grid.png")) && ok;

    // A vertical flip a third of the way through: the top half turning down over the page.
    FlipView flip(0, QRectF(0, 0, 360, 480));
    flip.textInset = QPointF(24, 24);
    flip.fontSize = 20;
    // The card that lies beneath is printed first, the one that turns over it second.
    flip.printText(QStringLiteral("Second card\n\nThe answer side, shown **under** the turning page."),
                   QImage(), QColor(250, 246, 232), QColor(40, 40, 40));
    flip.printText(QStringLiteral("First card\n\nWhat lines the **plant cell** outside its **membrane**?"),
                   QImage(), QColor(232, 242, 250), QColor(20, 30, 60));
    flip.show();
    AnimationDelegate driver(2, 1);
    driver.setTransformView(&flip);
    driver.sensitivity = 1000;
    driver.nextDuration = 0.01f;
    driver.lockReset = true;
    driver.setTransformValue(3.5f, false);
    QTest::qWait(100);
    ok = save(&flip, folder, QStringLiteral("flip-frame.png")) && ok;
    // The same flip is moved on from 3.5 to 7.0 without printing the cards again; the wait runs
    // the event loop so the change is drawn.
    driver.setTransformValue(7.0f, false);
    QTest::qWait(100);
    ok = save(&flip, folder, QStringLiteral("flip-frame-past-middle.png")) && ok;
    return ok ? 0 : 1;
}
