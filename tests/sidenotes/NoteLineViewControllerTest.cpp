// SPDX-License-Identifier: AGPL-3.0-or-later
// The side-notes controller over a real notebook store: entries kept across updates, cards
// built only near the visible band, which notes show, window routing, width steps and modes.
#include "ColumnWindow.h"
#include "../db/NotebookFixture.h"

#include <TestWait.h>

#include <editor/NoteEditViewHost.h>
#include <sidenotes/FootNoteView.h>
#include <sidenotes/NoteLineInput.h>
#include <sidenotes/NoteLinePopups.h>
#include <sidenotes/NoteLineViewController.h>
#include <sidenotes/SideNotesSettings.h>

#include <app/QlWindow.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/web/WebBrowsing.h>
#include <platform/store/Context.h>

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

using namespace dbtest;

namespace {

class NoteLineFixture : public NotebookFixture, protected ColumnWindow
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        UserDefaults::standardUserDefaults()->removeObjectForKey(SideNotesSettings::kHideLinks);
        openColumnWindow();
    }
    void TearDown() override
    {
        closeColumnWindow();
        NotebookFixture::TearDown();
    }
    // A note on docA with the given title and no comments.
    QString addNote(const QString &title, int n, const QStringList &links = {})
    {
        const QString id = QStringLiteral("11111111-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
        insertNote(mainContext(), {{QStringLiteral("noteid"), id},
                                   {QStringLiteral("topicid"), topicA},
                                   {QStringLiteral("bookmd5"), docA()},
                                   {QStringLiteral("notetitle"), title},
                                   {QStringLiteral("highlight_text"), QStringLiteral("excerpt %1").arg(n)},
                                   {QStringLiteral("mindlinks"), links.join(QLatin1Char('|'))},
                                   {QStringLiteral("startpage"), 1},
                                   {QStringLiteral("highlight_date"),
                                    QDateTime::fromSecsSinceEpoch(1700000000 + n)}});
        return id;
    }
    static QVariantMap line(const QString &noteid, double pos)
    {
        return {{QStringLiteral("note"), noteid}, {QStringLiteral("key"), noteid},
                {QStringLiteral("pos"), pos}, {QStringLiteral("xoff"), 40.0}};
    }
    static QVariantMap linkLine(const QString &key, double pos)
    {
        return {{QStringLiteral("link"), QVariantMap{{QStringLiteral("url"), QStringLiteral("https://example.org")}}},
                {QStringLiteral("key"), key}, {QStringLiteral("pos"), pos}, {QStringLiteral("xoff"), 0.0}};
    }
    void post(const QVariantList &lines, QObject *object, const QVariantMap &params = {})
    {
        QVariantMap info{{QStringLiteral("noteline"), lines}};
        if (!params.isEmpty())
            info.insert(QStringLiteral("params"), params);
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("UpdateNoteline"),
                                                                  object, info);
    }

};

// The slides running on a widget, each jumped to its end (the end state, without waiting).
int finishSlides(QWidget *w)
{
    const auto slides = w->findChildren<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly);
    int running = 0;
    for (QVariantAnimation *a : slides) {
        if (a->state() != QAbstractAnimation::Running)
            continue;
        ++running;
        a->setCurrentTime(a->totalDuration());
    }
    return running;
}

} // namespace

