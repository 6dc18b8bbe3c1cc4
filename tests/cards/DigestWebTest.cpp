// SPDX-License-Identifier: AGPL-3.0-or-later
// The web note page in a test host: notes reach the page as data (their HTML sanitized, never
// run), the page's events change the notes in named undo groups, a second event within half a
// second of the last is ignored, links go to the shell (app links as coming from outside) or
// the browser pane, the title editor keeps to 250 characters, and the page rebuilds only for
// database changes of its notebooks that it did not post itself.
#include "../db/OrderingFixture.h"

#include "CardFixture.h"

#include <app/QlCoachTaskManager.h>
#include <cards/DigestView.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <TestWait.h>
#include <QTextEdit>
#include <QWebEnginePage>

#include <memory>
#include <optional>

namespace {

struct Posted
{
    QString name;
    QVariantMap info;
};

class DigestPage : public dbtest::OrderingFixture
{
protected:
    void SetUp() override
    {
        OrderingFixture::SetUp();
        topic("T", "");
        n = add("N", {{"notetitle", "Title"}, {"highlight_text", "an **excerpt**"}, {"startpage", 1}, {"endpage", 2}});
        n->setNotesAndUpdateMediaList(
            {QVariantMap{{"type", "TextNote"}, {"text", "first"}},
             QVariantMap{{"type", "HtmlNote"}, {"text", "bold"},
                         {"html", "<b id='b'>bold</b><script>window.pwned=1</script>"
                                  "<img src='x' onerror='window.pwned=2'>"}},
             QVariantMap{{"type", "TextNote"}, {"text", "third"}}});
        save();
        for (const char *name : {"appCallFromUrl", "WebDownload", "UpdateSearch", "RefreshAfterDBChange",
                                 "ReloadDigestNotes", "ToggleBookView", "CancelEditNote", "ExpandBookView"})
            NotificationCenter::defaultCenter()->addObserver(
                &observer, QString::fromLatin1(name), nullptr, [this](const Notification &note) {
                    posted.push_back({note.name, note.userInfo});
                });
        view = std::make_unique<DigestView>();
        view->resize(800, 600);
        view->setNotes({n});
        view->show();
        view->refresh();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->pageReady(); }, 60000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->itemRectOfIndex(1).isNull(); }, 30000));
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        view.reset();
        OrderingFixture::TearDown();
    }
    QVariant js(const QString &script)
    {
        // Shared, so an answer coming after the wait has run out has somewhere to go.
        auto answer = std::make_shared<std::optional<QVariant>>();
        view->page()->runJavaScript(script, [answer](const QVariant &v) { *answer = v; });
        if (!QTest::qWaitFor([&] { return answer->has_value(); }, 20000))
            ADD_FAILURE() << "no answer in 20 s to: " << script.toStdString();
        return answer->value_or(QVariant());
    }
    // Raises an event from the page itself, as its taps do.
    void event(const QString &name, const QStringList &args)
    {
        QStringList quoted;
        for (const QString &a : args)
            quoted << QLatin1Char('\'') + a + QLatin1Char('\'');
        js(QStringLiteral("digestEvent('%1',[%2]);").arg(name, quoted.join(QLatin1Char(','))));
    }
    void waitUnlocked() { WAIT_FOR(!view->navigationLocked(), 20000); }
    int count(const QString &name) const
    {
        return int(std::count_if(posted.begin(), posted.end(), [&](const Posted &p) { return p.name == name; }));
    }

    QObject observer;
    std::vector<Posted> posted;
    QlBookNote *n = nullptr;
    std::unique_ptr<DigestView> view;
};

} // namespace

TEST_F(DigestPage, NoteHtmlReachesThePageAsDataAndNeverRuns)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return js("document.querySelectorAll('.quills-comment').length").toInt() == 3; }, 20000));
    EXPECT_EQ(js("document.querySelector('.quills-notetitle-margin').textContent").toString(), "Title");
    const QString html = js("document.querySelector('.quills-html').innerHTML").toString();
    EXPECT_TRUE(html.contains("bold"));
    EXPECT_FALSE(html.contains("script", Qt::CaseInsensitive));
    EXPECT_FALSE(html.contains("onerror", Qt::CaseInsensitive));
    QTest::qWait(300);
    EXPECT_FALSE(js("window.pwned === undefined ? 0 : 1").toInt());
    // Pictures and the page come only from the page's own folder of our scheme.
    EXPECT_TRUE(view->baseUrl().startsWith("corvanelle-note://"));
}

