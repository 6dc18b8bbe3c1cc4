// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The HTML of one note for the rich-text folder: the note's question part in a question block,
// then the note block with its document link, excerpt and comments. Pictures are written into
// the work folder under their digests and registered in the note's media map (whose size
// decides between RTF and RTFD).

#include "AnkiNoteHtml.h"

#include <QByteArray>
#include <QStringList>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QlBookNote;

class RichTextNoteHtml
{
public:
    // The folder export keeps the defaults: no sounds, no map pictures.
    struct Options
    {
        bool titleAlignLeft = true;
        bool exportVoice = false;
        bool exportMindMap = false;
    };
    // Uses noteById, media, renderPicture, renderRichComment, anchorLabel, and with the options
    // toMp3 and mindMapPicture of `services`.
    RichTextNoteHtml(AnkiNoteHtml::Services services, QString workFolder);
    RichTextNoteHtml(AnkiNoteHtml::Services services, QString workFolder, Options options);

    QString getNoteHtml(QlBookNote *note, QVariantMap &mediaDic);

    // What a note's HTML is made of, read on the export's thread: the note's texts, its
    // document link, and the pictures, rendered comments and sounds placed already (registered
    // in the media map in the order the HTML names them). The rest of the HTML is string work,
    // which htmlOf does on any thread.
    struct Input
    {
        QString link; // the document link's markup, or empty
        QString title, excerpt;
        int colour = 0; // the highlight colour index
        int questionIndex = 0;
        QString excerptPicture; // the excerpt picture's name, or empty
        enum class Kind { Text, Html, PaintPicture, LinkPicture, LinkText };
        struct Comment
        {
            Kind kind = Kind::Text;
            QString content;             // the text, the markup made, or the picture's name
            std::optional<QString> html; // a linked text's own markup
            bool question = false;
        };
        std::vector<Comment> comments; // in order; those that show nothing left out
        QStringList sounds;
        QString mindMap; // the map picture's block, or empty
    };
    Input read(QlBookNote *note, QVariantMap &mediaDic);
    // Any thread.
    QString htmlOf(const Input &input) const;

    // A note's excerpt picture drawn ahead (on another thread), named and encoded as this
    // builder names and encodes it; nullopt when the picture was not drawn ahead and is drawn
    // here. Asked with the note and the picture it shows.
    using PreparedExcerpts =
        std::function<std::optional<AnkiNoteHtml::CardPicture>(QlBookNote *note, const QVariantMap &picture)>;
    void setPreparedExcerpts(PreparedExcerpts prepared) { m_prepared = std::move(prepared); }
    // With `on`, an excerpt picture drawn ahead is not written into the work folder but kept for
    // takeHandedPictures (by clean absolute path), which the note's writer reads instead.
    void handOverPictures(bool on) { m_handOver = on; }
    // The pictures kept since the last call.
    QHash<QString, QByteArray> takeHandedPictures() { return std::exchange(m_handed, {}); }

private:
    QString writePicture(const QImage &image, QVariantMap &mediaDic, bool always, bool nameByJpeg);
    // Writes `bytes()` as `name` unless a file of that name exists; false when nothing could be
    // written.
    bool writeNamed(const QString &name, const std::function<QByteArray()> &bytes);
    QString documentLink(QlBookNote *note);
    QString richComment(const QVariantMap &comment, QVariantMap &mediaDic);
    void processMediaList(const QVariantList &list, QString &html, QVariantMap &mediaDic);
    QString voice(const QVariantMap &comment);
    QString mindMap(QlBookNote *note, QVariantMap &mediaDic);

    // Registers a picture named and encoded already, writing it unless a file of its name is there.
    QString placePicture(const AnkiNoteHtml::CardPicture &picture, QVariantMap &mediaDic);

    AnkiNoteHtml::Services m_services;
    QString m_workFolder;
    Options m_options;
    PreparedExcerpts m_prepared;
    bool m_handOver = false;
    QHash<QString, QByteArray> m_handed;
};
