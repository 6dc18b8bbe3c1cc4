// SPDX-License-Identifier: AGPL-3.0-or-later
// The reader controller over real documents written by the tests and a fake notebook store.
#include "FitzFixtures.h"
#include "ReaderFixtures.h"
#include "ReaderStandIns.h"
#include "StandInPane.h"

#include <reader/BookTocModel.h>
#include <reader/BookViewController.h>
#include <reader/MemoryPressure.h>
#include <reader/OcrTextCache.h>
#include <reader/QlUIBookScrollView.h>

#include <app/GeometryStrings.h>
#include <app/PasswordMap.h>
#include <engine/fitz/PdfApi.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <widgets/PopupActionMenu.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/media/NotePlayer.h>

#include <QCursor>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeView>

#include <functional>

#include <gtest/gtest.h>

using namespace readertest;

namespace {

const QString kMd5 = QString(32, QLatin1Char('a'));
const QString kTopic = QStringLiteral("topic-1");

class ReaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        path = writeThreePages(dir.path());
        scope.store->paths.insert(kMd5, path);
    }
    std::unique_ptr<BookViewController> makeReader(QSize size = QSize(800, 600))
    {
        auto r = std::make_unique<BookViewController>();
        r->view()->resize(size);
        return r;
    }
    ReaderDocument doc(const QString &md5 = kMd5, const QString &file = QStringLiteral("three.pdf"))
    {
        return ReaderDocument{md5, file, true};
    }

    QTemporaryDir dir;
    StoreScope scope;
    QString path;
};

QStringList posted(const QString &name, const std::function<void()> &fn, QList<QVariantMap> *infos = nullptr)
{
    QObject observer;
    QStringList seen;
    NotificationCenter::defaultCenter()->addObserver(&observer, name, nullptr,
                                                     [&](const Notification &n) {
                                                         seen << n.name;
                                                         if (infos)
                                                             *infos << n.userInfo;
                                                     });
    fn();
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    return seen;
}

} // namespace

TEST_F(ReaderTest, FreshReaderLayoutFromTheStoredChoice)
{
    struct Case
    {
        QVariant stored;
        int pageLayout;
        double minZoom, maxZoom;
    } cases[] = {{QVariant(), 1, 1.0, 1.0}, {0, 1, 1.0, 1.0}, {1, 0, 0.5, 20.0}};
    for (const Case &c : cases) {
        scope.store->status.insert(QStringLiteral("bookviewmode_new"), c.stored);
        auto r = makeReader();
        EXPECT_EQ(r->pageLayout(), c.pageLayout);
        EXPECT_EQ(r->viewmode(), 1 - c.pageLayout);
        EXPECT_EQ(r->pagingScrollView()->minimumZoomScale(), c.minZoom);
        EXPECT_EQ(r->pagingScrollView()->maximumZoomScale(), c.maxZoom);
        EXPECT_EQ(r->lastPenMode(), QStringLiteral("pen"));
        EXPECT_EQ(r->queue()->maxThreadCount(), 1);
        EXPECT_EQ(r->pdfHandle(), 0);
        EXPECT_TRUE(r->visiblePages().isEmpty());
    }
}

TEST_F(ReaderTest, OpenAndCloseValues)
{
    auto r = makeReader();
    scope.store->states[kMd5].currpage = 2;
    scope.store->bookCounts.insert(kTopic, 100);
    QList<QVariantMap> history;
    posted(QStringLiteral("browseHistoryChanged"), [&] {
        ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt)) << r->lastOpenError().toStdString();
    }, &history);
    EXPECT_EQ(history.size(), 1);
    EXPECT_NE(r->pdfHandle(), 0);
    EXPECT_EQ(r->imageCount(), 3);
    EXPECT_EQ(r->currentBookMd5(), kMd5);
    EXPECT_EQ(r->currTopicId(), kTopic);
    EXPECT_TRUE(r->manyBooks());
    EXPECT_EQ(r->currPageNo(), 2);
    EXPECT_EQ(r->currPageIndex(), 1);
    EXPECT_EQ(r->pdfZoomScale(), 1.0f);
    EXPECT_EQ(scope.store->states[kMd5].fontScale, 1.0); // nothing saved: 1.0 stored
    EXPECT_FALSE(r->visiblePages().isEmpty());
    EXPECT_NEAR(r->verticalPageRatio(), 792.0 / 612.0, 1e-9); // (1.29, 0.77, 1.29): upper median
    EXPECT_EQ(r->viewportSize(), QSizeF(800, 600));

    // Queue narrow for a second after the open, then wider (how wide: by page size).
    EXPECT_EQ(r->queue()->maxThreadCount(), 1);
    ASSERT_TRUE(waitFor([&] { return r->queue()->maxThreadCount() > 1; }));
    EXPECT_LE(r->queue()->maxThreadCount(), 4);

    r->closeBook();
    EXPECT_EQ(r->pdfHandle(), 0);
    EXPECT_FALSE(r->isOpen());
    EXPECT_TRUE(r->currentBookMd5().isEmpty());
    EXPECT_TRUE(r->tocAll().isEmpty());
    EXPECT_TRUE(r->visiblePages().isEmpty());
    EXPECT_FALSE(r->callbackHost());
    r->closeBook(); // closing a closed reader changes nothing
    EXPECT_EQ(r->pdfHandle(), 0);
}

