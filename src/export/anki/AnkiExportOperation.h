// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The flashcard package export on the export frame: the notes handed over by id, fetched in
// the worker's context, written as one .apkg and offered in the save panel. Registered under
// the kind "Anki" (see installFlashcardExporters).

#include <export/ExportOperation.h>

#include <QSizeF>
#include <QStringList>

#include <memory>

class QlBookNote;
class QlModelTool;

class AnkiExportOperation final : public ExportOperation
{
public:
    // config: the dialog's options ("ExportCVLink", "ExportVoice", "ExportMindMap",
    // "ExportOneOcclusion", "HideFlags", and "AnkiTemplate", "FieldsMap" when a note type was
    // chosen); noteIds in export order; title: the package name.
    AnkiExportOperation(QString topicid, QVariantMap config, QStringList noteIds, QString title);

protected:
    Result<QString> writeFormat(QlTopic &topic, const QString &workFolder) override;
    QString fileType() const override { return QStringLiteral("apkg"); }

private:
    QStringList m_noteIds;
    QString m_title;
};

// The rich-text folder: one RTF (or RTFD with pictures) per note, tagged with its hashtags.
// Notes whose file cannot be written are named to the user afterwards.
class RichTextFolderExportOperation final : public ExportOperation
{
public:
    RichTextFolderExportOperation(QString topicid, QVariantMap config, QStringList noteIds, QString title);
    const QStringList &notWritten() const { return m_notWritten; }

protected:
    Result<QString> writeFormat(QlTopic &topic, const QString &workFolder) override;
    QString fileType() const override { return QString(); }

private:
    QStringList m_noteIds;
    QString m_title;
    QStringList m_notWritten;
};

// The size of a note's mind-map picture on a card: 1000 pixels wide, as high as the note's
// branch (the note and its children, laid out 700 wide) is in proportion. `childQuestions`:
// the children show their question parts and their references are resolved.
QSizeF mindMapPictureSize(const std::shared_ptr<QlModelTool> &tool, QlBookNote *note, bool childQuestions);

// Registers "Anki" and the rich-text folder ("DEVONthink") with the export registry.
void installFlashcardExporters();