TEST_F(NoteLineFixture, EntriesAreKeptAndCardsMoveOnAScrollStep)
{
    const QString a = addNote(QStringLiteral("First"), 1);
    const QString b = addNote(QStringLiteral("Second"), 2);
    const QString c = addNote(QStringLiteral("Third"), 3);
    post({line(b, 300), line(a, 100), line(c, 500)}, sender);
    ASSERT_EQ(controller->placedKeys(), QStringList({a, b, c}));
    for (int i = 0; i < 3; ++i) {
        const NoteLineEntry *e = controller->entry(controller->placedKeys().at(i));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->number, i + 1);
        EXPECT_GT(e->originHeight, 10);
    }
    QWidget *cardA = controller->cardWidget(a);
    ASSERT_TRUE(cardA);
    EXPECT_EQ(cardA->accessibleName(), QStringLiteral("First"));
    const double topA = controller->entry(a)->top;

    // A scroll step: the same entries 20 points higher keep their cards, which slide there.
    const QRect rowBefore = cardA->parentWidget()->geometry();
    post({line(b, 280), line(a, 80), line(c, 480)}, sender);
    EXPECT_EQ(controller->cardWidget(a), cardA);
    EXPECT_DOUBLE_EQ(controller->entry(a)->top, topA - 20);
    EXPECT_EQ(cardA->parentWidget()->geometry(), rowBefore); // not jumped yet
    EXPECT_EQ(finishSlides(cardA->parentWidget()), 1);
    EXPECT_EQ(cardA->parentWidget()->geometry().top(), int(controller->entry(a)->top - 10));
    // When every view is made anew nothing slides: the rows stand at their places at once.
    post({line(b, 260), line(a, 60), line(c, 460)}, sender, {{QStringLiteral("NotesDirty"), true}});
    QWidget *rowA = controller->cardWidget(a)->parentWidget();
    EXPECT_EQ(finishSlides(rowA), 0);
    EXPECT_EQ(rowA->geometry().top(), int(controller->entry(a)->top - 10));
    cardA = controller->cardWidget(a);

    // A new entry changes the rows; the kept entries keep their views.
    const QString d = addNote(QStringLiteral("Fourth"), 4);
    post({line(b, 280), line(a, 80), line(c, 480), line(d, 600)}, sender);
    EXPECT_EQ(controller->cardWidget(a), cardA);
    EXPECT_EQ(controller->placedKeys(), QStringList({a, b, c, d}));

    // An entry that no longer comes is dropped; one without key is skipped.
    QVariantMap keyless = line(c, 10);
    keyless.remove(QStringLiteral("key"));
    post({line(a, 80), keyless}, sender);
    EXPECT_EQ(controller->entryKeys(), QStringList({a}));
    EXPECT_EQ(controller->placedKeys(), QStringList({a}));

    // An update without entries (as a reset posts) removes everything.
    post({}, sender);
    EXPECT_TRUE(controller->entryKeys().isEmpty());
}

// The lines to the cards start left of the pane, outside what covers the cards: a view shown
// over the pane (the board's outline) or taken away again has them drawn anew there, or the
// screen keeps lines to cards no longer in sight.
TEST_F(NoteLineFixture, TheLinesLeftOfThePaneAreDrawnAgainWhenTheCardsAreCovered)
{
    const QString a = addNote(QStringLiteral("First"), 1);
    post({line(a, 300)}, sender);
    QWidget *layer = controller->view()->findChild<QWidget *>(QStringLiteral("noteLineConnectors"));
    ASSERT_TRUE(layer);
    const NoteLineEntry *e = controller->entry(a);
    ASSERT_TRUE(e);
    const QPoint origin =
        layer->mapFrom(controller->view(), controller->notelineView()->mapTo(controller->view(), QPoint(0, 0)));
    const QPoint lineStart(origin.x() - 12, origin.y() + int(e->anchor));

    struct PaintedRegion : QObject
    {
        QRegion region;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                region += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } painted;
    layer->installEventFilter(&painted);
    auto *cover = new QWidget(controller->notelinePane());
    cover->setAutoFillBackground(true);
    cover->setGeometry(controller->notelinePane()->rect());
    cover->hide();
    QApplication::processEvents();
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "covered" : "uncovered");
        painted.region = {};
        cover->setVisible(shown);
        EXPECT_TRUE(QTest::qWaitFor([&] { return painted.region.contains(lineStart); }, 2000))
            << "the lines left of the pane were not drawn again";
    }
    layer->removeEventFilter(&painted);
    delete cover;
}

