// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Multipart.h"

#include <algorithm>

#include <QByteArrayView>
#include <QFile>
#include <QList>

namespace Multipart {

namespace {

// Bytes of 128 and above fail this test whether char is signed or not, so a parameter name stops
// at the first non-ASCII byte.
bool isTokenChar(char c)
{
    static const QByteArray specials = "()<>@,;:\\\"/[]?={} \t";
    return c > 32 && c < 127 && !specials.contains(c);
}

// Splits "type; a=b; c=\"d;e\"" into the type and its parameters.
QList<QPair<QByteArray, QByteArray>> parseParameters(const QByteArray &value, QByteArray *type)
{
    // A list rather than a hash keeps repeated parameters in the order they came; both callers
    // take the first match.
    QList<QPair<QByteArray, QByteArray>> params;
    qsizetype i = value.indexOf(';');
    *type = (i < 0 ? value : value.left(i)).trimmed().toLower();
    // Each round starts on a ';' and ends by searching for the next one; indexOf gives -1 when
    // none is left, which stops the loop.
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
        // A parameter without '=' is skipped up to the next ';' and the ones after it are still
        // read.
        if (i >= value.size() || value.at(i) != '=') {
            i = value.indexOf(';', i);
            continue;
        }
        ++i;
        while (i < value.size() && (value.at(i) == ' ' || value.at(i) == '\t'))
            ++i;
        QByteArray v;
        // In a quoted value a ';' is plain text and a backslash makes the next byte literal: "d;e"
        // yields d;e, and "a\"b" yields a"b. The surrounding quotes are not kept.
        if (i < value.size() && value.at(i) == '"') {
            ++i;
            while (i < value.size() && value.at(i) != '"') {
                if (value.at(i) == '\\' && i + 1 < value.size())
                    ++i;
                v += value.at(i++);
            }
            // With no closing quote this steps one past the end; the search below then finds
            // nothing and the value read so far is kept.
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

// Empty means the body can't be parsed, and StreamParser starts out failed on an empty boundary.
// The type is compared in lower case, while the boundary keeps its case because it is matched byte
// for byte.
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

// The name matches in any case. A missing parameter and one with an empty value both come back as
// an empty string.
QString parameter(const QByteArray &headerValue, const QByteArray &name)
{
    QByteArray type;
    for (const auto &p : parseParameters(headerValue, &type))
        if (p.first == name.toLower())
            return QString::fromUtf8(p.second);
    return {};
}

StreamParser::StreamParser(const QByteArray &boundary, Handlers handlers)
    : m_delimiter("\r\n--" + boundary), m_handlers(std::move(handlers))
{
    // The first delimiter may open the body without a line break before it.
    m_buffer = "\r\n";
    if (boundary.isEmpty())
        m_state = State::Failed;
}

// Pieces may be cut anywhere, even inside a delimiter: what can't be decided yet stays in m_buffer
// for the next call. Once false is returned, every later call returns false too.
bool StreamParser::feed(const char *data, qsizetype size)
{
    if (m_state == State::Failed)
        return false;
    if (m_state == State::Done)
        return true; // the epilogue is ignored
    m_buffer.append(data, size);
    qsizetype pos = 0;
    bool progress = true;
    // Goes round again only after a step that consumed input and changed state; a step that needs
    // more bytes leaves progress false.
    while (progress && m_state != State::Failed && m_state != State::Done) {
        progress = false;
        const QByteArrayView rest = QByteArrayView(m_buffer).sliced(pos);
        switch (m_state) {
        case State::Preamble: {
            const qsizetype at = rest.indexOf(QByteArrayView(m_delimiter));
            // With boundary AB the delimiter is 6 bytes, so the last 5 are kept: they may be its
            // beginning, with the rest in the next piece.
            if (at < 0) {
                // Keep what could be the start of a delimiter.
                pos += std::max<qsizetype>(0, rest.size() - (m_delimiter.size() - 1));
                break;
            }
            pos += at + m_delimiter.size();
            m_state = State::AfterDelimiter;
            progress = true;
            break;
        }
        case State::AfterDelimiter: {
            // Two bytes are needed to tell the closing "--" from a line break.
            if (rest.size() < 2)
                break;
            if (rest.startsWith("--")) {
                if (m_inPart && m_handlers.end)
                    m_handlers.end();
                m_inPart = false;
                m_state = State::Done;
                pos = m_buffer.size();
                break;
            }
            // Transport padding (spaces, tabs) may stand before the line break.
            qsizetype k = 0;
            while (k < rest.size() && (rest[k] == ' ' || rest[k] == '\t'))
                ++k;
            // The line break is not here yet. pos stays put, so the padding is scanned again with
            // the next piece, and the 64-byte bound stops it from growing without end.
            if (k + 2 > rest.size()) {
                if (k > 64)
                    m_state = State::Failed;
                break;
            }
            if (rest[k] != '\r' || rest[k + 1] != '\n') {
                m_state = State::Failed;
                break;
            }
            // The previous part ends only here, once its delimiter line proves well formed; before
            // the first part m_inPart is false and nothing is reported.
            if (m_inPart && m_handlers.end)
                m_handlers.end();
            m_inPart = false;
            pos += k + 2;
            m_state = State::Headers;
            progress = true;
            break;
        }
        case State::Headers: {
            qsizetype end = -1;
            qsizetype skip = 0;
            if (rest.startsWith("\r\n")) {
                end = 0; // no headers at all
                skip = 2;
            } else {
                end = rest.indexOf(QByteArrayView("\r\n\r\n"));
                skip = 4;
            }
            // Both size checks are needed: this one stops a head that never ends, the next one a
            // long head that arrived complete in one piece.
            if (end < 0) {
                if (rest.size() > kMaxHeadBytes)
                    m_state = State::Failed;
                break;
            }
            if (end > kMaxHeadBytes) {
                m_state = State::Failed;
                break;
            }
            QHash<QByteArray, QByteArray> headers;
            // Splitting at '\n' leaves a '\r' that trimmed() removes. Lines without a name before
            // a colon are skipped, and a repeated header keeps its last value.
            for (const QByteArray &line : rest.first(end).toByteArray().split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
            pos += end + skip;
            m_inPart = true;
            ++m_parts;
            // A refusal fails the whole body, and the end handler is not called for that part.
            if (m_handlers.begin && !m_handlers.begin(headers)) {
                m_state = State::Failed;
                break;
            }
            m_state = State::Body;
            progress = true;
            break;
        }
        case State::Body: {
            const qsizetype at = rest.indexOf(QByteArrayView(m_delimiter));
            // Data before a found delimiter is all content. Without one, the last delimiter size
            // minus 1 bytes are held back: of 100 bytes with a 6-byte delimiter, 95 go out now.
            // The pointer given to the handler is into m_buffer, so it holds only during the call.
            const qsizetype safe = at >= 0 ? at : std::max<qsizetype>(0, rest.size() - (m_delimiter.size() - 1));
            if (safe > 0 && m_handlers.data && !m_handlers.data(rest.data(), safe)) {
                m_state = State::Failed;
                break;
            }
            pos += safe;
            if (at >= 0) {
                pos += m_delimiter.size();
                m_state = State::AfterDelimiter;
                progress = true;
            }
            break;
        }
        case State::Done:
        case State::Failed:
            break;
        }
    }
    // Consumed bytes are removed once, after the loop, because the views taken inside it point
    // into m_buffer.
    m_buffer.remove(0, std::min(pos, m_buffer.size()));
    return m_state != State::Failed;
}

// Each part is gathered whole in memory before onPart sees it. Parts already handed over are not
// taken back when a later one makes the result false.
bool forEachPart(const QString &bodyPath, const QByteArray &boundary,
                 const std::function<void(const Part &)> &onPart)
{
    QFile file(bodyPath);
    if (boundary.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() == 0)
        return false;
    Part current;
    QByteArray data;
    StreamParser parser(boundary, {[&](const QHash<QByteArray, QByteArray> &headers) {
                                       current = Part{};
                                       current.headers = headers;
                                       data.clear();
                                       return true;
                                   },
                                   [&](const char *bytes, qsizetype size) {
                                       data.append(bytes, size);
                                       return true;
                                   },
                                   [&] {
                                       // These point into data, which the next part clears, so
                                       // onPart must copy what it wants to keep.
                                       current.data = data.constData();
                                       current.size = data.size();
                                       onPart(current);
                                   }});
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n <= 0)
            break;
        if (!parser.feed(chunk.constData(), n))
            return false;
    }
    // A body cut off before its closing delimiter gives false, and its unfinished last part never
    // reaches onPart.
    return parser.isDone();
}

} // namespace Multipart
