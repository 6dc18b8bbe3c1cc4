// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Writes one note as a service note: its title, an ENML document carrying the excerpt and
// every comment in order, one resource per picture, recording or linked note, and the tags
// of its hashtags. What ENML cannot carry (positions, style, dates, where pictures sit) goes
// separately as the note's application data (appDataJson).
//
// Works on the records of one context through the model tool bound to it: the thread of that
// context only.

#include "EnmlNote.h"

#include <QSizeF>

#include <optional>

class QlBookNote;
class QlModelTool;

class EnmlNoteWriter
{
public:
    explicit EnmlNoteWriter(QlModelTool *tool);

    // Title, content and resources of the note. `linkLines` (note links of its mind-map
    // children, one "<div>...</div>" each) are written before the closing tag.
    Enml::Note generateENMLFromNote(QlBookNote *note, const QString &linkLines = {});

    // Appends a resource of the bytes to `resources` and, when `enml` is given, its en-media
    // element to `enml` (with a display size when `size` is given). Bytes `resources` holds
    // already are not added again; their element names the resource held. Bodies over the
    // size bound are not added; false then.
    static bool addMedia(const QByteArray &bytes, const QString &type,
                         const QVariantMap &appData, QString *enml,
                         QList<Enml::Resource> &resources,
                         std::optional<QSizeF> size = std::nullopt);

    // The page text of an excerpt: the page, "page:percent" of a reflowing position, or the
    // time of a video position; empty when the position says nothing.
    static QString pageNoString(QlBookNote *note);

    // The JSON text of the note's application data (sizes and other values JSON lacks travel
    // in their tagged form and read back as such).
    static QByteArray appDataJson(QlBookNote *note);

    // The hashtags of the note's comment text, without "#", each once, in order.
    static QStringList tagNamesOfNote(QlBookNote *note);

    // "image/png" when the bytes begin with the PNG signature, else "image/jpeg".
    static QString pictureType(const QByteArray &bytes);

private:
    void writeExcerpt(QlBookNote *note, QString &enml, QList<Enml::Resource> &resources);
    bool writeComment(const QVariantMap &comment, QString &enml,
                      QList<Enml::Resource> &resources);
    void addStoredMedia(const QString &hash, const QString &type, QString &enml,
                        QList<Enml::Resource> &resources, std::optional<QSizeF> size);

    QlModelTool *m_tool;
};