TEST_F(DigestPage, EventsChangeTheNotesInUndoGroupsOncePerHalfSecond)
{
    event("delNote", {"N", "0"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return n->notes().size() == 2; }, 10000));
    EXPECT_EQ(QlUndoManager::sharedInstance()->undoActionName(), "delSubNote");
    EXPECT_EQ(n->notes().value(0).toMap().value("type").toString(), "HtmlNote");
    // A second tap at once is ignored.
    event("delNote", {"N", "0"});
    QTest::qWait(100);
    EXPECT_EQ(n->notes().size(), 2);
    waitUnlocked();

    event("reorderNote", {"N", "0", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return n->notes().value(0).toMap().value("text") == "third"; }, 10000));
    EXPECT_EQ(QlUndoManager::sharedInstance()->undoActionName(), "reorderSubNote");
    waitUnlocked();

    // A colour whose last character is no digit is colour 0; fill "0" is no fill (type -1).
    n->setHighlight_style("quills-annotation23");
    event("changeNoteStyle", {"N", "colorx"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return n->highlight_style() == "quills-annotation20"; }, 10000));
    waitUnlocked();
    event("changeFillStyle", {"N", "fill0"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return n->highlight_style() == "quills-annotation0"; }, 10000));
    EXPECT_EQ(QlUndoManager::sharedInstance()->undoActionName(), "changeFillStyle");
    waitUnlocked();
    // An event naming a note the page does not show, or an index outside the list, is ignored.
    event("delNote", {"X", "0"});
    waitUnlocked();
    event("delNote", {"N", "7"});
    waitUnlocked();
    EXPECT_EQ(n->notes().size(), 2);
    EXPECT_GE(count("RefreshAfterDBChange"), 4);
}

TEST_F(DigestPage, LinksGoToTheShellOrTheBrowserPane)
{
    view->handleLink(QUrl("corvanelle3app://command/delete_all"));
    ASSERT_EQ(count("appCallFromUrl"), 1);
    const auto app = std::find_if(posted.begin(), posted.end(), [](const Posted &p) { return p.name == "appCallFromUrl"; });
    // Note content is not the user's own doing: the shell asks before data-changing links.
    EXPECT_TRUE(app->info.value("external").toBool());
    EXPECT_EQ(count("CancelEditNote"), 1);
    // Within half a second nothing more is taken.
    view->handleLink(QUrl("https://example.org/"));
    QTest::qWait(300);
    EXPECT_EQ(count("WebDownload"), 0);
    waitUnlocked();
    view->handleLink(QUrl("https://example.org/"));
    EXPECT_EQ(count("WebDownload"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("WebDownload") == 1; }, 20000));
    waitUnlocked();
    view->handleLink(QUrl(view->baseUrl() + "index.html#tag%20one"));
    ASSERT_EQ(count("UpdateSearch"), 1);
    // A link of a comment written by an older version goes to the shell like a current one.
    waitUnlocked();
    view->handleLink(QUrl("corvanelleapp://note/8B0F2C1E-AAAA-4BBB-8CCC-0123456789AB"));
    EXPECT_EQ(count("appCallFromUrl"), 2);
    EXPECT_EQ(std::find_if(posted.begin(), posted.end(), [](const Posted &p) { return p.name == "UpdateSearch"; })
                  ->info.value("text").toString(),
              "#tag one");
}

TEST_F(DigestPage, TheTitleEditorKeepsTo250Characters)
{
    event("tapNoteTitle", {"N"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->overlayEditor() != nullptr; }, 10000));
    QTextEdit *editor = view->overlayEditor();
    EXPECT_TRUE(view->writing());
    editor->setPlainText(QString(250, 'a'));
    EXPECT_EQ(editor->toPlainText().size(), 250);
    EXPECT_TRUE(view->lastAlert().isEmpty());
    editor->setPlainText(QString(251, 'b'));
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->toPlainText(), QString(250, 'a'));
    EXPECT_FALSE(view->lastAlert().isEmpty());
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QMessageBox"))
            w->close();
    // Return ends the title edit and stores it in one undo group.
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->writing(); }, 20000));
    EXPECT_EQ(n->notetitle(), QString(250, 'a'));
    EXPECT_EQ(QlUndoManager::sharedInstance()->undoActionName(), "changeTitle");
    // Naming an untitled note counts for the tours; the sixteenth is reported.
    RecordingShell shell;
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    coach->setTaskNoteTitleCount(15);
    view->setNoteTitle(QString(), n);
    EXPECT_TRUE(n->notetitle().isEmpty());
    EXPECT_EQ(coach->taskNoteTitleCount(), 15);
    view->setNoteTitle("Again", n);
    view->setNoteTitle("Renamed", n);
    EXPECT_EQ(coach->taskNoteTitleCount(), 16);
    EXPECT_EQ(shell.analytics->names, QStringList{"AddNoteTitle0x10"});
    EXPECT_EQ(shell.analytics->last, (QVariantMap{{"count", 1}}));
    // An unchanged or emptied excerpt text leaves the excerpt as it is.
    view->setNoteHighlight(QString(), n);
    EXPECT_EQ(n->highlight_text(), "an **excerpt**");
}

