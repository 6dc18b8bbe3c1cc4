// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QCache>
#include <QDateTime>
#include <QMutex>
#include <QPointF>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include <memory>
#include <optional>

class QWidget;

// A stroke note as the stroke view draws it: a value, never the record itself, so frames can
// render on another thread.
struct InkNote
{
    QString noteid;
    QString topicid;
    QDateTime noteDate;
    QDateTime highlightDate;
    QVariantList comments;
};

// A stroke comment of a note: which note, and the comment as stored.
struct InkNoteStroke
{
    QString noteid;
    QVariantMap stroke;
};

// Decoded stroke lists shared by every stroke view of a window, keyed by note, edit date and
// comment index (an edited note gets new keys). Thread-safe.
class PointsCache
{
public:
    static constexpr int MaxCost = 10485760;
    struct Entry
    {
        QVector<QPointF> points;
        QVector<double> weights;
    };
    // The window's cache, made with the window and gone with it.
    static std::shared_ptr<PointsCache> forWindow(QWidget *window);
    static QString key(const QString &noteid, const QDateTime &noteDate, int index);

    std::optional<Entry> find(const QString &key) const;
    void insert(const QString &key, const Entry &entry);

private:
    mutable QMutex m_mutex;
    QCache<QString, Entry> m_cache{MaxCost};
};

// What the stroke view asks of the reader and the study board above it. The higher libraries
// register an implementation; without one there is no cloze mode, no rectangle cut, the light
// theme, and duplicate strokes are drawn once but not removed from the notes.
class InkHost
{
public:
    virtual ~InkHost() = default;
    // Emphasis shown as cloze on documents, in the view's window.
    virtual bool clozeMode(const QWidget *view) const = 0;
    virtual bool darkTheme() const = 0;
    // The rectangle cut being edited in the view's window: its page view and the strokes moving.
    struct RectCut
    {
        const QWidget *pageView = nullptr;
        QVector<InkNoteStroke> strokes;
    };
    virtual RectCut editingRectCut(const QWidget *view) const = 0;
    // Removes one stored copy of each duplicate from its live note and marks the notebook
    // dirty (main thread).
    virtual void removeDuplicateStrokes(const QWidget *view,
                                        const QVector<InkNoteStroke> &duplicates) = 0;

    static InkHost *instance();
    static void setInstance(InkHost *host);
};
