// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The word-processing document (.docx, Office Open XML): one numbered heading paragraph per
// note in outline order (bookmark, title, link back into the application, excerpt text or
// picture), a paragraph of its comments, a spacer; pictures as inline drawings stored once;
// links between notes of the notebook as cross-reference fields.

#include "ExportOperation.h"
#include "ExportOrder.h"

#include <QColor>
#include <QHash>

class ExportXml;
class QlBookNote;

class WordExportOperation final : public ExportOperation
{
public:
    // `focusBook`: the document the export keeps to (a reading or note-taking board), or empty.
    WordExportOperation(QString topicid, QVariantMap config, QString focusBook = {});

    // The deepest list and outline level the format carries, and the narrowest picture.
    static constexpr int kMaxWordLevel = 8;
    static constexpr int kMinPictureWidth = 914400; // one inch in EMU

protected:
    Result<QString> writeFormat(QlTopic &topic, const QString &workFolder) override;
    QString fileType() const override { return QStringLiteral("docx"); }

private:
    struct Package;
    void writeNote(int index, const QList<ExportEntry> &entries, Package &package);
    void writeComment(const QVariantMap &comment, QlBookNote *note, int level, Package &package);
    // `title`: a heading's title, whose runs carry only their emphasis.
    void writeRuns(const QString &text, QByteArray &markup, const QColor &color, bool link, bool title = false);
    void writeNoteLink(QlBookNote *note, QByteArray &markup);
    void writeImage(const Picture &picture, QlBookNote *note, int level, Package &package);

    QString m_focusBook;
    bool m_exportColor = false;
};