TEST_F(ReaderTest, OpenRefusals)
{
    auto r = makeReader();
    const QString truncated = writeTruncated(path, dir.path(), 120);
    scope.store->paths.insert(QStringLiteral("b").repeated(32), truncated);
    struct Case
    {
        ReaderDocument doc;
        const char *mentions;
    } cases[] = {
        {ReaderDocument{QStringLiteral("b").repeated(32), QStringLiteral("truncated.pdf"), true}, "truncated.pdf"},
        {ReaderDocument{QStringLiteral("c").repeated(32), QStringLiteral("missing.pdf"), true}, "missing.pdf"},
        {ReaderDocument{kMd5, QStringLiteral("book.epub"), true}, "EPUB"},
        {ReaderDocument{kMd5, QStringLiteral("notes.txt"), true}, "notes.txt"},
    };
    for (const Case &c : cases) {
        QList<QVariantMap> huds;
        posted(QStringLiteral("ShowHUD"), [&] {
            EXPECT_FALSE(r->openDocument(c.doc, kTopic, QString(), std::nullopt)) << c.mentions;
        }, &huds);
        EXPECT_EQ(r->pdfHandle(), 0) << c.mentions;
        EXPECT_FALSE(r->isOpen()) << c.mentions;
        EXPECT_TRUE(r->lastOpenError().contains(QLatin1String(c.mentions))) << r->lastOpenError().toStdString();
        ASSERT_EQ(huds.size(), 1) << c.mentions;
        EXPECT_EQ(huds.first().value(QStringLiteral("message")).toString(), r->lastOpenError());
        EXPECT_EQ(r->passwordPrompt(), nullptr);
    }
    // The engine's own report of a file it could not read: a banner only for the document
    // this reader has open, never a second message for a refused one.
    auto engineReport = [](const QString &file) {
        return posted(QStringLiteral("ShowHUD"), [&] {
                   NotificationCenter::defaultCenter()->postNotificationName(
                       QStringLiteral("PdfLoadError"), nullptr, {{QStringLiteral("fileName"), file}});
               }).size();
    };
    EXPECT_EQ(engineReport(truncated), 0) << "refused, nothing open";
    ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));
    EXPECT_EQ(engineReport(truncated), 0) << "another file";
    EXPECT_EQ(engineReport(r->pdfPath()), 1) << "its own file";
}

TEST_F(ReaderTest, PasswordRightWrongRight)
{
    for (int revision : {4, 6}) {
        const QString locked = writeEncrypted(path, dir.path(), revision, QStringLiteral("s3cret"));
        ASSERT_FALSE(locked.isEmpty());
        const QString md5 = QString(32, QLatin1Char('0' + revision));
        scope.store->paths.insert(md5, locked);
        const ReaderDocument d{md5, QFileInfo(locked).fileName(), true};
        PasswordMap::shared().remove(locked);

        auto r = makeReader();
        EXPECT_FALSE(r->openDocument(d, kTopic, QString(), std::nullopt));
        QInputDialog *prompt = r->passwordPrompt();
        ASSERT_NE(prompt, nullptr);
        EXPECT_FALSE(prompt->isModal());
        EXPECT_FALSE(prompt->labelText().contains(QLatin1String("wrong")));
        EXPECT_EQ(prompt->textEchoMode(), QLineEdit::Password);

        // A wrong password: refused, and the prompt comes again saying so.
        // The answered prompt deletes itself; its successor may take the same address, so
        // the wait follows the first prompt's end instead of comparing pointers.
        const QPointer<QInputDialog> first = prompt;
        prompt->setTextValue(QStringLiteral("nope"));
        prompt->accept();
        ASSERT_TRUE(waitFor([&] { return first.isNull() && r->passwordPrompt(); }));
        EXPECT_FALSE(r->isOpen());
        EXPECT_TRUE(r->passwordPrompt()->labelText().contains(QLatin1String("wrong")));
        EXPECT_FALSE(PasswordMap::shared().contains(locked));

        // The right one opens it and is kept for the process.
        prompt = r->passwordPrompt();
        prompt->setTextValue(QStringLiteral("s3cret"));
        prompt->accept();
        ASSERT_TRUE(waitFor([&] { return r->isOpen(); })) << revision;
        EXPECT_EQ(r->imageCount(), 3);
        EXPECT_EQ(PasswordMap::shared().password(locked), QStringLiteral("s3cret"));

        // Another reader opens it without a prompt.
        auto other = makeReader();
        EXPECT_TRUE(other->openDocument(d, kTopic, QString(), std::nullopt));
        EXPECT_EQ(other->passwordPrompt(), nullptr);

        // A kept password that no longer opens the file (another file came under its name):
        // the prompt says it is wrong, and the password typed then is tried and kept.
        PasswordMap::shared().setPassword(locked, QStringLiteral("stale"));
        auto third = makeReader();
        EXPECT_FALSE(third->openDocument(d, kTopic, QString(), std::nullopt));
        ASSERT_NE(third->passwordPrompt(), nullptr);
        EXPECT_TRUE(third->passwordPrompt()->labelText().contains(QLatin1String("wrong")));
        third->passwordPrompt()->setTextValue(QStringLiteral("s3cret"));
        third->passwordPrompt()->accept();
        ASSERT_TRUE(waitFor([&] { return third->isOpen(); })) << revision;
        EXPECT_EQ(PasswordMap::shared().password(locked), QStringLiteral("s3cret"));
        PasswordMap::shared().remove(locked);
    }
}

TEST_F(ReaderTest, TilingInBothLayoutsFollowsTheCurrentPage)
{
    for (int layout : {1, 0}) {
        scope.store->status.insert(QStringLiteral("bookviewmode_new"), 1 - layout);
        auto r = makeReader();
        ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));
        EXPECT_EQ(r->pageLayout(), layout);
        // Page 1 and its neighbour exist.
        QList<long long> shown;
        for (PDFPageScrollView *p : r->visiblePages())
            shown << (long long)p->index();
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, (QList<long long>{0, 1})) << layout;
        EXPECT_EQ(r->currPageIndex(), 0);

        r->setPageAtIndex(2);
        EXPECT_EQ(r->currPageIndex(), 2) << layout;
        EXPECT_EQ(r->currPageNo(), 3);
        ASSERT_NE(r->currPageView(), nullptr);
        EXPECT_EQ(r->currPageView()->imageView()->pageNo(), 3);
        EXPECT_EQ(r->pageViewOfPageNo(1), nullptr) << layout; // dropped, not kept
        if (layout == 0) {
            // Continuous slots take their pages' shapes; the turned page is short.
            ASSERT_EQ(r->viewportSizeArray().size(), 3);
            EXPECT_NEAR(r->viewportSizeArray().at(1).height(), 800 * 612.0 / 792.0, 1e-6);
            EXPECT_EQ(r->frameForPageAtIndex(2).top(),
                      r->viewportSizeArray().at(0).height() + r->viewportSizeArray().at(1).height());
        }
    }
}