TEST_F(NoteLineFixture, ConnectorsAndTheLinkArrowFollowTheCards)
{
    const QString a = addNote(QStringLiteral("First"), 1);
    post({line(a, 100), linkLine(QStringLiteral("L"), 600)}, sender);
    const QPoint origin = controller->notelineView()->mapTo(controller->view(), QPoint(0, 0));
    const auto cardMeetsAt = [&](double top) { return QPointF(origin.x() + 16, origin.y() + top + 10); };
    EXPECT_EQ(controller->connectorEnd(a), cardMeetsAt(controller->entry(a)->top));

    // While the card slides to its new place the connector meets it where it is now.
    const double before = controller->entry(a)->top;
    post({line(a, 160), linkLine(QStringLiteral("L"), 660)}, sender);
    const double after = controller->entry(a)->top;
    ASSERT_NE(before, after);
    QWidget *row = controller->cardWidget(a)->parentWidget();
    EXPECT_EQ(controller->connectorEnd(a), cardMeetsAt(before));
    finishSlides(row);
    EXPECT_EQ(controller->connectorEnd(a), cardMeetsAt(after));
    EXPECT_TRUE(controller->connectorEnd(QStringLiteral("nothing")).isNull());

    // The link popup stands in the lower part of the pane; its arrow height is the link
    // card's top in the popup's own coordinates.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("PopupLink"), sender, {{QStringLiteral("linkKey"), QStringLiteral("L")}});
    auto *popup = qobject_cast<LinkTextPopupView *>(controller->linkPopupView());
    ASSERT_TRUE(popup);
    ASSERT_GT(popup->y(), 0);
    const double linkTop = controller->entry(QStringLiteral("L"))->top;
    EXPECT_DOUBLE_EQ(popup->yOff(), linkTop - popup->y());
    // An update moves the arrow with the card.
    post({line(a, 160), linkLine(QStringLiteral("L"), 700)}, sender);
    EXPECT_DOUBLE_EQ(popup->yOff(), controller->entry(QStringLiteral("L"))->top - popup->y());
}

TEST_F(NoteLineFixture, NotificationsOfAnotherWindowAreIgnored)
{
    const QString a = addNote(QStringLiteral("Mine"), 1);
    QlWindow other;
    auto *otherSender = new QWidget(&other);
    other.show();
    post({line(a, 100)}, otherSender);
    EXPECT_TRUE(controller->entryKeys().isEmpty());
    post({line(a, 100)}, sender);
    EXPECT_EQ(controller->entryKeys(), QStringList({a}));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("CloseAllFootBadge"),
                                                              otherSender);
    EXPECT_FALSE(controller->badgeLock());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("CloseAllFootBadge"),
                                                              sender);
    EXPECT_TRUE(controller->badgeLock());
}

TEST_F(NoteLineFixture, WhichEntriesShow)
{
    const QString titled = addNote(QStringLiteral("Titled"), 1);
    const QString bare = addNote(QString(), 2);
    const QString linkOnly = addNote(QString(), 3, {nid(1)});
    const QString pageLink = QStringLiteral("1|10|10|20|20");
    struct Row
    {
        bool hideLinks;
        QStringList shown;
    };
    for (const Row &row : {Row{false, {titled, linkOnly, pageLink}}, Row{true, {titled}}}) {
        UserDefaults::standardUserDefaults()->setBoolForKey(row.hideLinks,
                                                            SideNotesSettings::kHideLinks);
        post({line(titled, 100), line(bare, 200), line(linkOnly, 300), linkLine(pageLink, 400)},
             sender);
        EXPECT_EQ(controller->placedKeys(), row.shown) << row.hideLinks;
        // Hidden entries are kept (they may show again) but take no part.
        EXPECT_EQ(controller->entryKeys().size(), 4);
        EXPECT_TRUE(controller->entry(bare)->hidden);
    }
}

