// SPDX-License-Identifier: AGPL-3.0-or-later
// The column's popups: which note the editor opens on, when the search is cleared, what the
// editor starts with after a quick reopen, closing, and which files an EPUB footnote may load.
#include "InputFixture.h"

#include <TestWait.h>

#include <editor/NoteEditView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/web/NotePage.h>
#include <sidenotes/NoteLinePopups.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace dbtest;
using namespace sntest;

namespace {

// Stands in for the window around the popups. Tests set its plain fields to decide what the popups
// are told (list, filter, modes, link, EPUB folder) and read its counters to see what they asked
// for. Methods with an empty body or a fixed answer play no part in the checks. The board is the
// parent of editors and link popups, so whatever is still open at the end goes with it.
struct FakePopupsHost : NoteLinePopupsHost
{
    QWidget board;
    // Serves as the window's identity: notifications sent with this object count as the window's
    // own, and the popups post theirs with it as well.
    QObject notifier;
    NoteInfoList list;
    bool listBuilt = false;
    QString filter;
    int review = 0;
    // Tests switch this to 2 for organising, where the editor pages through the study list, and to
    // 3 for exercise mode.
    int mode = 1;
    int editorsMade = 0;
    int drawingsStarted = 0;
    int inputsEnded = 0;

    FakePopupsHost() { board.resize(1000, 700); }
    QObject *notifyObject() const override { return const_cast<QObject *>(&notifier); }
    // Compares the sender by address, so a notification without a sender is not taken for this
    // window's either.
    bool belongsToWindow(const Notification &n) const override { return n.object == &notifier; }
    void showBars() override {}
    void endInlineInput() override { ++inputsEnded; }
    void closeHighlightEdit() override {}
    void closeContextMenu() override {}
    void hideWidthButtons(bool) override {}
    void restoreNotelineView() override {}
    int tilings = 0;
    void tilePages() override { ++tilings; }
    QWidget *noteViewForKey(const QString &) const override { return nullptr; }
    QlBookNote *noteOfView(QWidget *) const override { return nullptr; }
    double arrowYOff(QWidget *, const QWidget *) const override { return -1000; }
    QVariantMap link;
    QVariantMap linkForKey(const QString &) const override { return link; }
    QString epubRes; // the chapter's folder; empty: no EPUB page on screen
    // Without a folder it returns false and leaves both outputs untouched, so callers may read
    // them only after true. The page name is relative to the folder.
    bool epubPage(QString *page, QString *res) const override
    {
        if (epubRes.isEmpty())
            return false;
        *page = "text.xhtml";
        *res = epubRes;
        return true;
    }
    // The fixed frame and width come back as arguments of the chapter popup's maker, where a test
    // checks them. The controller output is not written.
    QWidget *epubLinkPopupParent(QRectF *frame, double *width, BookViewController **) const override
    {
        *frame = QRectF(0, 0, 1000, 700);
        *width = 240;
        return const_cast<QWidget *>(&board);
    }
    // Only records the request. The list is whatever the test put there, so a test can tell an
    // empty list that was asked for from one that never was.
    void ensureNoteInfoLst() override { listBuilt = true; }
    NoteInfoList noteInfoLst() const override { return list; }
    // Does nothing, so a list set by a test survives opening and closing editors.
    void clearNoteInfoLst() override {}
    QString searchFilter() const override { return filter; }
    int reviewMode() const override { return review; }
    int studyMode() const override { return mode; }
    bool presentationDisplay() const override { return false; }
    bool studyBoardHidden() const override { return false; }
    bool webDownloadShownUndocked() const override { return false; }
    QString visibleFocusNoteId() const override { return {}; }
    QRectF editorFrame(bool) const override { return QRectF(0, 0, 1000, 700); }
    // The counter goes up with each editor built, so a test can tell that a request opened
    // nothing. The two flags are passed on to the editor, which lets a test read hasNoteLine back
    // from it.
    NoteEditView *makeEditor(const QRectF &frame, bool hasNoteLine, bool needsFlip) override
    {
        ++editorsMade;
        return new NoteEditView(frame, {hasNoteLine, needsFlip}, &board);
    }
    void placeEditor(NoteEditView *, bool, bool) override {}
    QRectF linkPopupFrame() const override { return QRectF(0, 0, 300, 700); }
    bool paneSwitchOpen() const override { return true; }
    // Reparenting gives the popup to the board, which deletes it in the end if nothing else has.
    void placeLinkPopup(LinkTextPopupView *popup) override { popup->setParent(&board); }
    // Returns false, so the popups are told that no drawing has begun; the request is only
    // counted.
    bool startDrawing(NoteEditView *) override
    {
        ++drawingsStarted;
        return false;
    }
};

// Drives NoteLinePopups by calling its notification handlers directly, with the fake host as the
// window. What the popups post in answer is collected by name in the order posted, so tests can
// check sequences as well as presence.
class PopupsTest : public NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        // The popups keep working with this host through a plain pointer, so the host has to
        // outlive them.
        popups = std::make_unique<NoteLinePopups>(&host);
        // The null name matches every notification, and the sender narrows them to the fake
        // window's, so notifications from other senders do not end up in posted.
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QString(), &host.notifier,
            [this](const Notification &n) { posted << n.name; });
    }
    void TearDown() override
    {
        // The popups go first, while the host and the observer are still there for whatever they
        // do or post on the way out.
        popups.reset();
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        NotebookFixture::TearDown();
    }
    void open(QVariantMap info)
    {
        // The host's notifier is the sender, so the request passes belongsToWindow. Tests of other
        // windows' requests build the notification themselves.
        popups->popupEditNote({QStringLiteral("PopupEditNote"), &host.notifier, info});
    }

    FakePopupsHost host;
    std::unique_ptr<NoteLinePopups> popups;
    QObject observer;
    QStringList posted;
};

