// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotebookOutline.h"
#include "ExportNoteWriter.h"
#include "NoteSyncLog.h"

#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <export/anki/StyleInlining.h>
#include <mindmap/MediaComposite.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <model/QlNoteMarkup.h>
#include <model/QlTopic.h>
#include <model/QlVideoExcerpt.h>
#include <platform/foundation/AppFolders.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>

#include <algorithm>

namespace {

// Writes a notebook's notes as a nested HTML list through the export writer. The notes are
// fetched, joined into trees by their mind-map links and flattened into one depth-first vector, in
// which each entry's level alone tells the nesting. writeNoteLevel() and writeItem() then call
// each other over that vector, opening an inner list whenever the next entry is deeper. Pictures
// go out as an animated clip where one is asked for and can be made, otherwise as a PNG. Joining
// the trees may rewrite the links stored in the notes themselves.
const QString kVideoMark = QStringLiteral("DA3DAVIV");

// Half of a length, cut towards zero and held within 16 bits: 301 gives 150, and 100000 gives
// 32767 instead of wrapping round.
int half16(double v)
{
    return int(std::clamp(std::trunc(v * 0.5), -32768.0, 32767.0));
}

// Reads a position of the form mark|length|fraction into a time in the unit of the length: a
// length of 120 and a fraction of 0.25 give 30. Fewer than three fields, another mark or an
// unreadable number give no time; further fields are ignored.
std::optional<double> videoTime(const QString &position)
{
    const QStringList fields = position.split(QLatin1Char('|'));
    if (fields.size() < 3 || fields.first() != kVideoMark)
        return std::nullopt;
    bool a = false;
    bool b = false;
    const double length = fields.at(1).toDouble(&a);
    const double fraction = fields.at(2).toDouble(&b);
    if (!a || !b)
        return std::nullopt;
    return length * fraction;
}

// The name depends on nothing but the book and the two positions, so notes on the same excerpt
// share one file, and a clip that was already cut is found again by its name.
QString clipName(QlBookNote *note)
{
    const QByteArray key = (note->bookmd5() + note->startpos() + note->endpos()).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Md5).toHex())
           + QStringLiteral(".mp4");
}

} // namespace

NotebookOutline::NotebookOutline(QlModelTool &tool, ExportNoteWriter &writer)
    : m_tool(tool), m_writer(writer)
{
}

QString NotebookOutline::highlightColorOfNote(QlBookNote *note)
{
    const QColor c = QlHighlightStyle::highlightColorForExport(note->highlight_style(), Qt::white);
    // Moves each channel halfway to white, which keeps the border pale: 0 becomes 127, 0.5 becomes
    // 191 and 1 stays 255.
    auto channel = [](double v) { return int((v + 1.0) / 2.0 * 255.0); };
    return QStringLiteral("rgb(%1,%2,%3)")
        .arg(channel(c.redF()))
        .arg(channel(c.greenF()))
        .arg(channel(c.blueF()));
}

// Climbs the parent links and returns i itself when it has none. The guard limits the climb to the
// number of entries, so that even a closed ring of links would end.
int NotebookOutline::rootOf(const std::vector<Entry> &entries, int i) const
{
    int guard = int(entries.size());
    while (entries[size_t(i)].parent >= 0 && guard-- > 0)
        i = entries[size_t(i)].parent;
    return i;
}

