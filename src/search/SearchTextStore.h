// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The search texts the notes search pane remembers, per notebook, in the interface status:
// one key per scope ("quillon_searchtext_read" for reading and note-taking,
// "quillon_searchtext" for organising and exercise, "quillon_searchtextinbooks" for the
// document search), each a map from notebook identity to the text as typed. The store is
// process-wide: every window sees the last text written. A read answers at once what was
// written; the file is written once a burst of typing pauses. Main thread only.

#include <QString>
#include <QVariantMap>

#include <functional>

class SearchTextStore
{
public:
    SearchTextStore() = delete;

    // The remembered text; a null string when the key or the notebook is empty or nothing
    // is stored.
    static QString text(const QString &key, const QString &topicid);
    // Stores the text (a null string removes the entry; an empty one is kept as empty).
    // Nothing happens when the key or the notebook is empty.
    static void setText(const QString &text, const QString &key, const QString &topicid);
    // Writes what is pending now.
    static void flush();

    // How the write is put off: the step is run once typing pauses. The default waits half a
    // second on the main thread's event loop; tests run the step when they choose.
    using Scheduler = std::function<void(std::function<void()> write)>;
    static void setScheduler(Scheduler scheduler);
    // Where a key's map goes (default: the interface status file, one key at a time).
    using Writer = std::function<void(const QString &key, const QVariantMap &map)>;
    static void setWriter(Writer writer);
    // Forgets pending writes without writing them (tests).
    static void reset();
};

// The scope key for the notes search by study mode (0, 1 reading; 2, 3 organising).
QString notesSearchKey(int studyMode);