// A side-notes editor floating over the document holds the pages as they are: a jump lays
// nothing out under it, and the pages come once it has gone. One beside its note line holds
// nothing.
TEST_F(ReaderTest, PagesWaitUnderAFloatingSideNoteEditorAndComeWhenItGoes)
{
    StandInPane pane;
    ReaderHosts::shared().documentPane = [&](const QObject *) -> ReaderDocumentPane * { return &pane; };
    const auto restore = qScopeGuard([] { ReaderHosts::shared().documentPane = nullptr; });
    QWidget editor;
    for (const bool floating : {true, false}) {
        SCOPED_TRACE(floating ? "floating" : "beside its note line");
        auto r = makeReader();
        ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));
        ASSERT_NE(r->pageViewOfPageNo(1), nullptr);
        pane.editor = &editor;
        pane.editorHasNoteLine = !floating;
        pane.editorCoversPages = floating;
        r->setPageAtIndex(2);
        EXPECT_EQ(r->pageViewOfPageNo(3) == nullptr, floating);
        EXPECT_EQ(r->pageViewOfPageNo(1) != nullptr, floating) << "the pages shown stay";
        pane.editor = nullptr;
        pane.editorCoversPages = false;
        r->tilePages();
        ASSERT_NE(r->pageViewOfPageNo(3), nullptr);
        EXPECT_EQ(r->currPageNo(), 3);
        EXPECT_EQ(r->pageViewOfPageNo(1), nullptr);
    }
}

TEST_F(ReaderTest, TheContinuousLayoutMeasuresPagesAsTheyComeNearKeepingThePlace)
{
    // Pages 30 and 31 are landscape; until they come near the view they are laid out at the
    // first page's size.
    const QString md5 = QString(32, QLatin1Char('b'));
    scope.store->paths.insert(md5, writeLongPages(dir.path(), 60, {30, 31}));
    scope.store->status.insert(QStringLiteral("bookviewmode_new"), 1);
    auto r = makeReader();
    ASSERT_TRUE(r->openDocument(doc(md5, QStringLiteral("long.pdf")), kTopic, QString(), std::nullopt));
    ASSERT_EQ(r->pageLayout(), 0);
    const double upright = 800 * 792.0 / 612.0;
    const double landscape = 800 * 612.0 / 792.0;
    ASSERT_EQ(r->viewportSizeArray().size(), 60);
    EXPECT_NEAR(r->viewportSizeArray().at(29).height(), upright, 1e-6);

    const auto heightsAbove = [&](long long index) {
        double y = 0;
        for (long long i = 0; i < index; ++i)
            y += r->viewportSizeArray().at(i).height();
        return y;
    };
    // Going to page 33 brings page 31 (just above it) near: it is measured, and page 33 stays
    // at the top of the view although the slots above it shrank.
    r->setPageAtIndex(32);
    EXPECT_NEAR(r->viewportSizeArray().at(30).height(), landscape, 1e-6);
    EXPECT_EQ(r->currPageNo(), 33);
    const double z = r->pagingScrollView()->zoomScale();
    EXPECT_NEAR(r->pagingScrollView()->contentOffset().y(), heightsAbove(32) * z, 1.0);
    EXPECT_NEAR(r->frameForPageAtIndex(32).top(), heightsAbove(32), 1e-6);
    EXPECT_NEAR(r->pagingScrollView()->contentSize().height(), heightsAbove(60) * z, 1.0);
    // And going back to page 30 measures it too.
    r->setPageAtIndex(29);
    EXPECT_NEAR(r->viewportSizeArray().at(29).height(), landscape, 1e-6);
    EXPECT_EQ(r->currPageNo(), 30);
    EXPECT_NEAR(r->pagingScrollView()->contentOffset().y(), heightsAbove(29) * z, 1.0);
}

TEST_F(ReaderTest, RelayoutKeepsThePlaceAndLayoutSwitchStoresIt)
{
    auto r = makeReader();
    ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));
    r->setPageAtIndex(1);
    r->preLayout();
    r->view()->resize(1000, 800);
    r->reLayout(true);
    EXPECT_EQ(r->viewportSize(), QSizeF(1000, 800));
    EXPECT_EQ(r->pagingScrollView()->contentOffset(), QPointF(1000, 0));
    EXPECT_EQ(r->currPageIndex(), 1);
    // Wide and tall enough for portrait pages: two side by side.
    r->preLayout();
    r->view()->resize(1400, 800);
    r->reLayout(true);
    EXPECT_TRUE(r->twoPagesShown());
    EXPECT_EQ(r->viewportSize(), QSizeF(700, 800));
    EXPECT_EQ(r->pagingScrollView()->contentOffset(), QPointF(700, 0));
    r->setDisableTwoPage(true);
    r->preLayout();
    r->reLayout(true);
    EXPECT_EQ(r->viewportSize(), QSizeF(1400, 800));

    r->transLayoutDir();
    EXPECT_EQ(r->pageLayout(), 0);
    EXPECT_EQ(scope.store->status.value(QStringLiteral("bookviewmode_new")).toInt(), 1);
    EXPECT_EQ(r->currPageNo(), 2);
    EXPECT_EQ(r->pagingScrollView()->maximumZoomScale(), 20.0);
    r->transLayoutDir();
    EXPECT_EQ(r->pageLayout(), 1);
    EXPECT_EQ(r->currPageNo(), 2);
}

TEST_F(ReaderTest, SavedZoomAndPositionOnOpen)
{
    struct Case
    {
        double saved;
        float zoom;
    } cases[] = {{1.04, 1.0f}, {1.06, 1.06f}, {2.5, 2.5f}};
    for (const Case &c : cases) {
        scope.store->states[kMd5] = ReadingState{};
        scope.store->states[kMd5].fontScale = c.saved;
        scope.store->states[kMd5].currpage = -3; // opens at page 1
        auto r = makeReader();
        ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));
        EXPECT_FLOAT_EQ(r->pdfZoomScale(), c.zoom) << c.saved;
        EXPECT_EQ(r->currPageNo(), 1);
    }
}

TEST_F(ReaderTest, TheContinuousLayoutOpensWhereTheReadingStopped)
{
    // The stored place is the fraction of the page at the view's middle; the document opens
    // with that point at the middle again. (The jump to the page stored the page's top as the
    // place before the place was read, so every page but the first opened at its top.)
    scope.store->status.insert(QStringLiteral("bookviewmode_new"), 1);
    struct Case
    {
        int page;
        double percent;
    } cases[] = {{1, 0.5}, {3, 0.6}, {1, 0.35}};
    for (const Case &c : cases) {
        scope.store->states[kMd5] = ReadingState{};
        scope.store->states[kMd5].currpage = c.page;
        scope.store->states[kMd5].currpagepercent = c.percent;
        auto r = makeReader();
        ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));
        ASSERT_EQ(r->pageLayout(), 0);
        const double z = r->pagingScrollView()->zoomScale();
        const QRectF slot = r->frameForPageAtIndex(c.page - 1);
        const double middle = r->pagingScrollView()->contentOffset().y() + r->pagingScrollView()->height() / 2.0;
        EXPECT_NEAR(middle, (slot.top() + c.percent * slot.height()) * z, 2.0) << c.page << " " << c.percent;
        EXPECT_EQ(r->currPageNo(), c.page);
    }
}