// Note 9 is a member of the group whose note is 8, so the editor's key becomes the group's id and
// not the id that was asked for.
TEST_F(PopupsTest, GroupMemberOpensItsGroupNote)
{
    open({{"note", QVariant::fromValue(note(9))}, {"hasNoteLine", true}});
    EXPECT_EQ(popups->popupKey(), nid(8));
    ASSERT_NE(popups->noteEditView(), nullptr);
    EXPECT_EQ(host.inputsEnded, 1) << "typed text is saved first";
    EXPECT_TRUE(posted.contains("NoteEditPopup"));
    EXPECT_TRUE(posted.contains("RefreshStatusView"));
}

TEST_F(PopupsTest, StudyListEditorOpensOnTheAskedNote)
{
    // Organising: the editor pages through the study list, starting at the note asked for,
    // whether or not the notebook pane has it in focus.
    host.mode = 2;
    host.list = {NoteInfo{note(1)}, NoteInfo{note(3)}, NoteInfo{note(5)}};
    open({{"note", QVariant::fromValue(note(5))}, {"hasNoteLine", true}});
    NoteEditView *editor = popups->noteEditView();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->noteInfoLst().size(), 3);
    // The list holds notes 1, 3 and 5, so note 5 is at index 2. An editor that started at the
    // beginning of the list would report 0.
    EXPECT_EQ(editor->noteInfoIndex(), 2);
    EXPECT_TRUE(editor->isDisplayingPageForIndex(2));
}

// Asked to start a comment (a side note's "Add a comment"), the editor gives the new comment's
// field the keys: typed at once, they are stored as the note's new comment.
TEST_F(PopupsTest, KeysTypedAtOnceIntoAStartedCommentAreStored)
{
    // A widget gets keyboard focus only in an active window, so the board is shown and activated
    // before the editor opens.
    host.board.show();
    host.board.activateWindow();
    QlBookNote *n = note(3);
    // Counted first because the fixture's note may already have comments; the test then expects
    // exactly one more, at the end.
    const qsizetype before = n->notes().size();
    open({{"note", QVariant::fromValue(n)}, {"hasNoteLine", true}, {"autoAddText", true}});
    NoteEditView *editor = popups->noteEditView();
    ASSERT_NE(editor, nullptr);
    editor->show();
    QWidget *field = nullptr;
    // Waits until the focus is in a text edit inside the editor, since the field may receive it
    // only after some events. Typing earlier would send the keys elsewhere.
    WAIT_FOR((field = QApplication::focusWidget()) && editor->isAncestorOf(field) &&
                 field->inherits("QTextEdit"),
             20000);
    QTest::keyClicks(field, QStringLiteral("Typed at once"));
    // Closing the editor stores what was typed. The note is then fetched again, so the check reads
    // the notebook and not the field.
    popups->cancelEditNote(nullptr);
    const QVariantList comments = note(3)->notes();
    ASSERT_EQ(comments.size(), before + 1);
    EXPECT_EQ(comments.last().toMap().value(QStringLiteral("text")).toString(),
              QStringLiteral("Typed at once"));
}

// The same request opens an editor when it comes from the host's notifier. Here only the sender
// differs: it is null.
TEST_F(PopupsTest, AnotherWindowsRequestIsIgnored)
{
    popups->popupEditNote({QStringLiteral("PopupEditNote"), nullptr,
                           {{"note", QVariant::fromValue(note(3))}, {"hasNoteLine", true}}});
    EXPECT_EQ(host.editorsMade, 0);
}