// Returns the entries in the order they are written, parents before their children. The parent and
// minInfo fields are indexes into the fetch order, and sorting does not renumber them, so in the
// returned vector they no longer point at the right places; the writing code uses just note and
// level.
std::vector<NotebookOutline::Entry> NotebookOutline::orderedEntries(const QList<QlBookNote *> &notes,
                                                                    const QString &rootLinks)
{
    std::vector<Entry> entries;
    entries.reserve(size_t(notes.size()));
    QHash<QString, int> byId;
    for (QlBookNote *note : notes) {
        Entry e;
        e.note = note;
        e.fetched = int(entries.size());
        byId.insert(note->noteid(), int(entries.size()));
        entries.push_back(e);
    }

    // Tree and link repair: the first parent in fetch order wins a child; a link back to the
    // own root would close a cycle. Summary notes take no children.
    for (size_t i = 0; i < entries.size(); ++i) {
        QlBookNote *note = entries[i].note;
        if (note->summary())
            continue;
        const QStringList children = note->mindlinks().split(QLatin1Char('|'), Qt::SkipEmptyParts);
        QStringList kept;
        bool dropped = false;
        for (int j = 0; j < children.size(); ++j) {
            const auto it = byId.constFind(children.at(j));
            // A linked note outside this fetch, for instance when just the focus is exported,
            // keeps its link. Dropping it would cut the mind map because of a partial export.
            if (it == byId.cend()) {
                kept << children.at(j);
                continue;
            }
            Entry &child = entries[size_t(it.value())];
            // A child without a parent is the root of its own tree, so taking it can close a ring
            // just when it is this note's root as well. If A links B and B links A, A takes B and
            // the link back is dropped. A note that links to itself is caught too.
            if (child.parent >= 0 || it.value() == rootOf(entries, int(i))) {
                dropped = true;
                continue;
            }
            child.parent = int(i);
            // The place in the full link list, counting links that were dropped or lead elsewhere.
            // The numbers may have gaps, but siblings still compare in the right order.
            child.parentIndex = j;
            kept << children.at(j);
        }
        // Notes whose links were sound are not touched; setMindlinks() changes the model object,
        // not a copy.
        if (dropped)
            note->setMindlinks(kept.join(QLatin1Char('|')));
    }

    // Levels, and each tree's earliest note in reading order (of equals, the later one).
    for (size_t i = 0; i < entries.size(); ++i) {
        int level = 0;
        for (int p = entries[i].parent; p >= 0 && level <= int(entries.size()); p = entries[size_t(p)].parent)
            ++level;
        entries[i].level = level;
        Entry &root = entries[size_t(rootOf(entries, int(i)))];
        // The test asks whether the earliest note so far is not before this one, which is also
        // true for equals, so the later of them takes over. Each root meets itself in this loop,
        // so its minInfo is set by the time roots are compared.
        if (root.minInfo < 0
            || !m_tool.lessInReadingOrder(entries[size_t(root.minInfo)].note, entries[i].note))
            root.minInfo = int(i);
    }

    // A repeated id keeps its first place: A|B|A gives A 0 and B 1.
    QHash<QString, int> rootOrder;
    for (const QString &id : rootLinks.split(QLatin1Char('|'), Qt::SkipEmptyParts))
        if (!rootOrder.contains(id))
            rootOrder.insert(id, int(rootOrder.size()));

    // Paths from the root, so the comparison below reads them without walking again.
    std::vector<std::vector<int>> paths(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        std::vector<int> path;
        // Collected from the note upwards, then reversed, so a note 4 under 2 under 0 has the path
        // 0, 2, 4. The length check ends the walk as the guard in rootOf() does.
        for (int p = int(i); p >= 0 && path.size() <= entries.size(); p = entries[size_t(p)].parent)
            path.push_back(p);
        std::reverse(path.begin(), path.end());
        paths[i] = std::move(path);
    }
    auto rootLess = [&](int a, int b) {
        // Roots missing from the notebook's list get -1 and so come before the listed ones; among
        // themselves they fall through to reading order.
        const int pa = rootOrder.value(entries[size_t(a)].note->noteid(), -1);
        const int pb = rootOrder.value(entries[size_t(b)].note->noteid(), -1);
        if (pa != pb)
            return pa < pb;
        QlBookNote *ma = entries[size_t(entries[size_t(a)].minInfo)].note;
        QlBookNote *mb = entries[size_t(entries[size_t(b)].minInfo)].note;
        if (m_tool.lessInReadingOrder(ma, mb))
            return true;
        if (m_tool.lessInReadingOrder(mb, ma))
            return false;
        // Equal trees still need a strict order, or their subtrees would interleave.
        return entries[size_t(a)].fetched < entries[size_t(b)].fetched;
    };
    // A depth-first walk: siblings by their place in the parent's links, roots by the notebook's
    // root list, then by reading order. A strict weak order, as std::sort needs.
    std::vector<int> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const std::vector<int> &x = paths[size_t(a)];
        const std::vector<int> &y = paths[size_t(b)];
        const size_t common = std::min(x.size(), y.size());
        for (size_t i = 0; i < common; ++i) {
            if (x[i] == y[i])
                continue;
            // Up to here the paths agree, so both notes hang from the same parent and their
            // parentIndex values can be compared. At the first place there is no parent, and the
            // roots' own order decides.
            if (i > 0)
                return entries[size_t(x[i])].parentIndex < entries[size_t(y[i])].parentIndex;
            return rootLess(x[i], y[i]);
        }
        // One path is the start of the other, so the shorter one is the ancestor and goes first:
        // 0, 2 comes before 0, 2, 4. This puts a note directly ahead of its subtree.
        return x.size() < y.size();
    });
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    for (int i : order)
        sorted.push_back(entries[size_t(i)]);
    return sorted;
}