TEST_F(ReaderTest, NoteEditability)
{
    auto r = makeReader();
    r->setTempBookNotes({QStringLiteral("linked")});
    EXPECT_TRUE(r->isNoteEditable(QString()));
    EXPECT_TRUE(r->isNoteEditable(QStringLiteral("own")));
    EXPECT_FALSE(r->isNoteEditable(QStringLiteral("linked"))); // opened through a link
    EXPECT_TRUE(r->isNoteEditableInBookView(QStringLiteral("own")));
    // While the side-notes column reviews, no note is edited from the pages.
    StandInPane pane;
    pane.reviewing = true;
    ReaderHosts::shared().documentPane = [&](const QObject *) -> ReaderDocumentPane * { return &pane; };
    const auto restore = qScopeGuard([] { ReaderHosts::shared().documentPane = nullptr; });
    EXPECT_FALSE(r->isNoteEditable(QString()));
    EXPECT_FALSE(r->isNoteEditable(QStringLiteral("own")));
    EXPECT_FALSE(r->isNoteEditableInBookView(QStringLiteral("own")));
    pane.reviewing = false;
    EXPECT_TRUE(r->isNoteEditable(QStringLiteral("own")));
}

TEST_F(ReaderTest, SliderLabelAndButtons)
{
    auto r = makeReader();
    QSlider slider(Qt::Horizontal);
    QLabel label;
    QWidget pane; // the page buttons' home, where the pane puts them beside the label
    QPushButton up(&pane), down(&pane);
    r->setSliderControls(&slider, &label, &up, &down);
    ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));
    EXPECT_EQ(slider.minimum(), 1);
    EXPECT_EQ(slider.maximum(), 3);
    slider.setValue(3);
    r->refreshSliderLabel();
    EXPECT_EQ(label.text(), QStringLiteral("3 / 3"));
    r->refreshSlider();
    EXPECT_EQ(r->currPageIndex(), 2);
    EXPECT_FALSE(down.isEnabled());
    EXPECT_TRUE(up.isEnabled());
    EXPECT_FALSE(up.accessibleName().isEmpty());
    slider.setValue(1);
    r->refreshSlider();
    EXPECT_FALSE(up.isEnabled());
    EXPECT_EQ(r->currPageIndex(), 0);

    // The label, the slider, the page and the history buttons come and go together.
    QPushButton back, forward;
    r->setHistoryButtons(&back, &forward);
    const QList<QWidget *> controls{&label, &slider, &back, &forward, &up, &down};
    auto allHidden = [&](bool hidden) {
        for (QWidget *w : controls)
            if (w->isHidden() != hidden)
                return false;
        return true;
    };
    r->delayHideSliderLabel();
    EXPECT_TRUE(allHidden(true));
    slider.setValue(2);
    r->refreshSliderLabel();
    EXPECT_TRUE(allHidden(false));
    r->delayHideSliderLabel();
    r->lockSliderLabel(); // the user holds the slider
    EXPECT_TRUE(allHidden(false));
    r->unlockSliderLabel();
    ASSERT_TRUE(waitFor([&] { return allHidden(true); }, 4000));
    // With the pointer resting on their bar they stay, and go once it has left.
    QWidget bar;
    slider.setParent(&bar);
    bar.setGeometry(QRect(QCursor::pos() + QPoint(400, 400), QSize(60, 30))); // away from it
    bar.show();
    QApplication::processEvents();
    r->refreshSliderLabel();
    bar.setAttribute(Qt::WA_UnderMouse, true);
    r->delayHideSliderLabel();
    EXPECT_TRUE(slider.isVisible()) << "the slider went from under the pointer";
    bar.setAttribute(Qt::WA_UnderMouse, false);
    EXPECT_TRUE(waitFor([&] { return allHidden(true); }, 4500));
    slider.setParent(nullptr); // the bar must not take the slider with it

    // Moved without a press of its handle (keys, the wheel), the slider takes the pages with it.
    const struct {
        QAbstractSlider::SliderAction action;
        int index;
    } moves[] = {
        {QAbstractSlider::SliderToMaximum, 2},
        {QAbstractSlider::SliderSingleStepSub, 1},
        {QAbstractSlider::SliderToMinimum, 0},
        {QAbstractSlider::SliderPageStepAdd, 2},
    };
    for (const auto &m : moves) {
        slider.triggerAction(m.action);
        EXPECT_TRUE(waitFor([&] { return r->currPageIndex() == m.index; }, 2000))
            << "after action " << m.action << " the slider reads " << slider.value()
            << " and the reader is at index " << r->currPageIndex();
        EXPECT_EQ(label.text(), QStringLiteral("%1 / 3").arg(m.index + 1));
    }
    QTest::keyClick(&slider, Qt::Key_Left);
    EXPECT_TRUE(waitFor([&] { return r->currPageIndex() == 1; }, 2000));
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&slider, &wheel);
    EXPECT_TRUE(waitFor([&] { return r->currPageIndex() == 0; }, 2000))
        << "the wheel took the slider to " << slider.value();
}

