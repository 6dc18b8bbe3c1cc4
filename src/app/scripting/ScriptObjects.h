// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QHash>
#include <QImage>

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QlBook;
class QlBookNote;
class QlMedia;
class QlModelTool;
class QlModelToolApi;
class QlTopic;
class QSizeF;

// The scripting object model: what scripts see of notebooks, documents, notes, and of a note's
// comments and links. Records are described as dictionaries of their script properties (the
// form that crosses the bus); notes are named by note id, notebooks by notebook id, documents by
// identity, comments and links by their position in the note as a decimal string. Everything
// here runs on the main thread with records of the process-wide tool's main context.

// One comment of a note, as the note held it when the object was made: a later change of the
// stored comment is noticed by setText(), which then changes nothing.
class QlComment
{
public:
    QlComment(QlBookNote *note, const QVariantMap &subnote, int index);

    QlBookNote *note() const { return m_note; }
    const QVariantMap &subnote() const { return m_subnote; }
    int index() const { return m_index; }
    QString commentIndex() const { return QString::number(m_index); }

    // The script kind ('TxCt', 'LkCt', 'IgCt', 'AdCt', 'CmCt', 'EcCt'); 0 for none.
    quint32 type() const;
    // The comment's text for text, link, child-map and excerpt comments; null otherwise.
    QString text() const;
    // Text and excerpt comments only; ignored when the stored comment changed meanwhile or
    // the text is longer than a note keeps. Answers whether the text was stored.
    bool setText(const QString &text);
    QlBookNote *childMindMapNote() const;
    QlBookNote *excerptNote() const;
    QlBookNote *linkNote() const;
    QlMedia *audioAsset() const;
    // Paths of temporary files holding the comment's picture or video; empty when it has none.
    QString image() const;
    QString video() const;

private:
    QVariantMap displayEntry() const;
    QVariantMap picture() const;

    QlBookNote *m_note;
    QVariantMap m_subnote;
    int m_index;
};

// One link of a note (an entry of its link list).
class QlLink
{
public:
    QlLink(QlBookNote *note, const QVariantMap &link, int index);

    QlBookNote *note() const { return m_note; }
    const QVariantMap &link() const { return m_link; }
    int index() const { return m_index; }
    QString linkIndex() const { return QString::number(m_index); }
    QlBookNote *linkNote() const;
    bool summary() const;
    QString annotationText() const;

private:
    QlBookNote *m_note;
    QVariantMap m_link;
    int m_index;
};

namespace notescript {

QList<QlComment> commentsForScript(QlBookNote *note);
QList<QlLink> linksForScript(QlBookNote *note);

// Colour index 0-15 and fill type -1..2 of the highlight style (-1 when unset).
int colorTypeForScript(QlBookNote *note);
int fillTypeForScript(QlBookNote *note);
// The setters take numbers in range only; each accepted change marks the notebook dirty and
// asks for its refresh. They answer whether the value was taken.
bool setColorTypeForScript(QlBookNote *note, const QVariant &value);
bool setFillTypeForScript(QlBookNote *note, const QVariant &value);
// The title and the excerpt text as scripts read them (null when the note has none).
QString notetitle_as(QlBookNote *note);
QString highlight_text_as(QlBookNote *note);
bool setNotetitle_as(QlBookNote *note, const QVariant &value);
bool setHighlight_text_as(QlBookNote *note, const QVariant &value);
// 1 when the note is neither hidden nor merged into another note.
int inMindMap(QlBookNote *note);

// A note picture as a picture dictionary describes it: the pasted picture ("paint", by media
// hash) with the pen strokes (already read from their storage) and the ink drawing ("drawing",
// by media hash) over it, at its size. The mind map composes note pictures; the program
// installs its composer at start-up, and until then no picture is composed.
using PictureComposer = QImage (*)(QlModelToolApi *tool, const QString &paint,
                                   const QVariantList &strokes, const QString &drawing,
                                   const QSizeF &size);
void setPictureComposer(PictureComposer composer);

// The media record of the excerpt picture; null when the note has none.
QlMedia *excerptImageAsset(QlBookNote *note);
// Temporary files of the excerpt picture and video; empty paths when there are none.
QString excerptImage(QlBookNote *note);
QString excerptVideo(QlBookNote *note);
// The note described as JSON text.
QString json(QlBookNote *note);
// The note's record keyed by four-character codes ("TiTl", "ID  ", ...); absent values are left
// out. Media (temporary file paths) and the JSON text only when asked.
QVariantMap record(QlBookNote *note, bool withMedia, bool withJson);
// One record per comment keyed by codes ("CnPe", "text", ...).
QVariantList commentDictionaries(QlBookNote *note, bool withMedia);

} // namespace notescript

// Script properties keyed by their names.
namespace scriptprops {
QVariantMap notebook(QlModelTool &tool, QlTopic *topic);
QVariantMap document(QlBook *book);
// With `parents` (see scriptmodel::parentsInNotebook) the parent is taken from there instead of
// being looked up.
QVariantMap note(QlModelTool &tool, QlBookNote *note, const QHash<QString, QString> *parents = nullptr);
QVariantMap comment(const QlComment &comment);
QVariantMap link(const QlLink &link);
// The link entry as the note stores it ({"noteid", "linktext", "summary"}).
QVariantMap linkEntry(const QVariantMap &entry);
} // namespace scriptprops