// One combination of filter, review mode and list. The search is cleared only when a filter is
// set, no review is running and the asked note is not in the list. In hiddenByFilter all three
// hold; listed and reviewMode each break one of them.
struct SearchCase
{
    const char *name;
    const char *filter;
    int review;
    // True puts note 3, the one asked for, in the list after note 1. False leaves note 1 alone
    // there, as if the filter had hidden note 3.
    bool listed;
    bool clears;
};

class ClearSearch : public PopupsTest, public testing::WithParamInterface<SearchCase>
{
};

TEST_P(ClearSearch, OnlyWhenTheFilterHidesTheNote)
{
    const SearchCase &c = GetParam();
    host.filter = QString::fromUtf8(c.filter);
    host.review = c.review;
    host.list = {NoteInfo{note(1)}};
    if (c.listed)
        host.list << NoteInfo{note(3)};
    open({{"note", QVariant::fromValue(note(3))}, {"hasNoteLine", true}});
    EXPECT_EQ(posted.contains("ClearSearch"), c.clears);
    // A name that was not posted has index -1, which is below any real index. So the line demands
    // that NoteEditPopup was posted in each case, and that ClearSearch, when there is one, came
    // before it.
    EXPECT_EQ(posted.indexOf("ClearSearch") < posted.indexOf("NoteEditPopup"), true);
}