TEST_F(NoteLineFixture, NotesDirtyMeasuresAgain)
{
    const QString a = addNote(QStringLiteral("Short"), 1);
    post({line(a, 100)}, sender);
    const double before = controller->entry(a)->originHeight;
    auto tool = QlModelTool::globalInstance();
    tool->getNoteFromId(a)->setPrimitiveValue(
        QStringLiteral("notetitle"), QString(QStringLiteral("a long title that wraps ")).repeated(12));
    post({line(a, 100)}, sender);
    EXPECT_EQ(controller->entry(a)->originHeight, before); // kept: measured once
    post({line(a, 100)}, sender, {{QStringLiteral("NotesDirty"), true}});
    EXPECT_GT(controller->entry(a)->originHeight, before);
}

TEST_F(NoteLineFixture, OnlyTheVisibleBandGetsCards)
{
    QVariantList lines;
    QStringList ids;
    for (int i = 0; i < 200; ++i) {
        ids << addNote(QStringLiteral("Note %1").arg(i), 100 + i);
        lines << line(ids.last(), 10.0 + 50.0 * i); // 10 … 9960: most below the column
    }
    post(lines, sender);
    const QStringList placed = controller->placedKeys();
    // Only anchors inside the visible area (the column here) take part.
    for (const QString &key : placed)
        EXPECT_LE(controller->entry(key)->anchor, 800);
    EXPECT_LT(placed.size(), 20);
    // Cards stand (with their content) only for entries inside the column's height; entries
    // outside the visible area are kept but not even measured until they come into it.
    const QList<QWidget *> rows = controller->entryList()->visibleRowWidgets();
    EXPECT_GT(rows.size(), 0);
    for (QWidget *row : rows)
        EXPECT_LT(row->geometry().top(), 800);
    int standing = 0;
    for (const QString &id : std::as_const(ids)) {
        const NoteLineEntry *e = controller->entry(id);
        ASSERT_TRUE(e);
        if (controller->cardWidget(id)) {
            ++standing;
            EXPECT_TRUE(e->inRange);
            EXPECT_TRUE(qobject_cast<FootNoteView *>(e->view)->hasResource());
        } else if (e->anchor > 800) {
            EXPECT_FALSE(e->view);
        }
    }
    EXPECT_EQ(standing, rows.size());
    QVariantList scrolled;
    for (int i = 0; i < 200; ++i)
        scrolled << line(ids.at(i), 10.0 + 50.0 * i - 4000);
    post(scrolled, sender);
    EXPECT_TRUE(controller->entry(ids.at(90))->view); // anchor 510
    EXPECT_TRUE(controller->cardWidget(ids.at(90)));
    // Cards that left the band give their content up right after the update.
    auto *left = qobject_cast<FootNoteView *>(controller->entry(ids.at(2))->view);
    ASSERT_TRUE(left);
    EXPECT_FALSE(controller->cardWidget(ids.at(2)));
    WAIT_FOR(!left->hasResource(), 20000);
}

TEST_F(NoteLineFixture, UpdatesChangeNothingWhileACommentIsTyped)
{
    const QString a = addNote(QStringLiteral("Edited"), 1);
    const QString b = addNote(QStringLiteral("Other"), 2);
    post({line(a, 300), line(b, 400)}, sender);
    auto *view = qobject_cast<FootNoteView *>(controller->cardWidget(a));
    ASSERT_TRUE(view);
    // The entry views start inline input through their column.
    ASSERT_TRUE(FootNoteHost::forView(view)->setEditingFootNoteView(view));
    EXPECT_EQ(controller->editingKey(), a);
    // The edited card stands alone at the top of the column, the others left.
    EXPECT_EQ(controller->entryKeys(), QStringList({a}));
    const double top = controller->entry(a)->top;
    EXPECT_LT(top, 100);
    post({line(a, 500), line(b, 600)}, sender);
    EXPECT_DOUBLE_EQ(controller->entry(a)->top, top);
    EXPECT_EQ(controller->entryKeys(), QStringList({a}));
    // Escape drops the input; the next update places the column again.
    controller->input()->commentInputField()->setPlainText(QStringLiteral("not saved"));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EscapeCommand"), sender);
    EXPECT_TRUE(controller->editingKey().isEmpty());
    EXPECT_TRUE(tool()->getNoteFromId(a)->notes().isEmpty());
    post({line(a, 300), line(b, 400)}, sender);
    EXPECT_DOUBLE_EQ(controller->entry(a)->top, 290);
    EXPECT_EQ(controller->placedKeys(), QStringList({a, b}));
}

