// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Excerpt pictures rendered again after the annotations on their pages changed. The main
// thread takes a snapshot of each note's inputs (its user data and highlights) and of the
// documents its views hold open; a task manager's worker renders from those, looking notes up
// again by id in its own context, and stores the picture bytes; back on the main thread a
// picture is applied only while the note's inputs still equal the snapshot (an edit made
// meanwhile queued its own refresh, and an older picture must not overwrite it).

#include <QHash>
#include <QList>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class BookPdfDocumentLoader;
class QlBookNote;
class QlModelTool;

namespace ExcerptRefresh {

// Documents open in the pane's views, by identity followed by notebook id.
using OpenDocuments = QHash<QString, std::shared_ptr<BookPdfDocumentLoader>>;

struct Request
{
    QString noteid;
    bool hasUserData = false;
    QVariant userData;
    QVariantList highlights; // the note's own, as the snapshot compares them
};

struct Rendered
{
    Request snapshot;
    QVariantMap picture;
};

// Renders one note's excerpt: fills `newLst` and answers {"image": QImage, "mask": QImage
// (optional)}, or an empty map when the note's document cannot be opened. Runs on the worker;
// a document it opens goes into `open`, so one refresh opens each document once.
using Renderer = std::function<QVariantMap(QlBookNote *note, const QVariantList &highlights,
                                           QVariantList *newLst, OpenDocuments &open,
                                           QlModelTool *tool)>;
// The renderer in use: the document engine's, unless a test installs another (empty restores
// the engine's).
void setRenderer(Renderer renderer);

// The snapshot of the listed notes that exist and have an excerpt picture (main thread).
QList<Request> snapshot(QlModelTool &tool, const QStringList &noteids);

// Worker: renders each request and stores the picture bytes as media.
QList<Rendered> render(QlModelTool &tool, const QList<Request> &requests,
                       const OpenDocuments &open);

struct Applied
{
    QSet<QString> noteIds; // group note ids stand for their members
    QSet<QString> topicIds;
    int dropped = 0;       // pictures whose note changed meanwhile
};

// Main thread: puts each picture into its note (and into the group note's link comments),
// skipping notes that are gone or whose inputs changed since the snapshot.
Applied apply(QlModelTool &tool, const QList<Rendered> &rendered, const QDateTime &now);

} // namespace ExcerptRefresh
