// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The mind-map program's map package (.mmap): a zip of "Document.xml" and the pictures in
// "bin". The notebook is the central topic, its notes the topic tree below it, links from
// comments to other exported notes relationships between topics. Every object id is unique.

#include "ExportOperation.h"
#include "ExportOrder.h"

#include <QHash>
#include <QSet>

class ExportXml;
class QlBookNote;

class MindMapExportOperation final : public ExportOperation
{
public:
    MindMapExportOperation(QString topicid, QVariantMap config, bool exportLinks = true);

    // The package name: the export name made safe for a file name, cut only as the file
    // system needs.
    static QString packageName(const QString &exportName);

protected:
    Result<QString> writeFormat(QlTopic &topic, const QString &workFolder) override;
    QString fileType() const override { return QStringLiteral("mmap"); }

private:
    struct Map;
    void writeTopic(int index, const QList<ExportEntry> &entries, Map &map);
    void writeNotesGroup(QlBookNote *note, Map &map);
    static void noteLinkMarkup(Map &map);
    static bool plainId(const QString &id); // letters, digits and "-" only
    // Stores a picture in "bin" once; its file stem, or empty when nothing was stored.
    QString storePicture(const Picture &picture, Map &map);
    void writeImage(const QString &name, const QSizeF &size, Map &map);

    bool m_exportLinks = true;
};