// A card laid over the pages keeps the page controls under it hidden, also once it is laid out
// over them, through page changes and the pane's own showing; the ones beside it come and go
// as before. With the card hidden or
// taken away they all come back.
TEST_F(ReaderTest, PageControlsUnderACoverStayHidden)
{
    auto r = makeReader();
    QWidget window;
    window.resize(800, 600);
    QSlider slider(Qt::Horizontal, &window);
    QLabel label(&window);
    QPushButton up(&window), down(&window), back(&window), forward(&window);
    label.setGeometry(300, 400, 200, 30);
    up.setGeometry(256, 400, 36, 30);
    down.setGeometry(508, 400, 36, 30);
    slider.setGeometry(70, 565, 660, 20);
    back.setGeometry(10, 555, 50, 40);
    forward.setGeometry(740, 555, 50, 40);
    r->setSliderControls(&slider, &label, &up, &down);
    r->setHistoryButtons(&back, &forward);
    ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));
    QWidget card(&window); // first at the top, then over the bar at the bottom, not over the
                           // label and its buttons
    card.setGeometry(0, 0, 800, 100);
    window.show();
    const QList<QWidget *> under{&slider, &back, &forward}, beside{&label, &up, &down};
    auto shown = [](const QList<QWidget *> &controls, bool visible) {
        for (QWidget *w : controls)
            if (w->isHidden() == visible)
                return false;
        return true;
    };
    r->showSliderLabel();
    ASSERT_TRUE(shown(under, true) && shown(beside, true));

    const struct
    {
        const char *what;
        std::function<void()> act;
        bool underShown, besideShown;
    } steps[] = {
        {"the card laid over the pages", [&] { r->setPageControlsCover(&card); }, true, true},
        {"the card laid out over the bar", [&] { card.setGeometry(0, 500, 800, 100); }, false,
         true},
        {"a page change under the card", [&] { slider.setValue(2); r->refreshSliderLabel(); },
         false, true},
        {"the controls hidden after a while", [&] { r->delayHideSliderLabel(); }, false, false},
        {"the controls shown again", [&] { r->showSliderLabel(); }, false, true},
        {"the card hidden", [&] { card.hide(); r->showSliderLabel(); }, true, true},
        {"the card shown again", [&] { card.show(); r->showSliderLabel(); }, false, true},
        {"the card taken away", [&] { r->setPageControlsCover(nullptr); }, true, true},
    };
    for (const auto &s : steps) {
        s.act();
        EXPECT_TRUE(shown(under, s.underShown)) << s.what << ": the controls under the card";
        EXPECT_TRUE(shown(beside, s.besideShown)) << s.what << ": the controls beside it";
    }
    EXPECT_FALSE(r->pageControlCovered(&slider)) << "no card, nothing covered";
    // Several covers (a folded card's answer buttons): each hides what lies under it alone.
    QWidget left(&window), right(&window);
    left.setGeometry(up.geometry().adjusted(-4, -5, 4, 5));
    right.setGeometry(down.geometry().adjusted(-4, -5, 4, 5));
    left.show();
    right.show();
    r->setPageControlsCovers({&left, &right});
    EXPECT_TRUE(up.isHidden() && down.isHidden());
    EXPECT_FALSE(label.isHidden() || slider.isHidden());
    r->setPageControlsCovers({});
    EXPECT_FALSE(up.isHidden() || down.isHidden()) << "the page buttons stay hidden";
}

TEST_F(ReaderTest, ContentsFocusAndCollapse)
{
    auto r = makeReader();
    scope.store->titles.insert(kMd5, QStringLiteral("Three Pages"));
    QTreeView view;
    r->setTocView(&view);
    ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));
    // Root, Intro, Intro detail, Turned, End; levels 0, 1, 2, 1, 1.
    ASSERT_EQ(r->tocAllUI().size(), 5);
    // The root names the document as the library does, by its own title.
    EXPECT_EQ(r->tocAllUI().at(0).toMap().value(QStringLiteral("title")).toString(),
              QStringLiteral("Three Pages"));
    ASSERT_EQ(r->tocAll().size(), 4);
    EXPECT_EQ(r->tocAll().at(0).toMap().value(QStringLiteral("level")).toInt(), 0);
    EXPECT_EQ(r->tocAllUI().at(2).toMap().value(QStringLiteral("parent")).toInt(), 1);
    EXPECT_EQ(r->toc().size(), 5);
    EXPECT_EQ(r->pdfTocIndexMap(), (QList<int>{0, 1, 2, 3}));
    QAbstractItemModel *model = view.model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 5);
    // The library reads a new title after the contents were read: the root row follows it.
    scope.store->titles.insert(kMd5, QStringLiteral("Own Title"));
    r->retitleContents();
    EXPECT_EQ(model->index(0, 0, model->index(0, 0)).data().toString(), QStringLiteral("Own Title"));
    EXPECT_EQ(r->tocAll().size(), 4) << "only the root row changes";

    // Collapsing "Intro" removes its one visible child; expanding brings it back.
    r->toggleTocBranch(1);
    EXPECT_EQ(r->toc().size(), 4);
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 4);
    r->toggleTocBranch(1);
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 5);

    // The row of the current page; choosing a row jumps there.
    r->setPageAtIndex(1);
    r->refreshFocusOfTOC();
    EXPECT_EQ(view.currentIndex().row(), 3); // "Turned" on page 2
    r->selectTocRow(4);
    EXPECT_EQ(r->currPageNo(), 3);

    r->closeBook();
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 0);

    // Contents read after the first page reach the view by themselves, nobody asking for them.
    ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));
    ASSERT_TRUE(waitFor([&] { return model->rowCount(model->index(0, 0)) > 0; }));
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 5);
}

namespace {

// A board whose notebook keeps an outline of notes.
class OutlineBoard final : public StandInBoard
{
public:
    QVariantList trees;
    int studyMode() const override { return 1; }
    int displayMode() const override { return 1; }
    QVariantList tocNoteList() const override { return trees; }
};

QVariantMap noteNode(const QString &id, const QString &md5, QVariant start,
                     const QVariantList &children = {})
{
    QVariantMap m{{QStringLiteral("noteid"), id}, {QStringLiteral("bookmd5"), md5}};
    if (start.isValid())
        m.insert(QStringLiteral("startpage"), start);
    if (!children.isEmpty())
        m.insert(QStringLiteral("childrenContents"), children);
    return m;
}

} // namespace

