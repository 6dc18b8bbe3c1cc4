// SPDX-License-Identifier: AGPL-3.0-or-later
#include "UploadReader.h"

#include <QDir>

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

bool UploadReader::take(const char *data, qint64 size)
{
    return m_parser.feed(data, qsizetype(size));
}

bool UploadReader::begin(const QHash<QByteArray, QByteArray> &headers)
{
    m_current.reset();
    m_inField = false;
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
    r.file = std::make_unique<QTemporaryFile>(QDir(m_folder).filePath(QStringLiteral(".upload-XXXXXX")));
    if (!r.file->open()) {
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
    if (m_current && m_current->file->write(data, size) != size) {
        refused << m_current->given;
        m_current.reset();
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
    if (m_current->file->flush())
        received.push_back(std::move(*m_current));
    else
        refused << m_current->given;
    m_current.reset();
}
