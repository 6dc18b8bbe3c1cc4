// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The texts behind footnote links: a chapter file read with an HTML event parser (chapters
// use HTML entities such as "&nbsp;" that an XML parser refuses; nothing is fetched from the
// network) into a map from element id to the element's plain text. A request parses its file
// on the document pane's serial link queue and holds the map once it has arrived.

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class SerialQueue;

class EpubXML
{
public:
    static EpubXML fromFile(const QString &path);
    static EpubXML fromString(const QString &text);

    // The text of the element with that id; a null string when there is none.
    QString getTextByFragment(const QString &id) const { return m_fragmentMap.value(id); }
    const QHash<QString, QString> &fragmentMap() const { return m_fragmentMap; }

    // What the parser's events do (public for the parser's callbacks).
    void startElement(const QString &name, const QString &id);
    void characters(const QString &piece);
    void endElement();

private:
    struct Open
    {
        QString id;
        QString text;
        int ref = 1;
    };
    void parse(const QByteArray &bytes);
    void flushPiece();
    QString m_piece;
    QHash<QString, QString> m_fragmentMap;
    QList<Open> m_open;
};

// One file whose map is wanted. The parse is queued at once; the map arrives on the main thread,
// after which `ready` runs (the reader redraws its margin notes).
class EpubXMLRequest : public QObject
{
    Q_OBJECT
public:
    // `queue` runs the parse (the pane's link queue; a queue of this request when null).
    EpubXMLRequest(const QString &file, SerialQueue *queue, QObject *parent = nullptr);
    ~EpubXMLRequest() override;

    QString xmlFile() const { return m_file; }
    // The parsed file; nullptr while the parse runs.
    const EpubXML *xml() const { return m_xml.get(); }
    std::function<void()> ready;

signals:
    void parsed();

private:
    void setXml(std::shared_ptr<EpubXML> xml);
    QString m_file;
    std::shared_ptr<EpubXML> m_xml;
    std::unique_ptr<SerialQueue> m_ownQueue;
};