Result<void> NotebookOutline::listNotesWriterResourcesOnlyFocus(const QString &topicid,
                                                                bool onlyFocus,
                                                                const QString &focusBook)
{
    // A focus book narrows the fetch to that book's notes and leaves onlyFocus unused.
    const QList<QlBookNote *> notes =
        focusBook.isEmpty() ? m_tool.getFocusNotesFromTopicFocus(topicid, onlyFocus)
                            : m_tool.getTopicNotesInBooksOnlyHighlight(topicid, {focusBook}, true);
    // Done for all notes before ordering reads their links, so that ordering and writing see the
    // notes in the same state.
    for (QlBookNote *note : notes)
        note->switchReference();
    QlTopic *topic = m_tool.getTopicFromId(topicid);
    // An unknown notebook gives an empty root list, and the roots then follow reading order.
    const std::vector<Entry> entries = orderedEntries(notes, topic ? topic->mindlinks() : QString());
    // Checked before the first element is opened, so the error leaves nothing half-written;
    // writeNoteLevel() also needs at least one entry to read its level from.
    if (entries.empty())
        return Error(QStringLiteral("the notebook has no notes to export"));
    m_writer.startElement(QStringLiteral("ul"));
    writeNoteLevel(entries, 0);
    m_writer.endElement();
    return {};
}

// Writes the siblings that begin at start, which must be a valid index. Deeper entries are passed
// over because writeItem() has already written them below their parent, and a shallower one ends
// the run. With levels 0, 1, 2, 1, 0, a call from index 1 writes 1 and 3, skips 2 and stops at 4.
void NotebookOutline::writeNoteLevel(const std::vector<Entry> &entries, size_t start)
{
    const int level = entries[start].level;
    for (size_t j = start; j < entries.size(); ++j) {
        if (entries[j].level < level)
            break;
        if (entries[j].level > level)
            continue;
        writeItem(entries, j);
    }
}

void NotebookOutline::writeItem(const std::vector<Entry> &entries, size_t j)
{
    QlBookNote *note = entries[j].note;
    ExportNoteWriter &w = m_writer;
    w.startElement(QStringLiteral("li"));
    w.writeAttribute(QStringLiteral("style"), QStringLiteral("margin-top:10px;margin-bottom:10px;"));
    w.startElement(QStringLiteral("div"));
    const QString title = note->notetitle();
    if (!title.isEmpty()) {
        w.startElement(QStringLiteral("div"));
        w.writeAttribute(QStringLiteral("style"),
                         QStringLiteral("font-size: 18px;margin-top:10px;margin-bottom:10px;"));
        w.startElement(QStringLiteral("a"));
        w.writeAttribute(QStringLiteral("href"), QStringLiteral("corvanelle3app://note/") + note->noteid());
        QString shown = title;
        // This control character is not allowed in XML 1.0 text, so a title holding it would make
        // the note malformed.
        shown.replace(QChar(0x0010), QLatin1Char(' '));
        w.writeText(shown);
        w.endElement();
        w.endElement();
    }
    w.startElement(QStringLiteral("div"));
    w.writeAttribute(QStringLiteral("style"),
                     QStringLiteral("border-color: %1;border-width:2px;border-style:solid;"
                                    "background-color:#F0F0F0;margin-top:10px;margin-bottom:10px;")
                         .arg(highlightColorOfNote(note)));
    const QVariantMap picture = note->highlight_pic(note->textFirst());
    // A picture takes the place of the excerpt's text. With neither, the coloured box is still
    // written, but empty.
    if (!picture.isEmpty()) {
        writePicture(note, picture, true);
    } else if (!note->highlight_text().isEmpty()) {
        w.startElement(QStringLiteral("div"));
        w.writeAttribute(QStringLiteral("style"), QStringLiteral("margin-top:10px;margin-bottom:10px;"));
        w.writeHtml(note->highlight_text_html());
        w.endElement();
    }
    w.endElement();
    if (!note->notes().isEmpty())
        writeComments(note);
    w.endElement(); // the body
    // In depth-first order the first child comes straight after its parent, so one look ahead
    // tells whether there are children. Their list is opened before the li is closed, which nests
    // it inside this item.
    if (j + 1 < entries.size() && entries[j + 1].level > entries[j].level) {
        w.startElement(QStringLiteral("ul"));
        writeNoteLevel(entries, j + 1);
        w.endElement();
    }
    w.endElement(); // li
}

