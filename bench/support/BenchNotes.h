// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Notebooks and notes for benchmarks that fill a store through the model tool's context.

#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>

class QlBookNote;
class QlTopic;
namespace store {
class Context;
}

namespace benchnotes {

// A notebook record with this id and title.
QlTopic *newTopic(store::Context *ctx, const QString &topicid, const QString &title);
// A note of the notebook numbered `n`: its id, the title "Note <n>", and creation and excerpt
// dates `n` seconds after one fixed time (so the order by date is the order by number).
QlBookNote *newNote(store::Context *ctx, const QString &topicid, const QString &noteid, int n);

// A notebook on the corpus manual (gnuplot.pdf), the document known by `md5` (its first 32
// characters are the short identity), with the document's record.
QlTopic *newCorpusNotebook(store::Context *ctx, const QString &topicid, const QString &md5);
// An excerpt of that document on `page` from `start` to `end` (PDF points), made now.
QlBookNote *newExcerpt(store::Context *ctx, const QString &topicid, const QString &md5, const QString &noteid,
                       int page, QPointF start, QPointF end, const QString &text);

// `count` small distinct PNG pictures stored as media of the model tool's main store; their
// hashes in order.
QStringList storePictures(int count);
// The id of note `n` of a tree notebook.
QString treeNoteId(int n);
// Fills notebook `topicid` with `notes` notes in trees of 1,000 — note k's children are
// 5k+1 .. 5k+5 inside its tree, so depth stays within 6 — each with a title, an excerpt text,
// a text comment and dates in number order, every tenth with one of `pictures` as excerpt
// picture; the trees' roots are the notebook's links. `more` adds a benchmark's own fields.
// Saved; the run ends when the save fails.
void fillTreeNotebook(store::Context *ctx, QlTopic *topic, int notes, const QStringList &pictures,
                      const std::function<void(QlBookNote *note, int n)> &more = {});

} // namespace benchnotes
