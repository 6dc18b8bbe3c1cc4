// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Documents written by the reader tests and a small notebook store the reader opens them from.

#include "PageViewFakes.h"

#include <reader/ReaderServices.h>

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace readertest {

// Three pages: 1 upright letter, 2 the same turned by /Rotate 90, 3 upright; an outline
// "Intro" (page 1) with the child "Intro detail" (page 1), "Turned" (page 2), "End" (page 3).
QString writeThreePages(const QString &dir, const QString &name = QStringLiteral("three.pdf"));
// `count` upright letter pages but those numbered in `wide`, which are letter landscape.
QString writeLongPages(const QString &dir, int count, const QList<int> &wide,
                       const QString &name = QStringLiteral("long.pdf"));
// Copies encrypted with a user password: revision 4 (AES-128) or 6 (AES-256).
QString writeEncrypted(const QString &plain, const QString &dir, int revision,
                       const QString &password);
// The first bytes of a file only.
QString writeTruncated(const QString &source, const QString &dir, int bytes);
// A zip of the given entries (name -> bytes), written with Python's zipfile.
bool writeZip(const QString &path, const QList<QPair<QString, QByteArray>> &entries);

using pvtest::waitFor;

// The store a reader opens documents from, in memory.
class FakeStore final : public ReaderStore
{
public:
    QHash<QString, QString> paths;
    QHash<QString, ReadingState> states;
    QHash<QString, QVariantMap> options;
    QVariantMap status;
    QVariantMap settingsCrops;
    QHash<QString, NoteAnchor> anchors;
    QHash<QString, int> bookCounts;
    // Start pages of the notebook's ordinary notes, by document.
    QHash<QString, QList<int>> notePages;
    QHash<QString, OutlineNoteInfo> outlineNotes;
    int optionWrites = 0;
    // Undo groups opened, outermost and nested, in order; the open depth.
    QStringList undoGroups;
    int undoDepth = 0;
    // Pages whose notes were deleted, and how many notes each page held.
    QList<int> deletedNotePages;
    QHash<int, int> notesOnPage;
    int saves = 0;

    // Paths the fake does not hold are asked here (the model tool's records, in some tests).
    std::function<QString(const QString &)> pathFallback;
    QString documents;

    QString bookPath(const QString &md5) override
    {
        if (!paths.contains(md5) && pathFallback)
            return pathFallback(md5);
        return paths.value(md5);
    }
    QString documentsFolder() override { return documents; }
    // Titles the library read from the documents themselves; others fall back to the file.
    QHash<QString, QString> titles;
    QString bookTitle(const QString &md5) override
    {
        return titles.contains(md5) ? titles.value(md5) : ReaderStore::bookTitle(md5);
    }
    ReadingState readingState(const QString &md5) override { return states.value(md5); }
    void setFontScale(const QString &md5, double scale) override { states[md5].fontScale = scale; }
    void setFontName(const QString &md5, const QString &name) override { states[md5].fontName = name; }
    QVariantMap topicOptions(const QString &topicid) override { return options.value(topicid); }
    void setTopicOptions(const QString &topicid, const QVariantMap &o) override
    {
        options[topicid] = o;
        ++optionWrites;
    }
    int bookCountOfTopic(const QString &topicid) override { return bookCounts.value(topicid); }
    QVariantMap uiStatus() override { return status; }
    void setUiStatusValue(const QString &key, const QVariant &value) override { status[key] = value; }
    QVariantMap settingsCropMaps() override { return settingsCrops; }
    void setSettingsCropMaps(const QVariantMap &crops) override { settingsCrops = crops; }
    void stampVisit(const QString &, const QString &) override {}
    NoteAnchor noteAnchor(const QString &noteid) override { return anchors.value(noteid); }
    int notesCountBetween(const QString &, const QString &md5, int startPage, int endPage) override
    {
        // Notes sit at the top of their page here (fraction 0), so both ends count.
        int n = 0;
        for (int p : notePages.value(md5))
            n += p >= startPage && p <= endPage;
        return n;
    }
    OutlineNoteInfo outlineNote(const QString &noteid) override { return outlineNotes.value(noteid); }
    void beginUndoGroup(const QString &name, const QVariantMap &) override
    {
        undoGroups << name;
        ++undoDepth;
    }
    void endUndoGroup() override { --undoDepth; }
    // Called as notes are deleted, with the pages, to read what the notebook held then.
    std::function<void(const QList<int> &)> beforeDelete;
    int deleteNotesOfPages(const QString &, const QString &, const QList<int> &pages) override
    {
        if (beforeDelete)
            beforeDelete(pages);
        int n = 0;
        for (int p : pages) {
            deletedNotePages << p;
            n += notesOnPage.take(p);
        }
        return n;
    }
    void save() override { ++saves; }
};

// Installs a fake store for the life of the object.
class StoreScope
{
public:
    StoreScope();
    ~StoreScope();
    FakeStore *store = nullptr;
};

} // namespace readertest