// Draws the paint, strokes and drawing of a picture into one image. Empty bytes mean that there
// was nothing to draw, or that drawing or encoding failed; the callers cannot tell these apart.
QByteArray NotebookOutline::renderPng(const QVariantMap &picture)
{
    const QString paint = picture.value(QStringLiteral("paint")).toString();
    const QVariantList strokes = transStrokes(picture.value(QStringLiteral("strokes")), m_tool);
    const QString drawing = picture.value(QStringLiteral("drawing")).toString();
    const QSizeF size = picture.value(QStringLiteral("size")).toSizeF();
    if (paint.isEmpty() && strokes.isEmpty() && drawing.isEmpty())
        return {};
    const QImage image = mindmap::loadImageFromMediaAndStrokesEx2(&m_tool, paint, QString(), strokes,
                                                                  drawing, {}, size, size, false);
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

// True means that the clip is at outDir/fileName, whether cut now or found there. An existing file
// is taken without looking inside, so the name has to identify the excerpt, as clipName() does.
bool NotebookOutline::exportVideoOfNoteOutDirFileName(QlBookNote *note, const QString &outDir,
                                                      const QString &fileName)
{
    if (!note->startpos().startsWith(kVideoMark) || outDir.isEmpty())
        return false;
    const QString source = m_tool.getBookURLFromMd5(note->bookmd5());
    if (source.isEmpty() || !QFileInfo::exists(source))
        return false;
    const std::optional<double> start = videoTime(note->startpos());
    const std::optional<double> end = videoTime(note->endpos());
    // An empty or backward range is refused: a start and an end both at 30 give no clip.
    if (!start || !end || *end <= *start)
        return false;
    const QString output = QDir(outDir).filePath(fileName);
    if (QFileInfo::exists(output))
        return true;
    return bool(QlVideoExcerpt::cutClip(source, *start, *end, output));
}

// Makes the clip first and the animated picture from it, keeping both in the process's temporary
// folder for the next note on the same excerpt. Any failure gives empty bytes, which
// writePicture() answers with a still picture.
QByteArray NotebookOutline::clipGif(QlBookNote *note)
{
    const QString dir = AppFolders::processTemporaryFolder();
    const QString name = clipName(note);
    if (!exportVideoOfNoteOutDirFileName(note, dir, name))
        return {};
    const QString clip = QDir(dir).filePath(name);
    const QString gif = clip + QStringLiteral(".gif");
    if (!QFileInfo::exists(gif)) {
        // One palette for the whole clip; the picture repeats for ever (loop 0).
        QProcess ffmpeg;
        // The arguments go to ffmpeg as a list, without a shell, so a path with spaces stays one
        // argument. The stream is split because building the palette uses up one copy and applying
        // it needs another. Ten frames a second at 480 pixels wide, with the height following the
        // proportions.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-y"), QStringLiteral("-i"), clip, QStringLiteral("-vf"),
                      QStringLiteral("fps=10,scale=480:-1:flags=lanczos,") + QStringLiteral("split[a][b];")
                          + QStringLiteral("[a]palettegen[p];[b][p]paletteuse"),
                      QStringLiteral("-loop"), QStringLiteral("0"), gif});
        // Waits at most two minutes; the wait also fails when ffmpeg cannot be started.
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
            qCInfo(lcNoteSync) << "a clip could not be made into an animated picture";
            // A partly written file would pass the existence check above next time and be sent as
            // if it were finished.
            QFile::remove(gif);
            return {};
        }
    }
    QFile file(gif);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void NotebookOutline::writePicture(QlBookNote *note, const QVariantMap &picture, bool asClip)
{
    QByteArray bytes;
    QString mime;
    if (asClip) {
        bytes = clipGif(note);
        mime = QStringLiteral("image/gif");
    }
    // Reached for stills and for clips that could not be made, such as a note that is not on a
    // video. The type is set again along with the bytes, so the two stay matched.
    if (bytes.isEmpty()) {
        bytes = renderPng(picture);
        mime = QStringLiteral("image/png");
    }
    const QSizeF size = picture.value(QStringLiteral("size")).toSizeF();
    // Both kinds of picture are shown at half the stored size: 640 × 360 is given as 320 × 180,
    // whatever the pixel width of the animation.
    m_writer.addMedia(bytes, mime, half16(size.width()), half16(size.height()));
}

