// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

class QlBookNote;
class QlModelTool;

namespace mindmap {

// What an import did.
struct MapImportResult
{
    QlBookNote *root = nullptr;   // the note of the central topic; null when nothing came in
    int notes = 0;
    int links = 0;
    QStringList refused;          // archive entries or picture names that were not read
};

// Bounds an archive must keep; beyond them the entry or the archive is refused.
struct MapImportLimits
{
    int maxEntries = 10000;
    qint64 maxEntryBytes = 32ll * 1024 * 1024;
    qint64 maxTotalBytes = 256ll * 1024 * 1024;
    int maxTopics = 100000;
    int maxImageMegabytes = 128; // decoded picture allocation
};

// Imports a mind-map archive (a zip whose "Document.xml" holds the topic tree) into a
// notebook: every topic a note, the tree the notes' child lists, a topic's picture a picture
// comment, its notes a rich-text comment and each relationship a link both ways. Nothing is
// unpacked: "Document.xml" and the pictures are read from the archive into memory, pictures
// only by plain entry names ("mmarch://" followed by a name without "..", a leading slash or
// a link). The XML is read without network, document type or entities, and without recursion,
// so a hostile depth cannot exhaust the stack. One undo group; the root joins the notebook's
// map. Main thread, with the model tool of that thread.
class MindMapImportTool
{
public:
    static MapImportResult importFromFile(const QString &path, const QString &topicid,
                                          QlModelTool *tool, const MapImportLimits &limits = {});
};

} // namespace mindmap