TEST_F(NoteLineFixture, TheEditorAndNewNotesFindTheirColumn)
{
    NoteLineViewController::installEditorHosts();
    EXPECT_EQ(NoteEditViewHost::forWindow(window.get())->sideNotesColumn(),
              static_cast<EditorNotesColumn *>(controller.get()));
    QlWindow other;
    EXPECT_EQ(NoteEditViewHost::forWindow(&other), NoteEditViewHost::unavailable());

    // A new note's entry takes inline input; a note without an entry ends any input.
    const QString a = addNote(QStringLiteral("New"), 1);
    post({line(a, 200)}, sender);
    controller->checkNewNoteEditing(tool()->getNoteFromId(a));
    EXPECT_EQ(controller->editingKey(), a);
    controller->checkNewNoteEditing(tool()->getNoteFromId(nid(15)));
    EXPECT_TRUE(controller->editingKey().isEmpty());
    NoteEditViewHost::setProvider({});
}

// Says which window shows its browser undocked (floating, or over the board).
class UndockedBrowsing final : public WebBrowsing
{
public:
    std::unique_ptr<InAppBrowser> makeBrowser(QWidget *) override { return nullptr; }
    std::unique_ptr<WebPageToPdf> makePageToPdf(QWidget *, WebDownloadObserver *) override
    {
        return nullptr;
    }
    bool browserShownUndockedInWindow(const QWidget *w) const override { return w && w == shownIn; }
    const QWidget *shownIn = nullptr;
};

// An editor opening beside the pages closes the window's floating browser; a docked one, or
// one of another window, stays.
TEST_F(NoteLineFixture, AnEditorOpeningClosesOnlyItsWindowsFloatingBrowser)
{
    auto owned = std::make_unique<UndockedBrowsing>();
    UndockedBrowsing *browsing = owned.get();
    WebBrowsing::setInstance(std::move(owned));
    QlWindow other;
    QObject observer;
    int stops = 0;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("StopWebDownload"), nullptr,
        [&stops](const Notification &) { ++stops; });
    const QString a = addNote(QStringLiteral("Edited"), 1);
    post({line(a, 200)}, sender);
    struct Case { const char *what; const QWidget *shownIn; int stops; };
    const Case cases[] = {
        {"no browser undocked", nullptr, 0},
        {"floating in this window", window.get(), 1},
        {"floating in another window", &other, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        browsing->shownIn = c.shownIn;
        stops = 0;
        controller->popups()->delayPopupEditNote(a, {});
        EXPECT_EQ(stops, c.stops);
        controller->popups()->cancelEditNote(nullptr);
    }
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    WebBrowsing::setInstance(nullptr);
}

