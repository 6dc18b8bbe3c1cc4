// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A popup note editor over notes of notebook "T", with a fake window around it (study board,
// side-notes column) whose states a test sets, and a fake inline comment editor.

#include "../db/OrderingFixture.h"

#include <cards/NoteCardView.h>
#include <db/QlModelTool.h>
#include <editor/InlineCommentEditor.h>
#include <editor/NoteEditViewHost.h>
#include <editor/NoteEditView.h>
#include <editor/EditorNotesColumn.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace edtest {

// Keeps whatever the editor writes to the column, so a test can set a state before an action and
// read the result back afterwards. Nothing here calls back into the editor: a changed field shows
// only when the editor next asks for it.
struct FakeColumn : EditorNotesColumn
{
    int review = 0;
    int mark = 0;
    QString filter;
    bool lockPos = false;
    QString popupKey;
    // Keyed by note id. Reading an id that was never stored gives an empty map and adds no entry,
    // so looking at a note leaves this hash unchanged.
    QHash<QString, QVariantMap> states;
    int reviewMode() const override { return review; }
    void setReviewMode(int m) override { review = m; }
    int markMode() const override { return mark; }
    QVariantMap reviewNoteState(const QString &id) const override { return states.value(id); }
    void setReviewNoteState(const QString &id, const QVariantMap &s) override { states[id] = s; }
    QString searchFilter() const override { return filter; }
    bool lockDigestPos() const override { return lockPos; }
    void setPopupKey(const QString &id) override { popupKey = id; }
    void clearReviewNoteStates() override { states.clear(); }
    NoteInfoList noteInfoLst() const override { return list; }
    void setNoteInfoLst(const NoteInfoList &l) override { list = l; }
    void setDBDirtyInReview() override { ++dbDirty; }
    NoteInfoList list;
    // A count rather than a flag, so a test can tell one marking from two.
    int dbDirty = 0;
};

// Each getter reads its field at the moment of the call, so a test may change a field while an
// editor is open. The note arguments are ignored: one answer holds for all notes.
struct FakeServices : NoteEditViewHost
{
    FakeColumn column;
    QRectF board;
    int mode = 1;
    int display = 1;
    bool presentation = false;
    bool phone = false;
    bool editable = true;
    double docWidth = 1000;
    QMarginsF safe;
    // Never null, and still owned by this struct, so the services must outlive any editor that
    // holds on to the pointer.
    EditorNotesColumn *sideNotesColumn() override { return &column; }
    int studyMode() const override { return mode; }
    int displayMode() const override { return display; }
    bool presentationDisplay() const override { return presentation; }
    QRectF studyBoardBounds() const override { return board; }
    bool phoneIdiom() const override { return phone; }
    bool isNoteEditable(QlBookNote *) const override { return editable; }
    double documentPaneWidth() const override { return docWidth; }
    QMarginsF safeAreaInsets() const override { return safe; }
    bool book = false;
    bool bookViewAvailable(QlBookNote *) const override { return book; }
    bool metal = false;
    bool metalSupported() const override { return metal; }
    int context = 0;
    int contextIndex() const override { return context; }
};

struct FakeInlineEditor : InlineCommentEditor
{
    explicit FakeInlineEditor(QWidget *parent) : widget(new QWidget(parent)) {}
    // The widget has two possible owners, this object and its Qt parent. If the parent goes first,
    // the QPointer turns null and deleting it does nothing; a raw pointer here would be deleted
    // twice.
    ~FakeInlineEditor() override { delete widget; }
    QWidget *view() override { return widget; }
    bool dirty() const override { return isDirty; }
    QString editText() const override { return text; }
    QString htmlPlainText() const override { return plain; }
    QSizeF htmlSize() const override { return size; }
    // Normally the callback runs before fetch returns. With deferFetch set it is parked until the
    // test calls pendingFetch itself, which opens a gap for acting while an answer is outstanding.
    // Only one callback is parked: a second fetch replaces the first, which then never runs.
    void fetch(std::function<void()> done) override
    {
        if (deferFetch)
            pendingFetch = std::move(done);
        else
            done();
    }
    QPointer<QWidget> widget;
    bool deferFetch = false; // a page that answers later
    std::function<void()> pendingFetch;
    bool isDirty = false;
    QString text;
    QString plain; // null: plain content
    QSizeF size;
};

