// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The outliner's package (.oo3, a folder): "contents.xml" (gzip) with one item per note in
// outline order (title and excerpt, hashtags, document title, position with a link back into
// the application; comments as the item's note; child notes as child items) and each attached
// picture or sound once.

#include "ExportOperation.h"
#include "ExportOrder.h"

#include <QColor>
#include <QSet>

class ExportXml;
class QlBookNote;

class OutlineExportOperation final : public ExportOperation
{
public:
    OutlineExportOperation(QString topicid, QVariantMap config);

    // 11 characters of the Base64 of the UUID's bytes, "+" as "-" and "/" as "_".
    static QString itemId(const QString &noteid);
    // Where a document note lies: its page, "page:percent" in reflowed text, or a video time.
    static QString positionText(const QString &startpos, const QVariant &startpage);
    static QByteArray gzip(const QByteArray &data);

protected:
    Result<QString> writeFormat(QlTopic &topic, const QString &workFolder) override;
    QString fileType() const override { return QStringLiteral("oo3"); }

private:
    struct Package;
    void writeItem(int index, const QList<ExportEntry> &entries, Package &package);
    void writeExcerptRuns(const QString &text, ExportXml &writer, const QColor &color);
    void writeColorValue(ExportXml &writer, const QColor &color);
    // The attachment id of a picture or sound, stored once; empty when nothing was stored.
    QString attachPicture(const QVariantMap &picture, Package &package);
    QString attachSound(const QVariantMap &comment, Package &package);
    void writeReference(ExportXml &writer, const QString &id, bool styleOpen = false);

    bool m_exportColor = false;
};