TEST_F(NoteLineFixture, TheListButtonRunsTheBoardsNotesListWhereItCan)
{
    QPushButton *button = controller->notesButton();
    QWidget *back = button->parentWidget()->findChild<QWidget *>(QStringLiteral("notesButtonBack"));
    ASSERT_TRUE(back);
    // Nothing to run: the button stays hidden.
    controller->updateNotesButtonHidden();
    EXPECT_TRUE(button->isHidden());

    NoteLineViewController::ListButtonFacts facts;
    QList<QObject *> runs;
    controller->setListButton([&](QObject *sender) { runs << sender; }, [&] { return facts; });
    struct Case
    {
        const char *name;
        int studyMode;
        bool narrow;
        bool bars;
        bool presenting;
        bool shown;
    };
    const Case cases[] = {
        {"reading", 0, false, true, false, true},
        {"taking notes", 1, false, true, false, true},
        {"taking notes, narrow, bars hidden", 1, true, false, false, true},
        // The bars of a narrow note-taking display take the bottom of the column.
        {"taking notes, narrow, bars shown", 1, true, true, false, false},
        {"reading, narrow, bars shown", 0, true, true, false, true},
        {"presenting", 0, false, true, true, false},
        {"organising", 2, false, true, false, false},
        {"exercising", 3, false, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        facts.studyMode = c.studyMode;
        facts.narrowBookDisplay = c.narrow;
        facts.barsShown = c.bars;
        facts.presentationDisplay = c.presenting;
        controller->updateNotesButtonHidden();
        EXPECT_EQ(!button->isHidden(), c.shown);
        EXPECT_EQ(!back->isHidden(), c.shown);
    }
    facts = {};
    controller->updateNotesButtonHidden();
    ASSERT_FALSE(button->isHidden());
    button->click();
    EXPECT_EQ(runs, QList<QObject *>{button});

    // A comment being typed hides it, and it comes back when the input ends.
    const QString a = addNote(QStringLiteral("Typed on"), 1);
    post({line(a, 300)}, sender);
    auto *view = qobject_cast<FootNoteView *>(controller->cardWidget(a));
    ASSERT_TRUE(view);
    ASSERT_TRUE(FootNoteHost::forView(view)->setEditingFootNoteView(view));
    EXPECT_TRUE(button->isHidden());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EscapeCommand"), sender);
    EXPECT_FALSE(button->isHidden());

    // The board's outline shown in the column covers it, and follows the column's size.
    QWidget outline(controller->notelinePane());
    facts.outline = &outline;
    outline.show();
    outline.raise();
    controller->view()->resize(controller->view()->width() - 40, controller->view()->height() - 100);
    controller->layoutColumn();
    EXPECT_EQ(outline.geometry(), controller->notelinePane()->rect());
    const QPoint middle = button->geometry().center();
    EXPECT_EQ(controller->notelinePane()->childAt(middle), &outline);
}

TEST(NoteLineWidthSteps, IncreaseAndDecrease)
{
    struct Row
    {
        QVariant stored; // invalid: absent
        double afterInc;
        double afterDec;
    };
    const Row rows[] = {
        {QVariant(), 300, 160}, {160.0, 300, 160}, {300.0, 450, 160},
        {450.0, 450, 300},      {100.0, 300, 160}, {700.0, 300, 160},
    };
    UserDefaults *d = UserDefaults::standardUserDefaults();
    NoteLineViewController controller;
    for (const Row &r : rows) {
        for (bool inc : {true, false}) {
            if (r.stored.isValid())
                d->setDoubleForKey(r.stored.toDouble(), SideNotesSettings::kNoteLineWidth);
            else
                d->removeObjectForKey(SideNotesSettings::kNoteLineWidth);
            if (inc)
                controller.incWidth();
            else
                controller.decWidth();
            EXPECT_EQ(d->doubleForKey(SideNotesSettings::kNoteLineWidth),
                      inc ? r.afterInc : r.afterDec)
                << r.stored.toDouble() << (inc ? " inc" : " dec");
        }
    }
}

TEST_F(NoteLineFixture, WidthButtonsWhenAskedFor)
{
    // Without the setting the column makes none.
    EXPECT_EQ(controller->incWidthButton(), nullptr);
    EXPECT_EQ(controller->decWidthButton(), nullptr);
    closeColumnWindow();
    UserDefaults *d = UserDefaults::standardUserDefaults();
    d->setBoolForKey(true, SideNotesSettings::kWidthButtons);
    d->setDoubleForKey(160, SideNotesSettings::kNoteLineWidth);
    openColumnWindow();
    d->removeObjectForKey(SideNotesSettings::kWidthButtons);
    QPushButton *inc = controller->incWidthButton();
    QPushButton *dec = controller->decWidthButton();
    ASSERT_TRUE(inc && dec);
    EXPECT_EQ(inc->text(), QStringLiteral("W+"));
    EXPECT_EQ(dec->text(), QStringLiteral("W-"));
    EXPECT_FALSE(inc->accessibleName().isEmpty());
    EXPECT_FALSE(dec->accessibleName().isEmpty());
    // At the bottom, each half the column wide, the widening one on the left.
    const QRect pane = controller->notelinePane()->rect();
    EXPECT_EQ(inc->geometry(), QRect(0, pane.height() - 44, pane.width() / 2, 44));
    EXPECT_EQ(dec->geometry().left(), inc->geometry().right() + 1);
    EXPECT_EQ(dec->geometry().right(), pane.right());
    // Enabled by the stored width: the narrowest cannot narrow, the widest cannot widen.
    EXPECT_TRUE(inc->isEnabled());
    EXPECT_FALSE(dec->isEnabled());
    inc->click();
    EXPECT_EQ(d->doubleForKey(SideNotesSettings::kNoteLineWidth), 300);
    inc->click();
    EXPECT_EQ(d->doubleForKey(SideNotesSettings::kNoteLineWidth), 450);
    EXPECT_FALSE(inc->isEnabled());
    EXPECT_TRUE(dec->isEnabled());
    dec->click();
    EXPECT_EQ(d->doubleForKey(SideNotesSettings::kNoteLineWidth), 300);
    // Hidden while a popup is open.
    const QString a = addNote(QStringLiteral("First"), 1);
    post({line(a, 100), linkLine(QStringLiteral("L"), 600)}, sender);
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("PopupLink"), sender, {{QStringLiteral("linkKey"), QStringLiteral("L")}});
    EXPECT_TRUE(inc->isHidden());
    EXPECT_TRUE(dec->isHidden());
    d->removeObjectForKey(SideNotesSettings::kNoteLineWidth);
}

