// SPDX-License-Identifier: AGPL-3.0-or-later
#include "UploadReader.h"

#include <QDir>
#include <QFile>

namespace {
constexpr qsizetype kMaxFieldBytes = 64 * 1024;
}

UploadReader::UploadReader(const QString &folder, const QByteArray &boundary, NameFor nameFor,
                           std::function<void(const QString &)> onName)
    : m_folder(folder), m_nameFor(std::move(nameFor)), m_onName(std::move(onName)),
      m_parser(boundary, {[this](const QHash<QByteArray, QByteArray> &headers) { return begin(headers); },
                          [this](const char *data, qsizetype size) { return write(data, size); },
                          [this] { end(); }})
{
    QDir().mkpath(folder);
}

UploadReader::~UploadReader()
{
    received.clear(); // the files not taken over go first
    if (m_onGone)
        m_onGone();
}

bool UploadReader::take(const char *data, qint64 size)
{
    return m_parser.feed(data, qsizetype(size));
}

QString UploadReader::refusalText() const
{
    if (m_tooManyParts)
        return QStringLiteral("An upload holds at most %1 parts").arg(kMaxParts);
    return HttpBodyReader::refusalText();
}

bool UploadReader::begin(const QHash<QByteArray, QByteArray> &headers)
{
    m_current.reset();
    m_inField = false;
    if (++m_parts > kMaxParts) {
        // Nothing of such a form is kept: the files of its earlier parts go with the reader.
        m_tooManyParts = true;
        received.clear();
        return false;
    }
    const QByteArray disposition = headers.value("content-disposition");
    const QString field = Multipart::parameter(disposition, "name");
    const QString given = Multipart::parameter(disposition, "filename");
    if (given.isEmpty()) {
        // A plain form field, unless the part names a file at all (an empty file input).
        if (!disposition.contains("filename")) {
            m_inField = true;
            m_field = field;
            m_fieldValue.clear();
        }
        return true;
    }
    if (m_onName)
        m_onName(given);
    Received r;
    r.field = field;
    r.given = given;
    r.name = m_nameFor ? m_nameFor(given) : QString();
    if (r.name.isEmpty()) {
        refused << given;
        return true;
    }
    m_writing = std::make_unique<QTemporaryFile>(QDir(m_folder).filePath(QStringLiteral(".upload-XXXXXX")));
    if (!m_writing->open()) {
        m_writing.reset();
        refused << given;
        return true;
    }
    m_current = std::make_unique<Received>(std::move(r));
    return true;
}

bool UploadReader::write(const char *data, qsizetype size)
{
    if (m_inField) {
        m_fieldBytes += size;
        if (m_fieldBytes > kMaxFieldBytes)
            return false; // form fields are small: this is no form of ours
        m_fieldValue.append(data, size);
        return true;
    }
    if (m_current && m_writing->write(data, size) != size) {
        refused << m_current->given;
        m_current.reset();
        m_writing.reset();
    }
    return true;
}

void UploadReader::end()
{
    if (m_inField) {
        fields.insert(m_field, QString::fromUtf8(m_fieldValue));
        m_inField = false;
        return;
    }
    if (!m_current)
        return;
    // Closed as soon as its part ends (a temporary file keeps its handle until it goes): a form
    // of thousands of parts holds one file open, not thousands. The removal when nobody takes
    // the file over goes with the part.
    if (m_writing->flush()) {
        m_writing->setAutoRemove(false);
        m_current->file = std::make_unique<PartFile>(m_writing->fileName());
        m_writing.reset();
        received.push_back(std::move(*m_current));
    } else {
        refused << m_current->given;
        m_writing.reset();
    }
    m_current.reset();
}

UploadReader::PartFile::~PartFile()
{
    if (m_remove)
        QFile::remove(m_path);
}

int UploadReader::removeLeftovers(const QString &folder)
{
    int removed = 0;
    QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral(".upload-*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        removed += QFile::remove(dir.filePath(name));
    return removed;
}
