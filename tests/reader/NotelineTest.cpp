// SPDX-License-Identifier: AGPL-3.0-or-later
// The side-notes rows of the excerpts on the visible pages: one per note or group, placed at
// the occurrence nearest the middle of the view, none for imported annotations.
#include "SelectionFixtures.h"
#include "StandInPane.h"

#include <reader/BookViewController.h>
#include <reader/ReaderServices.h>

#include <app/QlWindow.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/ZoomingScrollView.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace seltest;

namespace {

class NotelineTest : public ExcerptFixture
{
protected:
    void SetUp() override
    {
        ExcerptFixture::SetUp();
        pane.notes = true; // the side-notes column on
        ReaderHosts::shared().documentPane = [this](const QObject *) -> ReaderDocumentPane * {
            return &pane;
        };
    }
    void TearDown() override
    {
        ReaderHosts::shared().documentPane = nullptr;
        ExcerptFixture::TearDown();
    }
    QlBookNote *excerptOnPage(int page)
    {
        selectText(page, QPointF(kLineX + 1, kLineY + 5), page, QPointF(kLineX + 150, kLineY - 20));
        reader->highlight(nullptr);
        QlBookNote *note = reader->pdfFocusNote();
        reader->setPdfFocusNote(nullptr);
        return note;
    }
    // The rows the column is handed, as {key, pos}.
    QList<QPair<QString, double>> rows()
    {
        QList<QPair<QString, double>> out;
        QObject observer;
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QStringLiteral("UpdateNoteline"), nullptr, [&](const Notification &n) {
                for (const QVariant &v : n.userInfo.value(QStringLiteral("noteline")).toList()) {
                    const QVariantMap row = v.toMap();
                    if (row.contains(QStringLiteral("note")))
                        out << qMakePair(row.value(QStringLiteral("key")).toString(),
                                         row.value(QStringLiteral("pos")).toDouble());
                }
            });
        reader->refreshNoteline();
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        return out;
    }
    // The row of one note: {pos, xoff}.
    QPointF rowOf(const QString &noteid)
    {
        QPointF out(-1e9, -1e9);
        QObject observer;
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QStringLiteral("UpdateNoteline"), nullptr, [&](const Notification &n) {
                for (const QVariant &v : n.userInfo.value(QStringLiteral("noteline")).toList()) {
                    const QVariantMap row = v.toMap();
                    if (row.value(QStringLiteral("key")).toString() == noteid)
                        out = QPointF(row.value(QStringLiteral("pos")).toDouble(),
                                      row.value(QStringLiteral("xoff")).toDouble());
                }
            });
        reader->refreshNoteline();
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        return out;
    }
    readertest::StandInPane pane;
};

} // namespace

TEST_F(NotelineTest, OneRowPerNoteOrGroupNearestTheMiddle)
{
    // Page 1 is shown; page 2 waits in the slot to the right.
    QlBookNote *a = excerptOnPage(1);
    QlBookNote *b = excerptOnPage(2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a, b);
    const double viewHeight = reader->view()->height();

    QList<QPair<QString, double>> r = rows();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r.at(0).first, a->noteid());
    EXPECT_EQ(r.at(1).first, b->noteid());
    // The excerpt near the top of page 1 sits near the top; the same place on the next slot
    // lies one view height further down.
    EXPECT_GT(r.at(0).second, 0);
    EXPECT_LT(r.at(0).second, viewHeight / 2);
    EXPECT_NEAR(r.at(1).second, r.at(0).second + viewHeight, 1.0);

    // Grouped, the two make one row under the group, at the occurrence nearer the middle.
    b->setGroupnoteid(a->noteid());
    r = rows();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r.at(0).first, a->noteid());
    EXPECT_LT(r.at(0).second, viewHeight / 2);

    // An imported annotation has no row of its own: only its grouped partner places the group.
    a->setAnnotation(true);
    r = rows();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r.at(0).first, a->noteid());
    EXPECT_GT(r.at(0).second, viewHeight);
}

TEST_F(NotelineTest, NothingWithoutTheSideNotesColumn)
{
    excerptOnPage(1);
    ReaderHosts::shared().documentPane = nullptr;
    int posts = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("UpdateNoteline"),
                                                     nullptr, [&](const Notification &) { ++posts; });
    reader->refreshNoteline();
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    EXPECT_EQ(posts, 0);
}