TEST_F(ReaderTest, CustomOutlineOfTheDocument)
{
    const QString other = QString(32, QLatin1Char('b'));
    OutlineBoard board;
    // r1 (this document) > r1a (other) > r1a1 (this); r2 (other, no descendants here);
    // r3 (other, no start) > r3a (this) > r3a1 (this) > r3a1x (this).
    board.trees = {
        noteNode(QStringLiteral("r1"), kMd5, 1,
                 {noteNode(QStringLiteral("r1a"), other, 4,
                           {noteNode(QStringLiteral("r1a1"), kMd5, 2)})}),
        noteNode(QStringLiteral("r2"), other, 1, {noteNode(QStringLiteral("r2a"), other, 3)}),
        noteNode(QStringLiteral("r3"), other, QVariant(),
                 {noteNode(QStringLiteral("r3a"), kMd5, 3,
                           {noteNode(QStringLiteral("r3a1"), kMd5, 3,
                                     {noteNode(QStringLiteral("r3a1x"), kMd5, 2)})})}),
    };
    for (const QVariant &v : QVariantList{QVariantList{QStringLiteral("r1"), kMd5, 1},
                                          QVariantList{QStringLiteral("r1a"), other, 4},
                                          QVariantList{QStringLiteral("r1a1"), kMd5, 2},
                                          QVariantList{QStringLiteral("r3"), other, QVariant()},
                                          QVariantList{QStringLiteral("r3a"), kMd5, 3},
                                          QVariantList{QStringLiteral("r3a1"), kMd5, 3},
                                          QVariantList{QStringLiteral("r3a1x"), kMd5, 2}}) {
        const QVariantList f = v.toList();
        OutlineNoteInfo info{true, QStringLiteral("Note ") + f.at(0).toString() + QStringLiteral("\r"),
                             kTopic, f.at(1).toString(), f.at(2)};
        scope.store->outlineNotes.insert(f.at(0).toString(), info);
    }
    ReaderHosts::shared().studyBoard = [&board](const QObject *) -> ReaderStudyBoard * { return &board; };
    auto r = makeReader();
    QTreeView view;
    r->setTocView(&view);
    ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));

    // r2 is dropped; r3 stays for its descendants. Levels 0..3, the level-2 branch collapsed.
    QStringList ids;
    for (const QVariant &v : r->tocNoteAll())
        ids << v.toMap().value(QStringLiteral("noteid")).toString();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("r1"), QStringLiteral("r1a"), QStringLiteral("r1a1"),
                                QStringLiteral("r3"), QStringLiteral("r3a"), QStringLiteral("r3a1"),
                                QStringLiteral("r3a1x")}));
    EXPECT_EQ(r->tocNote().size(), 6); // r3a1x is under the collapsed r3a1
    QAbstractItemModel *model = view.model();
    EXPECT_EQ(model->rowCount(model->index(1, 0)), 6);
    // Titles are the notes' first texts without carriage returns; badges their start pages,
    // except for a note of another document.
    EXPECT_EQ(model->index(0, 0, model->index(1, 0)).data().toString(), QStringLiteral("Note r1"));
    EXPECT_EQ(r->tocRowPage(1, 0), 1);
    EXPECT_EQ(r->tocRowPage(1, 1), 0);
    EXPECT_EQ(r->tocRowPage(1, 2), 2);

    // Expanding r3a1 shows r3a1x; collapsing r3 hides its two visible descendants.
    r->toggleTocBranchInSection(1, 5);
    EXPECT_EQ(model->rowCount(model->index(1, 0)), 7);
    r->toggleTocBranchInSection(1, 3);
    EXPECT_EQ(model->rowCount(model->index(1, 0)), 4);
    r->toggleTocBranchInSection(1, 3);
    EXPECT_EQ(model->rowCount(model->index(1, 0)), 7);

    // Choosing a row of another document leads to its first descendant of this one.
    QList<QVariantMap> infos;
    posted(QStringLiteral("ActiveDigestNote"), [&] {
        r->selectTocRowInSection(1, 0);
        r->selectTocRowInSection(1, 3);
        r->selectTocRowInSection(1, 1);
    }, &infos);
    ASSERT_EQ(infos.size(), 3);
    EXPECT_EQ(infos.at(0).value(QStringLiteral("noteid")).toString(), QStringLiteral("r1"));
    EXPECT_EQ(infos.at(1).value(QStringLiteral("noteid")).toString(), QStringLiteral("r3a"));
    EXPECT_EQ(infos.at(2).value(QStringLiteral("noteid")).toString(), QStringLiteral("r1a1"));
    EXPECT_EQ(infos.at(0).value(QStringLiteral("topicid")).toString(), kTopic);

    // The board reloads its outline: the section follows.
    board.trees = {board.trees.at(0)};
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshNoteTOC"), r.get());
    EXPECT_EQ(model->rowCount(model->index(1, 0)), 3);
    r->closeBook();
    EXPECT_EQ(model->rowCount(model->index(1, 0)), 0);
    ReaderHosts::shared().studyBoard = nullptr;
}

TEST_F(ReaderTest, ContentsCountExcerptsPerSection)
{
    // Rows: root (0), Intro (1), Intro detail (1), Turned (2), End (3).
    scope.store->notePages.insert(kMd5, {1, 2, 2, 3, 3, 3, 9});
    auto r = makeReader();
    QTreeView view;
    r->setTocView(&view);
    ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));
    QAbstractItemModel *model = view.model();
    const QModelIndex section = model->index(0, 0);
    // The contents come once the first page is there.
    ASSERT_TRUE(waitFor([&] { return model->rowCount(section) > 0; }));
    QList<int> counts;
    for (int row = 0; row < model->rowCount(section); ++row)
        counts << model->index(row, 0, section).data(BookTocModel::NotesCountRole).toInt();
    // Each row counts from its page to the next row's page; the last to page 1000000.
    EXPECT_EQ(counts, (QList<int>{1, 1, 3, 5, 4}));
    EXPECT_EQ(TOCCell::notesCountText(1), QStringLiteral("1 note"));
    EXPECT_EQ(TOCCell::notesCountText(4), QStringLiteral("4 notes"));
}

TEST_F(ReaderTest, JumpHistory)
{
    auto r = makeReader();
    ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));
    QList<QVariantMap> counts;
    posted(QStringLiteral("browseHistoryChanged"), [&] {
        r->openLinkWithPdfPageNo(2);
        r->openLinkWithPdfPageNo(3);
    }, &counts);
    ASSERT_EQ(r->bookAnchorBack().size(), 2);
    EXPECT_EQ(r->bookAnchorBack().at(0).toMap().value(QStringLiteral("page")).toInt(), 1);
    EXPECT_EQ(r->bookAnchorBack().at(1).toMap().value(QStringLiteral("page")).toInt(), 2);
    EXPECT_TRUE(r->bookAnchorForward().isEmpty());
    EXPECT_EQ(counts.last().value(QStringLiteral("count_back")).toInt(), 2);
    EXPECT_EQ(r->currPageNo(), 3);

    r->openLinkWithPdfPageNo(0); // ignored, nothing recorded
    EXPECT_EQ(r->bookAnchorBack().size(), 2);
    r->openLinkWithPdfPageNo(9); // no such page: recorded, nothing moves
    EXPECT_EQ(r->bookAnchorBack().size(), 3);
    EXPECT_EQ(r->currPageNo(), 3);

    r->goBackAnchorHistory();
    EXPECT_EQ(r->bookAnchorForward().size(), 1);
    r->goBackAnchorHistory();
    EXPECT_EQ(r->currPageNo(), 2);
    r->goForwardAnchorHistory();
    EXPECT_EQ(r->currPageNo(), 3);
}

