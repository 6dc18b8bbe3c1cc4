// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Side-notes entries over the 20-note test notebook, in a column widget whose host (the
// column's and window's answers) a test sets, with a recorder of the notifications they post.

#include "../db/NotebookFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <sidenotes/FootNoteHost.h>
#include <sidenotes/FootNoteView.h>

#include <QObject>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace sntest {

// Every answer comes from a plain field, so a test changes the host's mind between two calls by
// assigning one, as with review or lock. Nothing is posted when a field changes: an entry sees the
// new value the next time it asks.
struct FakeHost : FootNoteHost
{
    double width = 300;
    int review = 0;
    bool lock = false;
    bool editable = true;
    bool sync = false;
    bool browser = false;
    bool speech = false;
    QWidget *readerWidget = nullptr;
    std::shared_ptr<QlModelTool> tool;
    QHash<QString, QString> shortNames;
    // Calls in the order they came, as "focus:" plus the note's id or "page:" plus the number. A
    // null note leaves a bare "focus:".
    QStringList calls;
    FootNoteView *editing = nullptr;

    int reviewMode() const override { return review; }
    bool badgeLock() const override { return lock; }
    bool setEditingFootNoteView(FootNoteView *v) override
    {
        editing = v;
        return true;
    }
    double marginPanelWidth() const override { return width; }
    BookViewController *reader() const override { return nullptr; }
    QWidget *readerView() const override { return readerWidget; }
    bool syncmode() const override { return sync; }
    void setFocusNote(QlBookNote *note) override
    {
        calls << QStringLiteral("focus:") + (note ? note->noteid() : QString());
    }
    bool openLinkWithPdfPageNo(int page) override
    {
        calls << QStringLiteral("page:%1").arg(page);
        return true;
    }
    bool cardHasNoteLine() const override { return true; }
    bool notEditable() const override { return !editable; }
    // An author that no test has inserted gives an empty string.
    QString authorShortName(const QString &a) const override { return shortNames.value(a); }
    bool hasWebDownloadController() const override { return browser; }
    bool speaking() const override { return speech; }
    std::shared_ptr<QlModelTool> modelTool() const override { return tool; }
};

// Every notification posted while it lives: "name" and the user info.
struct Recorder : QObject
{
    struct Entry
    {
        QString name;
        // The sender's address, kept for comparison. It is not owned and may dangle once the
        // sender is deleted.
        QObject *object;
        QVariantMap info;
    };
    QList<Entry> posts;
    Recorder()
    {
        // The empty name and null object leave the registration unfiltered, so one recorder can
        // check the order of notifications with different names.
        NotificationCenter::defaultCenter()->addObserver(
            this, QString(), nullptr,
            [this](const Notification &n) { posts.append({n.name, n.object, n.userInfo}); });
    }
    QStringList names() const
    {
        QStringList out;
        for (const Entry &e : posts)
            out << e.name;
        return out;
    }
    int count(const QString &name) const { return int(names().count(name)); }
    // Searches from the newest post backwards. A name not posted gives an empty map whose values
    // read as false or empty, so check count() too before trusting a false.
    QVariantMap last(const QString &name) const
    {
        for (auto it = posts.crbegin(); it != posts.crend(); ++it)
            if (it->name == name)
                return it->info;
        return {};
    }
};

class FootNoteFixture : public dbtest::NotebookFixture
{
protected:
    void SetUp() override
    {
        // The base goes first, since the tool handed to the host comes from it.
        dbtest::NotebookFixture::SetUp();
        host.tool = tool();
        column = std::make_unique<QWidget>();
        column->resize(460, 900);
        FootNoteHost::attach(column.get(), &host);
    }
    void TearDown() override
    {
        // Deletes the entries, which are children of the column, while the notes they point to
        // still exist.
        column.reset();
        dbtest::NotebookFixture::TearDown();
    }

    // A note of notebook A with the given attributes (saved).
    QlBookNote *makeNote(const QString &id, const QVariantMap &values)
    {
        // Works on a copy in which the id and topic replace any the caller passed.
        QVariantMap v = values;
        v.insert(QStringLiteral("noteid"), id);
        v.insert(QStringLiteral("topicid"), dbtest::topicA);
        QlBookNote *n = insertNote(mainContext(), v);
        return n;
    }
    // The column owns the entry, so tests need not delete it. The frame is 1 point high because
    // the card's height is measured, not given.
    FootNoteView *entry(QlBookNote *note, double width = 300, double y = 100)
    {
        return new FootNoteView(note, QRectF(0, y, width, 1), column.get());
    }
    FootNoteView *linkEntry(const QVariantMap &link, double width = 300, double y = 100)
    {
        return new FootNoteView(link, QRectF(0, y, width, 1), column.get());
    }

    // Declared before column and therefore destroyed after it, so the attached host outlives the
    // widget.
    FakeHost host;
    std::unique_ptr<QWidget> column;
};

} // namespace sntest