// Records the notifications of the given names.
struct Recorder : QObject
{
    // Every name feeds the same list, so posts keeps the order of arrival across different names.
    explicit Recorder(const QStringList &names)
    {
        for (const QString &n : names)
            NotificationCenter::defaultCenter()->addObserver(
                this, n, nullptr, [this](const Notification &note) { posts << note; });
    }
    // Returns copies in order of arrival, so the size of the result is the number of posts under
    // that name, and is zero if there were none.
    QList<Notification> named(const QString &name) const
    {
        QList<Notification> out;
        for (const Notification &n : posts)
            if (n.name == name)
                out << n;
        return out;
    }
    QList<Notification> posts;
};

class EditorFixture : public dbtest::OrderingFixture
{
protected:
    void SetUp() override
    {
        OrderingFixture::SetUp();
        topic("T", "");
        // The standard defaults are shared by the whole process, so values stored by an earlier
        // test would otherwise shape the editor opened in this one.
        UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_popupeditposlist");
        UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_fulledit");
        services.board = QRectF(0, 0, 1000, 800);
        // Whichever object asks, the answer is this fixture's services. The lambda holds the
        // fixture's address, which is why TearDown has to replace the provider.
        NoteEditViewHost::setProvider([this](const QObject *) { return &services; });
        InlineCommentEditor::setFactory([this](QWidget *parent) {
            // The raw pointer is noted before ownership passes to the caller. It refers to the
            // latest inline editor made, and is valid only as long as its owner keeps that one
            // alive.
            auto e = std::make_unique<FakeInlineEditor>(parent);
            lastInline = e.get();
            return e;
        });
        host = std::make_unique<QWidget>();
        host->resize(1000, 800);
    }
    void TearDown() override
    {
        // The editor is built with host as its parent, so it must go first: destroying host would
        // delete its children while the unique_ptr still held the editor. The provider and factory
        // are cleared after both, so they still answer during destruction.
        editor.reset();
        host.reset();
        NoteEditViewHost::setProvider({});
        InlineCommentEditor::setFactory({});
        OrderingFixture::TearDown();
    }
    // Gives host and editor the same size and handles pending events, so the show and resize
    // events have been delivered on return. The pointer is valid until the next open or TearDown.
    NoteEditView *open(bool noteLine, QSize size = {1000, 800})
    {
        // Assigning make_unique alone would build the new editor while the old one was still a
        // child of host; the reset keeps the two from overlapping.
        editor.reset();
        host->resize(size);
        editor = std::make_unique<NoteEditView>(QRectF(QPointF(), QSizeF(size)),
                                                NoteEditView::Options{noteLine, false}, host.get());
        editor->show();
        host->show();
        QCoreApplication::processEvents();
        return editor.get();
    }
    QlBookNote *note(const QString &id, const QVariantMap &values = {})
    {
        QlBookNote *n = add(id, values);
        save();
        return n;
    }
    NoteInfoList notes(int count)
    {
        NoteInfoList list;
        // Ids are padded to two digits, N00, N01 up to N99, so sorting them as text gives the
        // order in which they were made.
        for (int i = 0; i < count; ++i)
            list << NoteInfo{note(QStringLiteral("N%1").arg(i, 2, 10, QLatin1Char('0')))};
        return list;
    }
    // Scrolls the paging strip to an offset, as a swipe would.
    void scrollTo(double x)
    {
        editor->pagesView()->setContentOffset(QPointF(x, 0));
        QCoreApplication::processEvents();
    }
    // Sorted because the order in which the editor holds its pages is not what tests ask about:
    // pages held as 2, 0, 1 come back as 0, 1, 2.
    QList<int> pageIndexes() const
    {
        QList<int> out;
        for (FlashPageView *p : editor->visiblePages())
            out << editor->findIndexOfDigest(p->card());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Declared before host and editor, so it is destroyed after them and the address given out by
    // the provider outlives both.
    FakeServices services;
    FakeInlineEditor *lastInline = nullptr;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<NoteEditView> editor;
};

} // namespace edtest