TEST_F(ReaderTest, CropIsStoredAndApplied)
{
    auto r = makeReader();
    ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));
    const QSizeF before = r->getPDFScreenSize(0);
    // In view form (y from the top).
    r->applyCrop(QRectF(0.1, 0.1, 0.8, 0.5));
    EXPECT_EQ(scope.store->optionWrites, 1);
    const QRectF stored = CGRectFromString(scope.store->options[kTopic]
                                               .value(QStringLiteral("cropmaps")).toMap()
                                               .value(kMd5).toString());
    EXPECT_NEAR(stored.y(), 0.4, 1e-9); // engine form, y from the bottom
    EXPECT_NE(r->getPDFScreenSize(0), before);
    r->applyCrop(QRectF(0.1, 0.1, 0.8, 0.5)); // the crop in force: nothing written
    EXPECT_EQ(scope.store->optionWrites, 1);

    // The next open takes it from the notebook.
    auto again = makeReader();
    ASSERT_TRUE(again->openDocument(doc(), kTopic, QString(), std::nullopt));
    EXPECT_NEAR(again->pdfCropRect().y(), 0.4, 1e-9);

    // Read without a notebook, the crop is kept with the settings and comes back from there.
    auto alone = makeReader();
    ASSERT_TRUE(alone->openDocument(doc(), QString(), QString(), std::nullopt));
    alone->applyCrop(QRectF(0.2, 0.1, 0.6, 0.3));
    EXPECT_EQ(scope.store->optionWrites, 1) << "no notebook written";
    EXPECT_NEAR(CGRectValue(scope.store->settingsCrops.value(kMd5)).y(), 0.6, 1e-9);
    auto later = makeReader();
    ASSERT_TRUE(later->openDocument(doc(), QString(), QString(), std::nullopt));
    EXPECT_NEAR(later->pdfCropRect().x(), 0.2, 1e-9);
}

// Pages of one size draw into the buffers of the pages that left before them: every page
// shown holds its own drawing and nothing of the page whose buffer it took, in both layouts.
TEST_F(ReaderTest, APageDrawnIntoALeftPagesBufferShowsOnlyItself)
{
    // Black, blank, black top-left quarter, blank: what a page kept of another shows as black
    // on a blank page or in the quarter's white.
    const QByteArray black = fixtures::stream("<< >>", "0 g 0 0 612 792 re f");
    const QByteArray blank = fixtures::stream("<< >>", "");
    const QByteArray quarter = fixtures::stream("<< >>", "0 g 0 396 306 396 re f");
    const QString same = fixtures::writePdf(
        dir.path(), QStringLiteral("same.pdf"),
        {"<< /Type /Catalog /Pages 2 0 R >>",
         "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 9 0 R >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R >>", black, blank,
         quarter});
    const QString md5(32, QLatin1Char('c'));
    scope.store->paths.insert(md5, same);
    auto darkAt = [](const QImage &image, double fx, double fy) {
        const QPoint at(int(fx * (image.width() - 1)), int(fy * (image.height() - 1)));
        return qGray(image.pixel(at)) < 128;
    };
    auto darkIn = [&](const QImage &image, QRectF area) {
        for (double fy = area.top(); fy <= area.bottom(); fy += 0.05)
            for (double fx = area.left(); fx <= area.right(); fx += 0.05)
                if (darkAt(image, fx, fy))
                    return true;
        return false;
    };
    for (int layout : {1, 0}) {
        SCOPED_TRACE(layout);
        scope.store->status.insert(QStringLiteral("bookviewmode_new"), 1 - layout);
        auto r = makeReader(QSize(1000, 800));
        r->view()->show();
        ASSERT_TRUE(r->openDocument(doc(md5, QStringLiteral("same.pdf")), kTopic, QString(),
                                    std::nullopt));
        QSet<const uchar *> buffers;
        bool reused = false;
        for (int turn = 0; turn < 12; ++turn) {
            const int index = (turn * 3) % 4; // 0, 3, 2, 1, 0, ...: every page leaves and returns
            SCOPED_TRACE(index);
            r->setPageAtIndex(index);
            ASSERT_TRUE(waitFor([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                PDFPageScrollView *p = r->currPageView();
                return p && p->imageView() && !p->imageView()->backImage().isNull();
            }));
            const QImage image = r->currPageView()->imageView()->backImage();
            ASSERT_GT(image.sizeInBytes(), 1024 * 1024) << "a page-sized image";
            reused = reused || buffers.contains(image.constBits());
            buffers.insert(image.constBits());
            switch (index) {
            case 0:
                EXPECT_TRUE(darkAt(image, 0.5, 0.5) && darkAt(image, 0.9, 0.9));
                break;
            case 2:
                EXPECT_TRUE(darkAt(image, 0.25, 0.25));
                EXPECT_FALSE(darkIn(image, QRectF(0.55, 0.05, 0.4, 0.9)));
                EXPECT_FALSE(darkIn(image, QRectF(0.05, 0.55, 0.4, 0.4)));
                break;
            default:
                EXPECT_FALSE(darkIn(image, QRectF(0.02, 0.02, 0.96, 0.96)));
            }
            // The release of the pages that left runs beside the reader: give it its turn.
            QThread::msleep(20);
        }
        EXPECT_TRUE(reused) << "no page was drawn into a buffer another page gave up";
    }
}

TEST(ReaderOcrTexts, OnlyPageTextsAreUnpacked)
{
    QTemporaryDir dir;
    const QString pdf = dir.path() + QStringLiteral("/doc.pdf");
    ASSERT_TRUE(writeZip(pdf + QStringLiteral(".texts"),
                         {{QStringLiteral("1.0"), "first"},
                          {QStringLiteral("2.1"), "second"},
                          {QStringLiteral("../escape.0"), "out"},
                          {QStringLiteral("notes.txt"), "other"},
                          {QStringLiteral("sub/3.0"), "nested"}}));
    const QString md5 = QString(32, QLatin1Char('e'));
    const auto result = OcrTextCache::refresh(pdf, md5);
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    const QString folder = OcrTextCache::folderFor(md5);
    EXPECT_TRUE(OcrTextCache::isComplete(folder));
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("1.0"), QStringLiteral("2.1")}));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(folder).absolutePath() + QStringLiteral("/escape.0")));
    EXPECT_FALSE(OcrTextCache::refresh(pdf, QStringLiteral("../../x")).ok());
    EXPECT_TRUE(OcrTextCache::folderFor(QStringLiteral("nothex")).isEmpty());
}