// Writes a note's comments in their stored order, one div each, by type; a type not handled here
// leaves nothing behind. The checks that skip a comment come before its div is opened, which keeps
// the elements balanced.
void NotebookOutline::writeComments(QlBookNote *note)
{
    ExportNoteWriter &w = m_writer;
    const bool textFirst = note->textFirst();
    w.startElement(QStringLiteral("div"));
    for (const QVariant &c : note->notes()) {
        const QVariantMap d = note->transLinkNote(c.toMap(), textFirst);
        if (d.contains(QStringLiteral("multiquestionindices")))
            continue;
        const QString type = d.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("TextNote")) {
            w.startElement(QStringLiteral("div"));
            w.writeText(d.value(QStringLiteral("text")).toString());
            w.endElement();
        } else if (type == QLatin1String("HtmlNote")) {
            if (!d.value(QStringLiteral("medialst")).toList().isEmpty())
                continue;
            const Result<QString> inlined = stringByReplaceStyles(d.value(QStringLiteral("html")).toString());
            // Comments whose styles could not be inlined, or that are blank afterwards, are left
            // out without stopping the export.
            if (inlined && !inlined.value().trimmed().isEmpty()) {
                w.startElement(QStringLiteral("div"));
                w.writeHtml(inlined.value());
                w.endElement();
            }
        } else if (type == QLatin1String("PaintNote")) {
            const QByteArray bytes = renderPng(d);
            if (bytes.isEmpty())
                continue;
            const bool png = bytes.startsWith(QByteArray::fromHex("89504E470D0A1A0A"));
            const QSizeF size = d.value(QStringLiteral("size")).toSizeF();
            w.startElement(QStringLiteral("div"));
            w.addMedia(bytes, png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"),
                       half16(size.width()), half16(size.height()));
            w.endElement();
        } else if (type == QLatin1String("LinkNote")) {
            w.startElement(QStringLiteral("div"));
            const QString qtext = d.value(QStringLiteral("q_htext")).toString();
            // The linked picture is used unless the text is to come first and there is some: with
            // textFirst set and an empty text, the picture is still written.
            if (d.contains(QStringLiteral("q_hpic")) && !(textFirst && !qtext.isEmpty())) {
                QlBookNote *linked = m_tool.getNoteFromId(d.value(QStringLiteral("noteid")).toString());
                // A clip is cut from the linked note's own positions, so it is asked for just when
                // that note was found and has a group id. Otherwise this note stands in and a
                // still is drawn.
                writePicture(linked ? linked : note, d.value(QStringLiteral("q_hpic")).toMap(),
                             linked && !linked->groupnoteid().isEmpty());
            } else if (d.contains(QStringLiteral("q_htext"))) {
                // The linked excerpt in the form the note's own excerpt takes: its emphasis and
                // line breaks kept, not written out as literal asterisks on one line.
                const QString html = d.value(QStringLiteral("html")).toString();
                // Ready-made HTML is preferred; without it the plain text is converted from its
                // markup.
                if (!html.isEmpty()) {
                    w.startElement(QStringLiteral("div"));
                    w.writeHtml(html);
                    w.endElement();
                } else {
                    w.writeHtml(QlNoteMarkup::highlightTextHtml(qtext, false));
                }
            }
            w.endElement();
        } else if (type == QLatin1String("AudioNote")) {
            const QByteArray bytes = m_tool.getMediaFromHash(d.value(QStringLiteral("audio")).toString());
            // A recording whose data cannot be found is skipped, so no empty attachment is added.
            if (bytes.isEmpty())
                continue;
            // The mp3 flag is looked at first, so a recording with both flags goes out as
            // audio/mpeg; one with neither counts as WAV.
            const QString mime = d.value(QStringLiteral("mp3")).toBool()          ? QStringLiteral("audio/mpeg")
                                 : d.value(QStringLiteral("compressed")).toBool() ? QStringLiteral("audio/mp4")
                                                                                  : QStringLiteral("audio/wav");
            w.startElement(QStringLiteral("div"));
            w.addMedia(bytes, mime);
            w.endElement();
        }
    }
    w.endElement();
}