TEST(NoteLineModes, ReviewStateLivesOnlyDuringReview)
{
    NoteLineViewController controller;
    controller.setReviewNoteState(QStringLiteral("n"), {{QStringLiteral("state"), 1}});
    EXPECT_TRUE(controller.reviewNoteState(QStringLiteral("n")).isEmpty());
    controller.setReviewMode(1);
    EXPECT_TRUE(controller.reviewStartDate().isValid());
    controller.setReviewNoteState(QStringLiteral("n"), {{QStringLiteral("state"), 1}});
    EXPECT_EQ(controller.reviewNoteState(QStringLiteral("n")).value(QStringLiteral("state")), 1);
    controller.setReviewMode(0);
    EXPECT_FALSE(controller.reviewStartDate().isValid());
    EXPECT_TRUE(controller.reviewNoteState(QStringLiteral("n")).isEmpty());

    controller.setMarkMode(1);
    EXPECT_EQ(UserDefaults::standardUserDefaults()->integerForKey(
                  SideNotesSettings::kFlashcardsMarkMode),
              1);
}

TEST_F(NoteLineFixture, ImageCacheKeepsThirtyTwoAndEmptiesOnWarningsAndThemes)
{
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    for (int i = 0; i < 40; ++i)
        controller->setImage(QStringLiteral("hash%1").arg(i), picture);
    EXPECT_EQ(controller->imageCacheCount(), NoteLineViewController::kImageCacheCount);
    EXPECT_TRUE(controller->image(QStringLiteral("hash0")).isNull()); // the oldest went first
    EXPECT_EQ(controller->image(QStringLiteral("hash39")), picture);
    // Nothing is kept without a key or an image.
    controller->setImage(QString(), picture);
    controller->setImage(QStringLiteral("empty"), QImage());
    EXPECT_TRUE(controller->image(QStringLiteral("empty")).isNull());

    // A memory warning concerns every window, whichever sent it.
    QWidget stranger;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("UIApplicationDidReceiveMemoryWarningNotification"), &stranger);
    EXPECT_EQ(controller->imageCacheCount(), 0);

    controller->setImage(QStringLiteral("hash1"), picture);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshTheme"),
                                                              &stranger);
    EXPECT_EQ(controller->imageCacheCount(), 0);
}