// The last argument turns each case's name into the end of its test name, so names have to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Popups, ClearSearch,
    testing::Values(SearchCase{"hiddenByFilter", "word", 0, false, true},
                    SearchCase{"listed", "word", 0, true, false},
                    SearchCase{"noFilter", "", 0, false, false},
                    SearchCase{"reviewMode", "word", 1, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PopupsTest, WithoutNoteLineAnEmptyListOpensNothing)
{
    open({{"note", QVariant::fromValue(note(3))}});
    // The list is asked for even though nothing opens: without a note line the popups have to look
    // at it before they can decide.
    EXPECT_TRUE(host.listBuilt);
    EXPECT_EQ(host.editorsMade, 0);
    host.mode = 3; // exercise mode opens anyway
    open({{"note", QVariant::fromValue(note(3))}});
    // The counter runs over the whole test, so 1 means that the first request added nothing and
    // the second built the only editor.
    EXPECT_EQ(host.editorsMade, 1);
}

TEST_F(PopupsTest, WithoutNoteTheListsFirstNoteOpens)
{
    host.list = {NoteInfo{note(2)}, NoteInfo{note(3)}};
    open({{"hasNoteLine", true}});
    EXPECT_EQ(popups->popupKey(), nid(2));
    // When the popups choose the note themselves, they also tell the notebook pane to focus on it.
    // The next test uses this notification as the sign that the start of the list was taken.
    EXPECT_TRUE(posted.contains("FocusNoteInDigestView"));
}

// Every pane's way of naming the note opens the editor on it, not on the start of the list:
// the outline and the map name notes by object id, the board reopening the editor after the
// panes moved by identity.
TEST_F(PopupsTest, TheEditorOpensOnTheNoteHoweverItIsNamed)
{
    struct Case
    {
        const char *name;
        const char *key;
        // Builds the value from the record when the round runs, so that one loop covers the record
        // pointer, the object id and the identity string.
        std::function<QVariant(QlBookNote *)> value;
    };
    const Case cases[] = {
        {"record", "note", [](QlBookNote *n) { return QVariant::fromValue(n); }},
        {"object id", "note", [](QlBookNote *n) { return QVariant::fromValue(n->objectId()); }},
        {"identity", "note", [](QlBookNote *n) { return QVariant(n->noteid()); }},
        {"identity under noteid", "noteid", [](QlBookNote *n) { return QVariant(n->noteid()); }},
    };
    for (const Case &c : cases) {
        // Note 2 comes first and note 3 is asked for, so an editor that failed to recognise the
        // name would show itself by the key of note 2.
        host.list = {NoteInfo{note(2)}, NoteInfo{note(3)}};
        posted.clear();
        // The editor of the round before is still open here; each request replaces it without a
        // cancel in between.
        open({{c.key, c.value(note(3))}, {"hasNoteLine", true}});
        EXPECT_EQ(popups->popupKey(), nid(3)) << c.name;
        EXPECT_FALSE(posted.contains("FocusNoteInDigestView")) << c.name << ": the list's start was not taken";
    }
}

TEST_F(PopupsTest, CancelWithoutEditorStillReportsCancel)
{
    popups->cancelEditNote(nullptr);
    // With no editor open, only the cancel is reported. With one, as below, the status view is
    // refreshed first and then the cancel is reported, in that order.
    EXPECT_EQ(posted, QStringList{"NoteEditCancelled"});
    open({{"note", QVariant::fromValue(note(3))}, {"hasNoteLine", true}});
    posted.clear();
    popups->cancelEditNote(nullptr);
    EXPECT_EQ(popups->noteEditView(), nullptr);
    EXPECT_TRUE(popups->popupKey().isEmpty());
    EXPECT_EQ(posted, (QStringList{"RefreshStatusView", "NoteEditCancelled"}));
}

// The editor going away while it has the keys hands them back to what had them when it
// opened, or to nothing: Qt would pass them on to the next control in the tab order as a Tab
// does, and that control (the bar's More button) would show a focus frame.
TEST_F(PopupsTest, TheKeysGoBackToWhereTheyWereWhenTheEditorGoes)
{
    auto *page = new QLineEdit(&host.board);
    page->setGeometry(0, 0, 200, 30);
    host.board.show();
    host.board.activateWindow();
    // Focus checks mean nothing in an inactive window, so the test stops here if the board cannot
    // become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host.board));
    struct Case { const char *what; bool pageHadKeys; bool replaced; };
    const Case cases[] = {
        {"the page had the keys, cancelled", true, false},
        {"nothing had them, cancelled", false, false},
        {"the page had the keys, another editor in its place", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the focus left by the round before, so that a round without pageHadKeys really
        // begins with nothing holding the keys.
        if (QWidget *f = QApplication::focusWidget())
            f->clearFocus();
        // Has to happen before the editor opens, because the popups go by what had the keys at
        // that moment.
        if (c.pageHadKeys)
            page->setFocus(Qt::MouseFocusReason);
        open({{"note", QVariant::fromValue(note(3))}, {"hasNoteLine", true}});
        NoteEditView *editor = popups->noteEditView();
        ASSERT_NE(editor, nullptr);
        // A field of the test's own, inside the editor, takes the keys, so that the editor holds
        // them when it goes.
        auto *field = new QLineEdit(editor);
        field->show();
        field->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(field->hasFocus());
        // The next control in the tab order after the editor's field.
        auto *more = new QToolButton(&host.board);
        // A strong focus policy accepts focus by Tab as well as by click, which makes the button a
        // place where Qt could move the keys by itself.
        more->setFocusPolicy(Qt::StrongFocus);
        more->show();
        // Becomes null when the editor is deleted, which happens some time after the popups have
        // let go of it. The focus is checked only after that.
        QPointer<NoteEditView> gone(editor);
        if (c.replaced)
            open({{"note", QVariant::fromValue(note(5))}, {"hasNoteLine", true}});
        else
            popups->cancelEditNote(nullptr);
        // It fades out first, then leaves.
        WAIT_FOR(!gone, 5000);
        EXPECT_FALSE(more->hasFocus());
        // In the third round another editor is already open by now, and the page still gets the
        // keys back.
        EXPECT_EQ(page->hasFocus(), c.pageHadKeys);
        delete more;
        // Closes the replacement editor of the third round. In the other rounds no editor is left
        // and this merely reports a cancel.
        popups->cancelEditNote(nullptr);
    }
}

TEST_F(PopupsTest, ExerciseModeEditorCannotBeCancelled)
{
    host.mode = 3;
    host.list = {NoteInfo{note(3)}};
    open({{"note", QVariant::fromValue(note(3))}});
    ASSERT_NE(popups->noteEditView(), nullptr);
    popups->cancelEditNote(nullptr);
    // The cancel is turned down: in exercise mode the editor stays, whereas the same call closes
    // it in the other tests.
    EXPECT_NE(popups->noteEditView(), nullptr);
}

// The document views do not lay out their pages under an editor that floats over them (one
// without a note line): however it goes, they lay them out again; an editor beside its note
// line never held them.
TEST_F(PopupsTest, PagesUnderAFloatingEditorAreLaidOutAgainWhenItGoes)
{
    // An editor without a note line opens only if the list has something in it, outside exercise
    // mode, so the floating cases need this note.
    host.list = {NoteInfo{note(3)}};
    host.link = {{"ref", "fn3"}, {"contents", "Footnote three."}};
    enum Going { Cancelled, ReplacedByALink, ReplacedByAnotherEditor };
    const struct
    {
        const char *what;
        bool noteLine;
        Going going;
        int tilings;
    } cases[] = {
        {"floating, cancelled", false, Cancelled, 1},
        {"floating, a link popup in its place", false, ReplacedByALink, 1},
        {"floating, another editor in its place", false, ReplacedByAnotherEditor, 1},
        {"beside its note line, cancelled", true, Cancelled, 0},
        {"beside its note line, a link popup in its place", true, ReplacedByALink, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        open({{"note", QVariant::fromValue(note(3))}, {"hasNoteLine", c.noteLine}});
        ASSERT_NE(popups->noteEditView(), nullptr);
        ASSERT_EQ(popups->noteEditView()->hasNoteLine(), c.noteLine);
        // Reset after the editor has opened, so that the count covers its going alone.
        host.tilings = 0;
        if (c.going == Cancelled)
            popups->cancelEditNote(nullptr);
        else if (c.going == ReplacedByALink)
            popups->popupLink({QStringLiteral("PopupLink"), &host.notifier, {{"linkKey", "L1"}}});
        else
            open({{"note", QVariant::fromValue(note(5))}, {"hasNoteLine", true}});
        // Checked before the cancels below, whose own effects must not enter the count. In the
        // third case the replacement has a note line, so the single tiling is owed to the floating
        // editor that left.
        EXPECT_EQ(host.tilings, c.tilings);
        popups->cancelEditNote(nullptr);
        popups->cancelPopupLink(nullptr);
    }
}

TEST_F(PopupsTest, LinkPopupReplacesTheEditorAndSlidesInOnlyFirstTime)
{
    host.link = {{"ref", "fn3"}, {"contents", "Footnote three."}};
    open({{"note", QVariant::fromValue(note(3))}, {"hasNoteLine", true}});
    ASSERT_NE(popups->noteEditView(), nullptr);
    posted.clear();
    popups->popupLink({QStringLiteral("PopupLink"), &host.notifier, {{"linkKey", "L1"}}});
    EXPECT_EQ(popups->noteEditView(), nullptr) << "at most one popup";
    LinkTextPopupView *first = popups->linkPopupView();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(popups->popupKey(), QStringLiteral("L1"));
    // The exact order matters here: the column is switched first, any web download is stopped, and
    // the status view is refreshed last. Replacing the editor this way reports no
    // NoteEditCancelled.
    EXPECT_EQ(posted, (QStringList{"SwitchNoteLine", "StopWebDownload", "RefreshStatusView"}));
    auto *label = qobject_cast<QLabel *>(first->contentsLabel());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Footnote three."));

    // In the 300 by 700 frame this leaves 20 pixels on the left and 10 on the right (20 + 270 =
    // 290) and 10 below (280 + 410 = 690).
    const QRect settled = QRect(20, 280, 270, 410); // the panel's place in a 300 x 700 popup
    // Read right after opening, without running events, so the panel is still on its way. The
    // second link is opened without closing the first, and its panel stands in its final place at
    // once.
    EXPECT_NE(first->editFrameView()->geometry(), settled) << "slides in";
    popups->popupLink({QStringLiteral("PopupLink"), &host.notifier, {{"linkKey", "L2"}}});
    EXPECT_EQ(popups->linkPopupView()->editFrameView()->geometry(), settled) << "no slide";

    posted.clear();
    popups->cancelPopupLink(nullptr);
    EXPECT_EQ(popups->linkPopupView(), nullptr);
    EXPECT_TRUE(popups->popupKey().isEmpty());
    EXPECT_EQ(posted, QStringList{"RefreshStatusView"});
}

// With an EPUB chapter on screen, a link into a file of the book opens the registered popup
// of that chapter over the board at the link's fragment; a link out of the book falls back to
// the column's own popup.
TEST_F(PopupsTest, LinksIntoTheBookOpenTheChapterPopupOthersTheColumnsOwn)
{
    QTemporaryDir book;
    // Opening for writing creates an empty file, which is enough: a link's target has to exist
    // inside the book, but its contents are not read here.
    QFile(book.path() + "/text.xhtml").open(QIODevice::WriteOnly);
    QFile(book.path() + "/notes.xhtml").open(QIODevice::WriteOnly);
    host.epubRes = book.path();
    QList<QUrl> made;
    QPointer<QWidget> madePopup;
    // The maker is shared by all popups and captures the test's locals by reference, so it is
    // cleared at the end of the test. What it returns becomes the popups' current EPUB popup.
    NoteLinePopups::epubLinkPopupMaker() = [&](QWidget *parent, const QRectF &frame, bool, double width,
                                               BookViewController *, const QUrl &url) -> QWidget * {
        EXPECT_EQ(parent, &host.board);
        EXPECT_EQ(frame, QRectF(0, 0, 1000, 700));
        EXPECT_EQ(width, 240);
        made << url;
        madePopup = new QWidget(parent);
        return madePopup;
    };
    host.link = {{"ref", "notes.xhtml#fn2"}};
    popups->popupLink({QStringLiteral("PopupLink"), &host.notifier, {{"linkKey", "L1"}}});
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made.first().toLocalFile(), QFileInfo(book.path() + "/notes.xhtml").absoluteFilePath());
    EXPECT_EQ(made.first().fragment(), "fn2");
    EXPECT_EQ(popups->epubLinkPopup(), madePopup.data());
    EXPECT_EQ(popups->linkPopupView(), nullptr);
    popups->cancelPopupLink(nullptr);
    // The popups forget the widget at once, but the widget itself may live a little longer, hence
    // the wait for the pointer to become null.
    EXPECT_EQ(popups->epubLinkPopup(), nullptr);
    WAIT_FOR(madePopup.isNull(), 20000);

    // The path climbs out of the book's folder, so the maker is not called again (the count stays
    // at 1) and the contents appear in the column's own popup.
    host.link = {{"ref", "../outside.xhtml#x"}, {"contents", "Outside."}};
    popups->popupLink({QStringLiteral("PopupLink"), &host.notifier, {{"linkKey", "L2"}}});
    EXPECT_EQ(made.size(), 1);
    EXPECT_EQ(popups->epubLinkPopup(), nullptr);
    EXPECT_NE(popups->linkPopupView(), nullptr);
    NoteLinePopups::epubLinkPopupMaker() = {};
}

// Without a chapter popup, a footnote into the book loads its file and place in the column's
// own popup, with the book's folder served; a program that cannot show web pages shows the
// footnote's text there instead.
TEST_F(PopupsTest, FootnotesIntoTheBookLoadInTheColumnsPopupOrShowTheirText)
{
    // Records what it is asked to load in place of showing it. It creates its own view and makes
    // itself that view's child, so whoever deletes the view deletes the page too, and the test's
    // pointers to pages own nothing.
    struct RecordingPage : NotePage
    {
        explicit RecordingPage(QWidget *parent) : NotePage(new QWidget(parent)) {}
        QWidget *view() const override { return static_cast<QWidget *>(parent()); }
        void setNoteHtml(const QString &) override {}
        void loadPage(const QString &folder, const QString &file, const QString &fragment) override
        {
            loads << QStringList{folder, file, fragment};
        }
        QString baseUrl() const override { return {}; }
        QUrl url() const override { return {}; }
        void runScript(const QString &, std::function<void(const QVariant &)>, bool) override {}
        void registerObject(const QString &, QObject *) override {}
        void setBackgroundColor(const QColor &) override {}
        bool canGoBack() const override { return false; }
        bool canGoForward() const override { return false; }
        void back() override {}
        void forward() override {}
        void printToPdf(const QPageLayout &, const QPageRanges &, std::function<void(const QByteArray &)>) override {}
        QList<QStringList> loads;
    };
    QTemporaryDir book;
    QDir(book.path()).mkpath("text");
    QFile(book.path() + "/text/notes 1.xhtml").open(QIODevice::WriteOnly);
    QFile(book.path() + "/text.xhtml").open(QIODevice::WriteOnly);
    host.epubRes = book.path();
    // The temporary folder may be reached through a symbolic link, so the expected folder and the
    // one the page receives are both reduced to their canonical path before they are compared.
    const QString root = QFileInfo(book.path()).canonicalFilePath();
    const struct
    {
        const char *what;
        // Decides whether a page maker is installed for the round. Without one the popup has no
        // way to show the file and falls back to the link's contents.
        bool pages;
        const char *ref;
        QStringList load; // empty: the popup shows text
        // The first reference has its space escaped as %20, while the expected file name has a
        // real one: the popup decodes the reference before it loads. A reference with only a
        // fragment loads the page on screen, text.xhtml.
        const char *text;
    } cases[] = {
        {"a file and its place", true, "text/notes%201.xhtml#fn2", {root, "text/notes 1.xhtml", "fn2"}, ""},
        {"a place on this page", true, "#fn3", {root, "text.xhtml", "fn3"}, ""},
        {"no web pages", false, "text/notes%201.xhtml#fn2", {}, "Footnote two."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QList<RecordingPage *> made;
        if (c.pages)
            NotePage::setMaker([&](QWidget *parent, const NotePage::Options &) {
                // Keeps a pointer for the checks and hands the same page to the popup.
                return made.emplace_back(new RecordingPage(parent));
            });
        host.link = {{"ref", c.ref}, {"contents", "Footnote two."}};
        popups->popupLink({QStringLiteral("PopupLink"), &host.notifier, {{"linkKey", "L1"}}});
        LinkTextPopupView *popup = popups->linkPopupView();
        ASSERT_NE(popup, nullptr);
        if (c.load.isEmpty()) {
            EXPECT_TRUE(made.isEmpty());
            auto *label = qobject_cast<QLabel *>(popup->contentsLabel());
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        } else {
            ASSERT_EQ(made.size(), 1);
            // For a web page, contentsLabel is the page's view; for plain text it is a QLabel, as
            // in the other branch.
            EXPECT_EQ(popup->contentsLabel(), made.first()->view());
            ASSERT_EQ(made.first()->loads.size(), 1);
            QStringList load = made.first()->loads.first();
            load[0] = QFileInfo(load[0]).canonicalFilePath();
            EXPECT_EQ(load, c.load);
        }
        popups->cancelPopupLink(nullptr);
        // The maker refers to this round's list of pages, so it is removed before that list goes
        // away; the round without web pages depends on this as well.
        NotePage::setMaker({});
    }
}

TEST_F(PopupsTest, EditCommandsWaitHalfASecondUnlessNoDelay)
{
    const QString pending = QStringLiteral("delayProcessCommand");
    open({{"note", QVariant::fromValue(note(3))}, {"hasNoteLine", true}});
    ASSERT_NE(popups->noteEditView(), nullptr);
    // Comes without a sender and is dropped although nodelay is set.
    popups->noteEditCommand({QStringLiteral("NoteEditCommand"), nullptr,
                             {{"command", "EditAddTitle"}, {"nodelay", true}}});
    EXPECT_FALSE(DelayedCall::isPending(popups.get(), pending)) << "another window's command";
    // Started before the command is sent, so its reading cannot be shorter than the time the
    // command has been waiting.
    QElapsedTimer sinceCommand;
    sinceCommand.start();
    popups->noteEditCommand({QStringLiteral("NoteEditCommand"), &host.notifier,
                             {{"command", "EditAddTitle"}}});
    runFor(300);
    EXPECT_BEFORE_DELAY(sinceCommand, 500, DelayedCall::isPending(popups.get(), pending))
        << "not before half a second";
    WAIT_FOR(!DelayedCall::isPending(popups.get(), pending), 20000);
    popups->noteEditCommand({QStringLiteral("NoteEditCommand"), &host.notifier,
                             {{"command", "EditAddText"}, {"nodelay", true}}});
    // 50 milliseconds is far below the usual 500, so a command that had been delayed in spite of
    // nodelay would still be pending at the check.
    runFor(50);
    EXPECT_FALSE(DelayedCall::isPending(popups.get(), pending));
    // A command of no known name, or for a closed editor, does nothing.
    popups->delayProcessCommand(QStringLiteral("EditAddNothing"));
    popups->cancelEditNote(nullptr);
    // Called directly, without the delay, as if a waiting command came due after the editor had
    // closed; it must not open a new one.
    popups->delayProcessCommand(QStringLiteral("EditAddTitle"));
    EXPECT_EQ(popups->noteEditView(), nullptr);
}

// ----- The editor's first action after a reopen -----

TEST(PopupRules, RecentEditCountsForOneSecond)
{
    // The current time is passed in rather than read inside, so the limit can be tested exactly:
    // 999 milliseconds still counts, 1000 does not. A null time gives -1, as an old edit does; 0
    // could not mean "none", since it is itself a valid index.
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(NoteLinePopups::recentEditIndex(now.addMSecs(-500), 2, now), 2);
    EXPECT_EQ(NoteLinePopups::recentEditIndex(now.addMSecs(-999), 0, now), 0);
    EXPECT_EQ(NoteLinePopups::recentEditIndex(now.addMSecs(-1000), 2, now), -1);
    EXPECT_EQ(NoteLinePopups::recentEditIndex(QDateTime(), 2, now), -1);
}

// The inputs of one decision. recent has the form recentEditIndex returns: 0 for the title, 2 for
// a comment in these cases, -1 when nothing was edited within the last second.
struct FirstCase
{
    const char *name;
    bool autoText;
    bool autoPaint;
    bool review;
    int recent;
    bool hadDrawing;
    int mode;
    bool lastCardPaint;
    NoteLinePopups::FirstAction action;
};

// Within this namespace the plain name FirstAction means this fixture, so the popups' own type is
// written with NoteLinePopups in front.
class FirstAction : public testing::TestWithParam<FirstCase>
{
};

TEST_P(FirstAction, ByRequestAndRecentEdit)
{
    const FirstCase &c = GetParam();
    NoteLinePopups::EditorRequest r;
    r.autoAddText = c.autoText;
    r.autoPaint = c.autoPaint;
    EXPECT_EQ(NoteLinePopups::firstAction(r, c.review, c.recent, c.hadDrawing, c.mode,
                                          c.lastCardPaint),
              c.action);
}

using A = NoteLinePopups::FirstAction;
// The cases also fix the precedence. A request wins over a recent edit: autoPaint draws although
// recent is 0. Review suppresses the recent edit and both drawing hints, but not a requested text.
// Exercise mode ignores the last card's paint.
INSTANTIATE_TEST_SUITE_P(
    Popups, FirstAction,
    testing::Values(FirstCase{"titleTypedJustNow", false, false, false, 0, false, 1, false,
                              A::Title},
                    FirstCase{"commentTypedJustNow", false, false, false, 2, false, 1, false,
                              A::Text},
                    FirstCase{"pauseNothing", false, false, false, -1, false, 1, false, A::None},
                    FirstCase{"pauseAfterDrawing", false, false, false, -1, true, 1, false,
                              A::Drawing},
                    FirstCase{"pauseLastCardPaint", false, false, false, -1, false, 1, true,
                              A::Drawing},
                    FirstCase{"exerciseIgnoresLastCardPaint", false, false, false, -1, false, 3,
                              true, A::None},
                    FirstCase{"reviewStartsNothing", false, false, true, 2, true, 1, true,
                              A::None},
                    FirstCase{"reviewStillAutoText", true, false, true, -1, false, 1, false,
                              A::Text},
                    FirstCase{"autoPaint", false, true, false, 0, false, 1, false, A::Drawing}),
    [](const auto &info) { return std::string(info.param.name); });

// ----- EPUB footnotes -----

struct RefCase
{
    const char *name;
    const char *ref;
    const char *path; // expected, relative to the resource folder; empty: refused
    const char *fragment;
};

class FootnoteRef : public testing::TestWithParam<RefCase>
{
};

TEST_P(FootnoteRef, StaysInsideTheBook)
{
    // The book is a subfolder and secret.txt lies beside it, so a reference that climbs out would
    // reach a real file. A refusal is then due to the place of the file and not to its absence.
    QTemporaryDir dir;
    const QString res = dir.path() + "/book";
    QDir().mkpath(res + "/OEBPS");
    for (const QString &f : {res + "/OEBPS/ch1.xhtml", res + "/OEBPS/notes.xhtml",
                             dir.path() + "/secret.txt"}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // This link lies inside the book by its path but leads outside it, so only a check of the
    // resolved file can refuse it.
    QFile::link(dir.path() + "/secret.txt", res + "/OEBPS/escape.xhtml");

    const RefCase &c = GetParam();
    // References count from the resource folder, not from the page's own folder: with ch1.xhtml in
    // OEBPS, OEBPS/notes.xhtml#fn1 gives OEBPS/notes.xhtml. The page passed in matters for a bare
    // fragment such as #fn2, which gives OEBPS/ch1.xhtml.
    const auto target = NoteLinePopups::footnoteTarget(res, res + "/OEBPS/ch1.xhtml",
                                                       QString::fromUtf8(c.ref));
    EXPECT_EQ(target.relativePath, QString::fromUtf8(c.path));
    // The fragment is compared only for a target that was accepted, so a refused case says nothing
    // about it.
    if (target.isValid()) {
        EXPECT_EQ(target.fragment, QString::fromUtf8(c.fragment));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Popups, FootnoteRef,
    testing::Values(RefCase{"fileAndFragment", "OEBPS/notes.xhtml#fn1", "OEBPS/notes.xhtml", "fn1"},
                    RefCase{"fragmentOnly", "#fn2", "OEBPS/ch1.xhtml", "fn2"},
                    RefCase{"climbOut", "../secret.txt", "", ""},
                    RefCase{"climbOutEscaped", "%2e%2e/secret.txt", "", ""},
                    RefCase{"deepClimb", "OEBPS/../../secret.txt", "", ""},
                    RefCase{"symlinkOut", "OEBPS/escape.xhtml", "", ""},
                    RefCase{"absolutePath", "/etc/passwd", "", ""},
                    RefCase{"fileScheme", "file:///etc/passwd", "", ""},
                    RefCase{"webAddress", "https://example.org/OEBPS/notes.xhtml", "", ""},
                    RefCase{"missing", "OEBPS/none.xhtml", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