// The side-notes column puts a number badge on the page, in the reader's view, at the place its
// row names. Once the reader has moved away from the document's start (the second page shown,
// paged or continuous), the badge must stay where it was put, inside the view, and scroll with
// the page under it.
TEST_F(NotelineTest, BadgeAtARowsPlaceStaysOverThePageAfterTheViewMoved)
{
    struct Case
    {
        const char *name;
        int storedLayout; // bookviewmode_new: 0 paged, 1 continuous
        QPointF scroll;   // a further scroll, in content points
    };
    const Case cases[] = {
        {"paged", 0, QPointF(10, 0)},
        {"continuous", 1, QPointF(0, 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_scope.store->status.insert(QStringLiteral("bookviewmode_new"), c.storedLayout);
        openReader();
        ASSERT_EQ(reader->pageLayout(), c.storedLayout ? 0 : 1);
        reader->openLinkWithPdfPageNo(2);
        QApplication::processEvents();
        auto *view = qobject_cast<ZoomingScrollView *>(reader->view());
        ASSERT_NE(view, nullptr);
        const QPointF offset = view->contentOffset();
        ASSERT_GT(offset.x() + offset.y(), 100) << "the view did not move to the second page";

        QlBookNote *note = excerptOnPage(2);
        ASSERT_NE(note, nullptr);
        const QPointF row = rowOf(note->noteid());
        const double w = view->width();
        // The row lies on the visible page: its place inside the view.
        const QPoint at(int(w + row.y()), int(row.x()));
        ASSERT_TRUE(view->rect().contains(at)) << at.x() << "," << at.y();

        auto *badge = new QWidget(view);
        badge->setGeometry(QRect(at, QSize(22, 22)));
        badge->show();
        QApplication::processEvents(); // the view lays out its new child
        EXPECT_EQ(badge->pos(), at);

        view->setContentOffset(offset + c.scroll);
        QApplication::processEvents();
        EXPECT_EQ(badge->pos(), at - c.scroll.toPoint());
        delete badge;
    }
}

// What the column is told with each refresh: a relayout or a theme change asks it to build its
// rows anew (the cards are laid out for the old width or drawn in the old colours otherwise),
// a scroll that it is scrolling; a scroll right after a relayout does not swallow the
// relayout's request.
TEST_F(NotelineTest, RefreshesTellTheColumnWhatChanged)
{
    m_scope.store->status.insert(QStringLiteral("bookviewmode_new"), 1); // continuous
    openReader();
    auto *view = qobject_cast<ZoomingScrollView *>(reader->view());
    ASSERT_NE(view, nullptr);
    struct Case
    {
        const char *what;
        std::function<void()> act;
        bool rebuilds; // a post asks for the rows anew
        bool scrolls;  // a post says the view scrolls
    };
    const Case cases[] = {
        {"theme", [&] { reader->refreshTheme(); }, true, false},
        {"relayout", [&] {
             reader->view()->resize(reader->view()->size() - QSize(40, 0));
             reader->layoutBookView(true);
         }, true, false},
        {"scroll", [&] { view->setContentOffset(view->contentOffset() + QPointF(0, 30)); }, false, true},
        {"theme, then scrolls", [&] {
             reader->refreshTheme();
             for (int i = 0; i < 3; ++i)
                 view->setContentOffset(view->contentOffset() + QPointF(0, 10));
         }, true, true},
    };
    for (const Case &c : cases) {
        QTest::qWait(400); // nothing left pending from the case before
        QStringList posts; // the parameters set in each post
        QObject observer;
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QStringLiteral("UpdateNoteline"), nullptr, [&](const Notification &n) {
                QStringList set;
                const QVariantMap params = n.userInfo.value(QStringLiteral("params")).toMap();
                for (auto it = params.begin(); it != params.end(); ++it)
                    if (it.value().toBool())
                        set << it.key();
                posts << set.join(QLatin1Char('+'));
            });
        c.act();
        QTest::qWait(400);
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        const auto any = [&](const char *key) {
            return std::any_of(posts.begin(), posts.end(),
                               [&](const QString &p) { return p.contains(QLatin1String(key)); });
        };
        const QString seen = posts.join(QStringLiteral(", "));
        EXPECT_EQ(any("NotesDirty"), c.rebuilds) << c.what << ": " << seen.toStdString();
        EXPECT_EQ(any("inScroll"), c.scrolls) << c.what << ": " << seen.toStdString();
        // Every delayed refresh says so.
        EXPECT_TRUE(std::all_of(posts.begin(), posts.end(),
                                [](const QString &p) { return p.contains(QLatin1String("asyncUpdate")); }))
            << c.what << ": " << seen.toStdString();
    }
}

// Closing the badges for a movement drops the column's refreshes still waiting, so they do not
// reopen them mid-movement; a close meant for another window or made while another reader is
// the window's main one leaves them to run.
TEST_F(NotelineTest, BadgesClosingDropsTheWaitingRefreshes)
{
    m_scope.store->status.insert(QStringLiteral("bookviewmode_new"), 1); // continuous
    openReader();
    auto *view = qobject_cast<ZoomingScrollView *>(reader->view());
    ASSERT_NE(view, nullptr);
    QlWindow otherWindow;
    QWidget inOtherWindow(&otherWindow);
    BookViewController *const self = reader.get();
    struct Case
    {
        const char *what;
        std::function<void()> schedule;
        QObject *closer; // the object of the close
        bool mainReader; // whether this reader is its window's main one
        bool dropped;
    };
    const Case cases[] = {
        {"scroll", [&] { view->setContentOffset(view->contentOffset() + QPointF(0, 30)); }, self, true, true},
        {"theme", [&] { reader->refreshTheme(); }, self, true, true},
        {"layout direction", [&] { reader->transLayoutDir(); }, self, true, true},
        {"another pane's note change", [&] {
             NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ReloadDigestNotes"),
                                                                       nullptr);
         }, self, true, true},
        {"scroll, closed from the active window", [&] {
             view->setContentOffset(view->contentOffset() + QPointF(0, 30));
         }, nullptr, true, true},
        {"scroll, closed in another window", [&] {
             view->setContentOffset(view->contentOffset() + QPointF(0, 30));
         }, &inOtherWindow, true, false},
        {"theme, another reader the main one", [&] { reader->refreshTheme(); }, self, false, false},
    };
    for (const Case &c : cases) {
        QTest::qWait(400); // nothing left pending from the case before
        int posts = 0;
        QObject observer;
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QStringLiteral("UpdateNoteline"), nullptr, [&](const Notification &) { ++posts; });
        c.schedule();
        const auto kept = ReaderHosts::shared().mainReader;
        if (!c.mainReader)
            ReaderHosts::shared().mainReader = [](const QObject *) -> BookViewController * { return nullptr; };
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("CloseAllFootBadge"), c.closer);
        ReaderHosts::shared().mainReader = kept;
        QTest::qWait(400);
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        EXPECT_EQ(posts == 0, c.dropped) << c.what << ": " << posts << " refreshes";
    }
}
