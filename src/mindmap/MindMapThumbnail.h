// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "MapEnvironment.h"
#include "MindMapNote.h"

#include <ink/InkDrawing.h>

#include <QImage>
#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QlBookNote;
class QlModelTool;

namespace mindmap {

// Watches the trees a thumbnail draws (tests): called before each root's tree is drawn, in map
// coordinates, with the clip box. Null: none.
using TreeDrawingObserver = std::function<void(const std::shared_ptr<const DrawCell> &root,
                                               const QRectF &clip)>;
void setTreeDrawingObserver(TreeDrawingObserver observer);

// What a topic thumbnail's file is named by: equal entries give equal names.
struct ThumbnailKey
{
    QSizeF size;
    double scale = 1;
    QString topic;
    QString content;
    QString apphash;
    QString theme;
    QString version = QStringLiteral("1.93");
    int mapStyle = 0;
    // The notebook's number of notes: a note deleted or added anywhere in the map names
    // another picture, where the newest note alone would keep the old one.
    qint64 notes = 0;
    // The store's change stamps of the notebook's notes and of the notebook itself: any saved
    // change to what the map draws from (a note's text, its place, one deleted and an older one
    // added) names another picture, in this run and the next.
    qint64 notesStamp = 0;
    qint64 topicStamp = 0;

    // 32 lower-case hexadecimal digits and ".png".
    QString fileName() const;
};

// Still images of mind maps drawn without a view: a notebook's map (or a focus note's subtree)
// centred on its most recently changed node, cached as PNG files in the application's cache
// folder; or a small map of given notes around a main note (note mode).
//
// Runs on one thread: the one that calls run() or the draw functions, with the model tool of
// that thread. Requesters hand in ids, never records, and get the image on the main thread
// through "SaveMindMapThumbnail" or "SaveNoteImage".
class MindMapThumbnailRender
{
public:
    // Topic mode.
    MindMapThumbnailRender(const QString &topicId, const QString &bookmd5,
                           const QString &focusNoteId, const QSizeF &outputSize, double zoomScale,
                           std::shared_ptr<QlModelTool> tool, MapEnvironment env);
    // Note mode: the notes by id around the main note.
    MindMapThumbnailRender(const QStringList &noteIds, const QString &mainNoteId,
                           bool nullMainNote, const QSizeF &outputSize, double zoomScale,
                           QObject *holder, std::shared_ptr<QlModelTool> tool, MapEnvironment env);

    void setTokenId(const QString &id) { m_tokenId = id; }
    void setTokenObject(QObject *object) { m_tokenObject = object; }
    void setCacheFolder(const QString &folder) { m_cacheFolder = folder; }
    // The map is drawn even where a cached picture has its key (its notebook is known to have
    // changed since), and the new picture replaces the cached one.
    void setRedraw(bool redraw) { m_redraw = redraw; }
    bool mindmapBottom() const { return m_mindmapBottom; }

    // Draws and posts the result to the main thread (nothing when there is nothing to draw
    // from).
    void run();
    QImage drawToImage(bool clear = false);
    QImage drawTopicImage(const QSizeF &size, double zoom, const QString &book,
                          const QString &topic, const QString &focusNoteId);
    QImage drawNodes(const QSizeF &size, double zoom, const std::vector<NodePtr> &nodes,
                     MindMapNote *centre, const QString &keyFile, bool noteMode,
                     const std::shared_ptr<const ink::InkDrawing> &drawing);

    // The newest note of the given ids, of a document's own map, or of the notebook's map.
    QlBookNote *getNewestNoteFrom(const QString &book, const QString &topic,
                                  const QStringList &noteIds);
    // The sketches of a note's comments, in hash order, moved into map coordinates.
    std::shared_ptr<const ink::InkDrawing> drawingFromNote(QlBookNote *note);
    // The key of the last topic image asked for.
    const ThumbnailKey &lastKey() const { return m_lastKey; }

    // The thumbnail folder in the application's cache folder, and its size cap: the oldest
    // files go once the folder holds more.
    static QString defaultCacheFolder();
    static constexpr qint64 kCacheCapBytes = 64ll * 1024 * 1024;
    static void pruneCacheFolder(const QString &folder, qint64 capBytes);

private:
    QString m_currTopic;
    QString m_currBook;
    QString m_focusNoteId;
    QSizeF m_outputSize;
    double m_zoomScale = 1;
    QStringList m_noteIds;
    QString m_mainNoteId;
    bool m_nullMainNote = false;
    QPointer<QObject> m_holder;
    QString m_tokenId;
    QPointer<QObject> m_tokenObject;
    bool m_mindmapBottom = false;
    std::shared_ptr<QlModelTool> m_tool;
    MapEnvironment m_env;
    QString m_cacheFolder;
    bool m_redraw = false;
    ThumbnailKey m_lastKey;
};

// Installs the draft map thumbnails of note cards (at start-up, main thread).
void installDraftThumbnails();

// Chosen parts of a note drawn as one map node, for the question chooser's preview and a
// composed question's picture. Rows: 0 the title, 1 the excerpt, r >= 2 comment r - 2; the note
// itself is left as it is. A null image when nothing can be drawn.
QImage renderQuestionParts(QlBookNote *note, const QList<int> &rows, QlModelTool *tool);
// Installs it as the note editor's question picture renderer (start-up).
void installQuestionPartsRenderer();

} // namespace mindmap
