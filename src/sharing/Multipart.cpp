// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Multipart.h"

#include <QByteArrayView>
#include <QFile>
#include <QList>

namespace Multipart {

namespace {

bool isTokenChar(char c)
{
    static const QByteArray specials = "()<>@,;:\\\"/[]?={} \t";
    return c > 32 && c < 127 && !specials.contains(c);
}

// Splits "type; a=b; c=\"d;e\"" into the type and its parameters.
QList<QPair<QByteArray, QByteArray>> parseParameters(const QByteArray &value, QByteArray *type)
{
    QList<QPair<QByteArray, QByteArray>> params;
    qsizetype i = value.indexOf(';');
    *type = (i < 0 ? value : value.left(i)).trimmed().toLower();
    while (i >= 0 && i < value.size()) {
        ++i; // past ';'
        while (i < value.size() && (value.at(i) == ' ' || value.at(i) == '\t'))
            ++i;
        const qsizetype nameStart = i;
        while (i < value.size() && isTokenChar(value.at(i)))
            ++i;
        const QByteArray name = value.mid(nameStart, i - nameStart).toLower();
        while (i < value.size() && (value.at(i) == ' ' || value.at(i) == '\t'))
            ++i;
        if (i >= value.size() || value.at(i) != '=') {
            i = value.indexOf(';', i);
            continue;
        }
        ++i;
        while (i < value.size() && (value.at(i) == ' ' || value.at(i) == '\t'))
            ++i;
        QByteArray v;
        if (i < value.size() && value.at(i) == '"') {
            ++i;
            while (i < value.size() && value.at(i) != '"') {
                if (value.at(i) == '\\' && i + 1 < value.size())
                    ++i;
                v += value.at(i++);
            }
            ++i; // closing quote
        } else {
            const qsizetype start = i;
            while (i < value.size() && value.at(i) != ';')
                ++i;
            v = value.mid(start, i - start).trimmed();
        }
        if (!name.isEmpty())
            params.append({name, v});
        i = value.indexOf(';', i);
    }
    return params;
}

} // namespace

QByteArray boundaryOf(const QByteArray &contentType)
{
    QByteArray type;
    const auto params = parseParameters(contentType, &type);
    if (type != "multipart/form-data")
        return {};
    for (const auto &p : params) {
        if (p.first == "boundary") {
            // 1 to 70 characters, not ending in a space.
            if (p.second.isEmpty() || p.second.size() > 70 || p.second.endsWith(' '))
                return {};
            return p.second;
        }
    }
    return {};
}

QString parameter(const QByteArray &headerValue, const QByteArray &name)
{
    QByteArray type;
    for (const auto &p : parseParameters(headerValue, &type))
        if (p.first == name.toLower())
            return QString::fromUtf8(p.second);
    return {};
}

bool forEachPart(const QString &bodyPath, const QByteArray &boundary,
                 const std::function<void(const Part &)> &onPart)
{
    if (boundary.isEmpty())
        return false;
    QFile file(bodyPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return false;
    uchar *mapped = file.map(0, file.size());
    if (!mapped)
        return false;
    const QByteArrayView body(reinterpret_cast<const char *>(mapped), file.size());
    const QByteArray delimiter = "--" + boundary;
    const QByteArray innerDelimiter = "\r\n--" + boundary;

    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        return false;
    pos += delimiter.size();
    for (;;) {
        if (body.sliced(pos).startsWith("--"))
            return true; // closing delimiter
        const qsizetype lineEnd = body.indexOf(QByteArrayView("\r\n"), pos);
        if (lineEnd < 0)
            return false;
        pos = lineEnd + 2;
        const qsizetype headEnd = body.indexOf(QByteArrayView("\r\n\r\n"), pos - 2);
        if (headEnd < 0)
            return false;
        Part part;
        if (headEnd >= pos) {
            const QByteArray head = body.sliced(pos, headEnd - pos).toByteArray();
            for (const QByteArray &line : head.split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    part.headers.insert(line.left(colon).trimmed().toLower(),
                                        line.mid(colon + 1).trimmed());
            }
        }
        const qsizetype dataStart = headEnd + 4;
        const qsizetype next = body.indexOf(QByteArrayView(innerDelimiter), dataStart);
        if (next < 0)
            return false;
        part.data = body.data() + dataStart;
        part.size = next - dataStart;
        onPart(part);
        pos = next + innerDelimiter.size();
    }
}

} // namespace Multipart