TEST(ReaderWindowEvents, MemoryPressureReadings)
{
    const QString text = QStringLiteral("some avg10=12.50 avg60=3.00 avg300=1.00 total=123\n"
                                        "full avg10=2.00 avg60=0.00 avg300=0.00 total=5\n");
    EXPECT_EQ(MemoryPressure::someAvg10(text), 12.5);
    EXPECT_EQ(MemoryPressure::someAvg10(QStringLiteral("full avg10=50.00")), -1);
    EXPECT_EQ(MemoryPressure::someAvg10(QString()), -1);
    struct Case
    {
        double avg10;
        double since;
        bool warns;
    } cases[] = {{12.5, -1, true}, {9.9, -1, false}, {30, 20, false}, {30, 60, true}, {-1, -1, false}};
    for (const Case &c : cases)
        EXPECT_EQ(MemoryPressure::warns(c.avg10, c.since), c.warns) << c.avg10 << " " << c.since;
}

namespace {

// A note player that counts the requests to stop.
class CountingStops final : public NotePlayer
{
public:
    explicit CountingStops(std::shared_ptr<int> stops) : m_stops(std::move(stops)) {}
    bool isAvailable() const override { return false; } // plays nothing, as the default
    bool playStopAudio(const QString &, const QString &, const MediaLoader &) override { return false; }
    bool playStopAudioList(const QStringList &, const QString &, const MediaLoader &) override { return false; }
    QString currentPlay() const override { return {}; }
    QString currentAudio() const override { return {}; }
    double currentTime() const override { return 0; }
    void stopPlay() override { ++*m_stops; }

private:
    std::shared_ptr<int> m_stops; // the player outlives the test
};

} // namespace

TEST_F(ReaderTest, MemoryWarningAndDeactivation)
{
    auto r = makeReader();
    ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));
    ASSERT_FALSE(r->visiblePages().isEmpty());
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("UIApplicationDidReceiveMemoryWarningNotification"));
    EXPECT_TRUE(r->lowMemoryMode());
    EXPECT_TRUE(r->isOpen()); // the document stays open
    // Low memory keeps exactly the slots in view.
    const BookPages::TileRange range = r->lastTileRange();
    EXPECT_EQ(range.first, range.last);

    QList<QVariantMap> saves;
    readertest::StandInPane pane;
    ReaderHosts::shared().documentPane = [&](const QObject *) -> ReaderDocumentPane * { return &pane; };
    const QStringList names = posted(QStringLiteral("saveDatabase"), [&] { r->resignActive(); });
    EXPECT_EQ(names.size(), 1);
    // The window to the back keeps the reading place and where a review in the side notes stands.
    EXPECT_EQ(pane.statusSaves, 1);
    EXPECT_EQ(pane.editorProgressSaves, 1);
    // A recording replayed with its drawing stops; without a replay open, playing notes go on.
    auto stops = std::make_shared<int>(0);
    NotePlayer::install(std::make_unique<CountingStops>(stops));
    for (const bool replay : {false, true}) {
        pane.actionsPlayer = replay;
        *stops = 0;
        r->resignActive();
        EXPECT_EQ(*stops, replay ? 1 : 0) << replay;
    }
    ReaderHosts::shared().documentPane = nullptr;

    // The next open starts out of low-memory mode.
    ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));
    EXPECT_FALSE(r->lowMemoryMode());
}

TEST_F(ReaderTest, FocusNoteAndDocumentPlace)
{
    auto r = makeReader();
    QList<QVariantMap> infos;
    posted(QStringLiteral("FocusNoteInDigestView"), [&] { r->setFocusNote(QStringLiteral("n1")); }, &infos);
    EXPECT_TRUE(r->focusNoteId().isEmpty()); // no document: no focus, the views are still told
    EXPECT_EQ(infos.size(), 1);
    ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));
    r->setFocusNote(QStringLiteral("n1"), false);
    EXPECT_EQ(r->focusNoteId(), QStringLiteral("n1"));
    r->closeBook();
    EXPECT_TRUE(r->focusNoteId().isEmpty());

    const QString a(32, QLatin1Char('a')), b(32, QLatin1Char('b')), c(32, QLatin1Char('c'));
    const QString list = a + QLatin1Char('|') + b + QLatin1Char('|') + c;
    EXPECT_EQ(BookViewController::bookIndexInTopic(b, QString(), list), 2);
    EXPECT_EQ(BookViewController::bookIndexInTopic(c, c, list), 0); // the notebook's own document
    EXPECT_EQ(BookViewController::bookIndexInTopic(QString(32, QLatin1Char('d')), QString(), list), -1);
}

TEST_F(ReaderTest, PopupMenuClearedOnlyWhenItPointsIntoTheReader)
{
    QWidget window;
    window.resize(1200, 700);
    auto r = makeReader();
    r->view()->setParent(&window);
    r->view()->setGeometry(400, 0, 800, 700);
    window.show();
    ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));
    struct Case
    {
        QRectF target; // in the window
        bool dismissed;
    } cases[] = {{QRectF(50, 50, 40, 20), false},   // left of the reader
                 {QRectF(500, 100, 40, 20), true},  // over a page
                 {QRectF(390, 10, 20, 20), true}};  // across its left edge
    for (const Case &c : cases) {
        PopupActionMenu menu({PopupActionMenuItem::itemWithTitleBlock(QStringLiteral("Copy"), [] {})});
        menu.showInView(&window, c.target, false);
        ASSERT_EQ(PopupActionMenu::currentMenu(), &menu);
        r->checkPopupMenuClear();
        EXPECT_EQ(PopupActionMenu::currentMenu() == nullptr, c.dismissed) << c.target.x();
        menu.dismissAnimated(false);
    }
}

TEST_F(ReaderTest, SearchStopsOnRequestAndOnClose)
{
    auto r = makeReader();
    ASSERT_TRUE(r->openDocument(doc(), kTopic, QString(), std::nullopt));
    int cancelled = 0;
    r->setCurrentSearch([&] { ++cancelled; });
    EXPECT_TRUE(r->searchRunning());
    r->stopSearch();
    r->stopSearch();
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(r->searchRunning());
    // Closing the document stops a running search.
    r->setCurrentSearch([&] { ++cancelled; });
    r->closeBook();
    EXPECT_EQ(cancelled, 2);
}
