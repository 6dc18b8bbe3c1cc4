// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The HTML of one note for the rich-text folder: the note's question part in a question block,
// then the note block with its document link, excerpt and comments. Pictures are written into
// the work folder under their digests and registered in the note's media map (whose size
// decides between RTF and RTFD).

#include "AnkiNoteHtml.h"

#include <QString>
#include <QVariantMap>

class QlBookNote;

class RichTextNoteHtml
{
public:
    // Uses noteById, media, renderPicture, renderRichComment and anchorLabel of `services`.
    RichTextNoteHtml(AnkiNoteHtml::Services services, QString workFolder);

    QString getNoteHtml(QlBookNote *note, QVariantMap &mediaDic);

private:
    QString writePicture(const QImage &image, QVariantMap &mediaDic, bool always, bool nameByJpeg);
    QString documentLink(QlBookNote *note);

    AnkiNoteHtml::Services m_services;
    QString m_workFolder;
    bool m_titleAlignLeft = true;
};
