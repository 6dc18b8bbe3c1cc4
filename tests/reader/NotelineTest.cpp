// SPDX-License-Identifier: AGPL-3.0-or-later
// The side-notes rows of the excerpts on the visible pages: one per note or group, placed at
// the occurrence nearest the middle of the view, none for imported annotations.
#include "SelectionFixtures.h"

#include <reader/BookViewController.h>
#include <reader/ReaderServices.h>

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>

#include <gtest/gtest.h>

using namespace seltest;

namespace {

// A pane with its side-notes column on.
class NotesPane final : public ReaderDocumentPane
{
public:
    QRectF frameForBookViewController(const BookViewController *) const override { return {}; }
    bool noteMode() const override { return true; }
    int bookViewControllerCount() const override { return 1; }
    bool lockBookRelayout() const override { return false; }
    bool summaryViewShown() const override { return false; }
    bool closeView(BookViewController *) override { return false; }
    void toggleBar() override {}
    void saveBookViewStatus() override {}
};

class NotelineTest : public ExcerptFixture
{
protected:
    void SetUp() override
    {
        ExcerptFixture::SetUp();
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
    NotesPane pane;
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