TEST_F(DigestPage, RebuildsOnlyForOthersChangesOfItsNotebooks)
{
    auto *center = NotificationCenter::defaultCenter();
    center->postNotificationName("RefreshAfterDBChange", view.get(), {{"topicid", "T"}});
    center->postNotificationName("RefreshAfterDBChange", nullptr, {{"topicid", "Other"}});
    EXPECT_TRUE(view->pageReady());
    center->postNotificationName("RefreshAfterDBChange", nullptr, {});
    EXPECT_FALSE(view->pageReady());
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->pageReady(); }, 30000));
}

TEST_F(DigestPage, DraggingThePageAsksToExpandTheBookViewAndNothingStartsAReload)
{
    QWidget *target = view->focusProxy();
    ASSERT_NE(target, nullptr);
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    };
    const auto drag = [&](int distance) {
        send(QEvent::MouseButtonPress, {200, 300}, Qt::LeftButton);
        send(QEvent::MouseMove, {200, 300 - distance / 2}, Qt::LeftButton);
        send(QEvent::MouseMove, {200, 300 - distance}, Qt::LeftButton);
        const bool during = view->dragging();
        send(QEvent::MouseButtonRelease, {200, 300 - distance}, Qt::NoButton);
        return during;
    };
    EXPECT_FALSE(drag(1)); // a tap that trembles is no drag
    EXPECT_EQ(count("ExpandBookView"), 0);
    EXPECT_TRUE(drag(120));
    EXPECT_FALSE(view->dragging());
    EXPECT_EQ(count("ExpandBookView"), 1);
    // A move without a press (hovering) is no drag either.
    send(QEvent::MouseMove, {100, 100}, Qt::NoButton);
    send(QEvent::MouseMove, {100, 300}, Qt::NoButton);
    EXPECT_FALSE(view->dragging());
    EXPECT_EQ(count("ExpandBookView"), 1);
    // The page shows no refresh header: a triggered refresh starts nothing.
    view->refreshHeaderDidTriggerRefresh();
    EXPECT_FALSE(view->refreshHeaderIsLoading());
    view->doneLoadingTableViewData();
    EXPECT_FALSE(view->refreshHeaderIsLoading());
    EXPECT_LE(qAbs(view->refreshHeaderLastUpdated().secsTo(QDateTime::currentDateTime())), 1);
}

// A page loaded into a window already on screen draws without waiting for a resize.
TEST_F(DigestPage, APageLoadedIntoAShownWindowDrawsWithoutAResize)
{
    QWidget holder;
    holder.resize(600, 500);
    auto *page = new DigestView(&holder);
    page->setGeometry(0, 0, 600, 500);
    page->setNotes({n});
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    page->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->pageReady() && !page->itemRectOfIndex(1).isNull(); }, 60000));
    const auto colours = [&] {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(holder.winId()).toImage();
        QSet<QRgb> seen;
        for (int y = 0; y < shot.height(); y += 3)
            for (int x = 0; x < shot.width(); x += 3)
                seen.insert(shot.pixel(x, y));
        return seen.size();
    };
    // The title and excerpt text bring anti-aliased shades; a blank page has one or two.
    EXPECT_TRUE(QTest::qWaitFor([&] { return colours() > 10; }, 10000)) << colours();
}

TEST(DigestHelpers, StylesAndPositions)
{
    EXPECT_EQ(DigestView::getHighlightStyleFromColorTypeFillType(10, 2), "quills-annotation2a");
    EXPECT_EQ(DigestView::getHighlightStyleFromColorTypeFillType(3, -1), "quills-annotation3");
}
