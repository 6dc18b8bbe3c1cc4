// SPDX-License-Identifier: AGPL-3.0-or-later
// What a node shows of its note and how tall it is.
#include "MindMapNote.h"

#include "MapBoardHost.h"
#include "MediaGeometry.h"
#include "MindMapNote_p.h"
#include "NodePainter.h"
#include "TextMeasure.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <model/QlNoteMarkup.h>
#include <model/QlVideoExcerpt.h>
#include <platform/foundation/MainThread.h>
#include <platform/store/Model.h>
#include <platform/text/Rtf.h>

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace mindmap {

namespace {

// Marks a position in a video. isVideoRange looks for it at the head of the whole start position,
// while positionText compares it with the first of the fields separated by "|", so a changed
// position format has to suit both.
const QString kVideoPrefix = QStringLiteral("DA3DAVIV");

// True only for a stretch of video: a start equal to the end is a single moment and gives false.
// The result becomes the node's videoNote flag and, for linked picture notes, the "videoNote"
// value that videosNotEmbedded reads.
bool isVideoRange(QlBookNote *note)
{
    const QString start = note->startpos();
    return start.startsWith(kVideoPrefix) && start != note->endpos();
}

QFont envFont(const QString &name, double size)
{
    return MapEnvironment::font(name, size);
}

// The comment font, the excerpt font and so on, at a size; estimated, the text's length
// stands for its lines.
double measurePlain(const QString &text, const QString &fontName, double size, double width,
                    bool estimate = false)
{
    // The estimate works on trimmed text, while the full measurement below is handed the text as
    // it stands. Empty text gives 0 here before a font is made.
    if (estimate)
        return text.isEmpty() ? 0
                              : TextMeasure::estimatedHeightForWidth(width, text.trimmed(),
                                                                     envFont(fontName, size))
                                    .height();
    return TextMeasure::heightFromString(text, envFont(fontName, size), width).height();
}

// Empty text is 0 high on both paths, so a rich comment that reads as empty still gets a
// rectangle, with no height.
double measureRich(const AttributedString &text, const QString &fontName, double size, double width,
                   bool estimate = false)
{
    if (text.isEmpty())
        return 0;
    if (estimate)
        return TextMeasure::estimatedHeightForWidth(width, text.string(), envFont(fontName, size))
            .height();
    return TextMeasure::boundingHeightForWidth(width, text, envFont(fontName, size)).height();
}

// Unlike measureRich this takes a finished font and has no shortcut for empty text; a caller that
// wants 0 for an empty string has to test for it first, as the excerpt branch of measure does.
double measureAttributed(const AttributedString &text, const QFont &font, double width,
                         bool estimate)
{
    return estimate ? TextMeasure::estimatedHeightForWidth(width, text.string(), font).height()
                    : TextMeasure::boundingHeightForWidth(width, text, font).height();
}

// The note's position text: page, page and place, or a video time.
QString positionText(QlBookNote *note, QlModelTool *tool)
{
    QlBookNote *p = note;
    // A note without a start page borrows the page and the position of its note on the book. Both
    // are then read from p, so that a page of one note is not paired with a place of the other.
    // Without a tool the note itself stays in use.
    if (!p->startpage().isValid() && tool) {
        if (QlBookNote *onBook = tool->getNoteFromId(p->noteidOnBook()))
            p = onBook;
    }
    const QVariant page = p->startpage();
    // The page is needed even for a video time: without one the text is empty, whatever the
    // position says.
    if (!page.isValid() || page.isNull())
        return {};
    const QString start = p->startpos();
    // A last newline is allowed, as it always was here.
    if (QlBookNote::isPagePosition(start.endsWith(QLatin1Char('\n')) ? QStringView(start).chopped(1) : QStringView(start)))
        return page.toString();
    // A position that is not a plain page needs at least three fields; a shorter one gives no text
    // instead of reading past the list. A field that is not a number counts as 0.
    const QStringList parts = start.split(QLatin1Char('|'));
    if (parts.size() < 3)
        return {};
    const double f = parts.at(2).toDouble();
    if (parts.at(0) == kVideoPrefix) {
        // The third field is a fraction of the second. With 600 and 0.25 this is 150 seconds,
        // shown as "2:30"; with 7320 and 0.5 it is 3660 seconds, shown as "1:01:00". The hour
        // appears only when it is above 0, and fractions of a second are cut off.
        const qint64 secs = qint64(f * parts.at(1).toDouble());
        const qint64 h = secs / 3600, m = (secs / 60) % 60, sec = secs % 60;
        return h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(sec, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(m).arg(sec, 2, 10, QLatin1Char('0'));
    }
    // The place on the page is shown in hundredths, cut and not rounded, with two digits at least:
    // page 12 at 0.05 becomes "12:05", at 0.25 "12:25".
    return QStringLiteral("%1:%2").arg(page.toString()).arg(int(100 * f), 2, 10, QLatin1Char('0'));
}

// The node's page, clip time or, in a shared notebook, its author's short name.
QString pageNoString(QlBookNote *note, QlModelTool *tool)
{
    // The study board is read on the main thread only (a thumbnail may be built elsewhere).
    if (!note->author().isEmpty() && ::onMainThread()) {
        // A short name takes precedence over page and time. When the host knows none, or on
        // another thread, the position text below is used, so the same note can show different
        // badges depending on where it is read.
        const QString shortName = MapBoardHost::installed()->memberShortName(nullptr, note->author());
        if (!shortName.isEmpty())
            return shortName;
    }
    return positionText(note, tool);
}

// Turns missing data into an error, so that a caller needs one test, ok(), for both "no rich text"
// and "rich text that cannot be read", and falls back the same way in either case.
Result<AttributedString> readRtf(const QByteArray &data)
{
    if (data.isEmpty())
        return Error(QStringLiteral("no rich text"));
    return Rtf::read(data);
}

// The badge marks and the page text of a note.
// The size of a badge's text in the bold default font at a size. Badges repeat a few page
// numbers at a few sizes, so each thread keeps the sizes it measured while the default font
// stays what it was (making the font and its metrics for every node cost a font look-up each).
QSizeF badgeTextSize(double fontSize, const QString &text)
{
    struct Cache
    {
        QFont font;
        QHash<QPair<double, QString>, QSizeF> sizes;
    };
    thread_local Cache cache;
    // A default-constructed QFont carries the application's default font of the moment, so
    // comparing it with the stored one is enough to notice a change.
    const QFont current;
    // The whole cache is dropped, not its oldest entries. The count is tested before the insert
    // below, so the map can reach 4097 sizes before the next call empties it.
    if (cache.font != current || cache.sizes.size() > 4096) {
        cache.font = current;
        cache.sizes.clear();
    }
    const QPair<double, QString> key(fontSize, text);
    if (const auto at = cache.sizes.constFind(key); at != cache.sizes.constEnd())
        return *at;
    QFont bold = current;
    bold.setPointSizeF(fontSize);
    bold.setBold(true);
    const QSizeF size = QFontMetricsF(bold).size(0, text);
    cache.sizes.insert(key, size);
    return size;
}

// Writes just the badge fields and leaves the rest of the content alone, which lets prepare use it
// for new content and refreshBadge for a copy of the existing one. It reads the note and, through
// the tool, other notes, so it belongs with the reads and not with the measuring.
void fillBadge(NodeContent &c, QlBookNote *note, QlModelTool *tool)
{
    bool links = false;
    // Summary links do not count for the link mark; one link of another sort is enough, so the
    // search stops there.
    for (const QVariant &l : note->linkNotes())
        if (!l.toMap().value(QStringLiteral("summary")).toBool()) {
            links = true;
            break;
        }
    c.hasLinks = links;
    // An evernoteid counts as a reference only while the note is no flashcard; hasReference()
    // counts either way.
    c.hasReferences = (!note->evernoteid().isEmpty() && !note->flashcard()) || note->hasReference();
    c.draftReference = note->refNote() && note->refNote()->draft();
    c.badgeText = pageNoString(note, tool);
}

// Comments a node does not show: complex-question entries, summary links, and links within
// the notebook when links are hidden.
bool isHiddenComment(const QVariantMap &e, bool linksHidden)
{
    // Summary entries are hidden whatever linksHidden says; the flag matters only for an entry
    // with a "link" whose "out" is not true. prepare and refreshHotWords both ask this function,
    // so that both pass over the same comments.
    return e.contains(QStringLiteral("multiquestionindices")) ||
           e.value(QStringLiteral("summary")).toBool() ||
           (linksHidden && e.contains(QStringLiteral("link")) &&
            !e.value(QStringLiteral("out")).toBool());
}

NodeContent::NoteValues detachedValues(QlBookNote *note)
{
    // Only what the drawing threads read: a copy of every attribute was a map of some thirty
    // entries on each node, most of a large map's memory.
    NodeContent::NoteValues values;
    values.notetitle = note->valueForKey(QStringLiteral("notetitle")).toString();
    values.hasHighlightText = !note->valueForKey(QStringLiteral("highlight_text")).toString().isEmpty();
    values.hasMindlinks = !note->valueForKey(QStringLiteral("mindlinks")).toString().isEmpty();
    return values;
}

} // namespace

// Gives readers one shared empty object when the content has no extras, so reading needs no null
// test. A reference to real extras lives only as long as the content that holds them.
const NodeContent::Extras &NodeContent::extrasOrNone() const
{
    static const Extras none;
    return m_extras.get() ? *m_extras.get() : none;
}

// Long badges shrink so that length times size stays at 96: six characters get 16, eight get 12.
// Two to five characters get 24, and a single one, or none, gets 28.8.
double NodeContent::badgeFontSize() const
{
    const int len = int(badgeText.size());
    return len < 2 ? 24 * 1.2 : (len > 5 ? 96.0 / len : 24);
}

QSizeF NodeContent::badgeTextSize() const
{
    return mindmap::badgeTextSize(badgeFontSize(), badgeText);
}

// A text comment keeps just its string and drops the map; other comments keep the whole entry. A
// "text" value that is not a string becomes an empty text. Code that reads entry must therefore
// look at isText first.
NodeContent::DrawnComment NodeContent::DrawnComment::of(const QVariantMap &entry, int linkKind)
{
    DrawnComment d;
    d.linkKind = linkKind;
    if (entry.value(QStringLiteral("type")).toString() == QLatin1String("TextNote")) {
        const QVariant t = entry.value(QStringLiteral("text"));
        d.isText = true;
        d.text = t.typeId() == QMetaType::QString ? t.toString() : QString();
    } else {
        d.entry = entry;
    }
    return d;
}

// The entry of a text comment was dropped in of(), so its type has to be given back from the flag;
// reading it from the entry would yield an empty string.
QString NodeContent::DrawnComment::type() const
{
    return isText ? QStringLiteral("TextNote") : entry.value(QStringLiteral("type")).toString();
}

// In question mode the title is withheld; the question part takes its place through
// getNoteHighlightText or getNoteHighlightPic.
QString MindMapNote::getNoteTitleText(QlBookNote *note) const
{
    if (m_flags.questionMode)
        return {};
    return note->notetitle();
}

// In question mode the one part from autoQuestionPart is either a string or a map. This method
// accepts only the string and getNoteHighlightPic only the map, so a part never arrives as both
// text and picture, and a part of another type gives neither.
QVariant MindMapNote::getNoteHighlightText(QlBookNote *note) const
{
    if (!m_flags.questionMode)
        return note->highlight_text();
    const QVariant part = note->autoQuestionPart(m_flags.textFirst);
    return part.typeId() == QMetaType::QString ? part : QVariant();
}

QVariantMap MindMapNote::getNoteHighlightPic(QlBookNote *note) const
{
    if (m_flags.questionMode) {
        const QVariant part = note->autoQuestionPart(m_flags.textFirst);
        return part.typeId() == QMetaType::QVariantMap ? part.toMap() : QVariantMap();
    }
    return note->highlight_pic(m_flags.textFirst);
}

// Binds the node to a note and refreshes it at once, with the cache as a possible source of
// measurements. A null note gives an empty id; the refresh then leaves the content as it is and
// just marks and publishes the node.
void MindMapNote::setNoteCacheFrom(QlBookNote *note, const MindMapNote *cache)
{
    m_note = note;
    const QString id = note ? note->noteid() : QString();
    // Has to be compared before m_noteid is overwritten. Only a change between having an id and
    // having none counts as a change of shape; swapping one note for another does not.
    if (id.isEmpty() != m_noteid.isEmpty())
        shapeChanged();
    m_noteid = id;
    if (!m_noteid.isEmpty())
        m_common->mapIds->insert(m_noteid);
    m_dirty = true;
    checkDirty(cache);
}

// Gives the node a size from outside instead of measuring a note. Clearing m_dirty keeps a later
// checkDirty from replacing that size, and the change count of 0 keeps lendsWholeContent from
// passing this content on to another node.
void MindMapNote::setFixedBox(const QString &noteid, const QSizeF &size)
{
    if (noteid.isEmpty() != m_noteid.isEmpty())
        shapeChanged();
    m_noteid = noteid;
    m_dirty = false;
    m_contentChangeCount = 0;
    if (!noteid.isEmpty())
        m_common->mapIds->insert(noteid);
    // Content can be shared between nodes, since adoptContent hands over the same pointer. It is
    // therefore changed on a copy that is then swapped in; writing through the old pointer would
    // alter the other nodes too.
    auto content = std::make_shared<NodeContent>(*m_content);
    content->noteid = noteid;
    content->innerSize = size;
    setContent(std::move(content));
    m_geo->frame.setSize(size);
    m_geo->innerFrame = m_geo->frame;
    m_geo->boundsDirty = true;
    markChanged();
    if (t_quietDepth == 0)
        publish();
}

// The flag is cleared before the refresh, so a call that comes back here while refreshing returns
// at once. A node that is not dirty, such as one with a fixed box, keeps its content.
void MindMapNote::checkDirty(const MindMapNote *cache)
{
    if (!m_dirty)
        return;
    m_dirty = false;
    refreshFromNote(cache);
}

// The refresh in three steps: prepare reads the note and the node into a job, measure works on the
// job and its environment without touching either of them, and apply writes the outcome to the
// node. The order is fixed, as each step relies on what the one before left in the job.
void MindMapNote::refreshFromNote(const MindMapNote *cache)
{
    ContentJob job = ContentBuilder::prepare(*this, cache);
    ContentBuilder::measure(job);
    ContentBuilder::apply(*this, job);
}

// The earlier node whose measurements suit this node's modes, or null.
const MindMapNote *ContentBuilder::suitableCache(const MindMapNote &node, const MindMapNote *C)
{
    const NodeFlags &fl = node.m_flags;
    // These modes choose which text, picture and comments a node shows, so content built under
    // others may hold different parts, not merely different sizes.
    if (C && (C->m_flags.questionMode != fl.questionMode || C->m_flags.textFirst != fl.textFirst ||
              C->m_flags.linksHidden != fl.linksHidden))
        return nullptr;
    // The setting decides the mask value handed to highlightTextAttribute, so the cached excerpt
    // would carry the other mark-up.
    if (C && C->m_content->emphasisAsCloze != node.m_common->env->emphasisAsCloze)
        return nullptr;
    // Measurements taken in other fonts or with titles in the other case are the wrong size
    //    (a title in capitals wraps to more lines and was cut off under its box).
    if (C && (C->m_common->env->uppercaseTitle != node.m_common->env->uppercaseTitle ||
              C->m_common->env->titleFontName != node.m_common->env->titleFontName ||
              C->m_common->env->highlightFontName != node.m_common->env->highlightFontName ||
              C->m_common->env->commentFontName != node.m_common->env->commentFontName ||
              C->m_common->env->baseFontSize != node.m_common->env->baseFontSize))
        return nullptr;
    // A node read in another theme holds that theme's colours in its texts (hashtags, title
    // links, linked notes' tints) as well as in its content: a map reloaded after a theme
    // change reads every node again, or nodes whose notes did not change keep the old colours.
    if (C && C->m_common->env->theme != node.m_common->env->theme)
        return nullptr;
    // Every measurement follows the width: one taken at another width (a map width stored
    // since, as for a sketch made a node) would keep the old size.
    if (C && C->m_geo->innerFrame.width() != node.m_geo->frame.width())
        return nullptr;
    return C;
}

// The cache's note unchanged since its content was read, nor forwarded to another note, with
// the same colours and scale: every field a job would read comes out as the cache holds it.
bool ContentBuilder::lendsWholeContent(const MindMapNote &node, const MindMapNote *cache)
{
    // Starts from the tests of suitableCache and adds stricter ones. A cache that passes the first
    // but fails here still lends its measurements, while title, flags and colours are read anew by
    // prepare.
    const MindMapNote *C = suitableCache(node, cache);
    const QlBookNote *note = node.m_note;
    const NodeFlags &fl = node.m_flags;
    // A change count of 0 means "do not lend": setFixedBox writes it, and prepare stores it for a
    // note that forwards to another. The last test below turns away a cache whose frame was given
    // another size after its content was set.
    return C && note && C->m_note == note && C->m_contentChangeCount != 0 &&
           C->m_contentChangeCount == note->changeCount() && note->refNote() == nullptr &&
           C->m_flags.nullMode == fl.nullMode && C->m_flags.alwaysNoGroup == fl.alwaysNoGroup &&
           C->heightScale() == node.heightScale() &&
           C->m_backgroundColor == node.m_backgroundColor &&
           C->m_common->env->uppercaseTitle == node.m_common->env->uppercaseTitle &&
           C->m_common->env->textColor == node.m_common->env->textColor &&
           C->m_content->innerSize == C->m_geo->innerFrame.size();
}

// Shares the cache's content without a job. Nothing is checked here, so lendsWholeContent must
// have returned true for the same pair; otherwise the node would show another note or old values.
void ContentBuilder::lendWholeContent(MindMapNote &node, const MindMapNote &cache)
{
    adoptContent(node, cache.m_content, cache.m_geo->innerFrame.size(), cache.m_contentChangeCount);
}

// Takes over finished content by pointer, without copying it. Only the size of the frame changes,
// its position stays. The change count comes along with the content, so that this node can lend it
// in turn.
void ContentBuilder::adoptContent(MindMapNote &node, std::shared_ptr<const NodeContent> content,
                                  const QSizeF &innerSize, quint64 changeCount)
{
    node.m_contentChangeCount = changeCount;
    node.m_geo->frame.setSize(innerSize);
    node.m_geo->innerFrame = node.m_geo->frame;
    node.m_geo->boundsDirty = true;
    node.setContent(std::move(content));
    node.markChanged();
    if (t_quietDepth == 0)
        node.publish();
}

// Does the reading for a refresh, so that measure can run without the note. It has three outcomes:
// no note, which gives an almost empty job; content lent whole, which needs no measuring; or a job
// filled from the note, with measurements from a suitable cache where there is one. New values
// that measure needs should be read here and put into the job.
ContentJob ContentBuilder::prepare(MindMapNote &node, const MindMapNote *cache)
{
    ContentJob job;
    job.env = node.m_common->env;
    const NodeFlags &fl = node.m_flags;
    const MindMapNote *C = suitableCache(node, cache);
    const bool E = node.m_common->env->emphasisAsCloze;
    QlBookNote *note = node.m_note;
    job.hasNote = note != nullptr;
    if (!note)
        return job;
    // Remembered because apply must then take the cached size: with a cache the comments are not
    // measured again, and the height that measure works out lacks them.
    job.useCache = C != nullptr;
    if (lendsWholeContent(node, C)) {
        job.shared = C->m_content;
        job.cacheInnerSize = C->m_geo->innerFrame.size();
        job.noteChangeCount = C->m_contentChangeCount;
        return job;
    }
    const bool forwarded = note->refNote() != nullptr;

    NodeContent &c = job.base;
    c.noteid = note->noteid();
    c.noteValues = detachedValues(note);
    c.draft = note->draft();
    c.draftMerge = note->draftMerge();
    c.noteGroupMode = note->groupMode() != 0;
    c.noteSummary = note->summary() != 0;
    c.emphasisAsCloze = E;
    c.questionMode = fl.questionMode;
    c.textFirst = fl.textFirst;
    c.linksHidden = fl.linksHidden;
    c.refreshDate = C ? C->m_content->refreshDate : note->note_date();
    const bool group = c.noteGroupMode && !fl.alwaysNoGroup;
    // A group is drawn at a fixed 1.2 and ignores the height scale, unless alwaysNoGroup is set.
    // For other notes 0 or less means no scale, hence 1.0, and the rest is held between 0.5 and 3:
    // a scale of 5 becomes 3, one of 0.2 becomes 0.5.
    const double s = (node.heightScale() > 0 && !group) ? std::clamp(node.heightScale(), 0.5, 3.0)
                                                         : (group ? 1.2 : 1.0);
    job.scale = s;
    job.nullMode = fl.nullMode;
    job.questionMode = fl.questionMode;
    job.frameWidth = node.m_geo->frame.width();
    job.noteFontSize = node.noteFontSize();
    job.highlightFontSize = node.highlightFontSize();
    job.subnoteFontSize = node.subnoteFontSize();
    job.textColor = node.m_common->env->nodeTextColor();

    c.noteString = fl.nullMode ? QString() : node.getNoteTitleText(note);
    // Capitals are made here and not while drawing, because the title must be measured in the
    // letters that are shown.
    if (node.m_common->env->uppercaseTitle)
        c.noteString = c.noteString.toUpper();
    c.pathColor = blendColors(node.m_backgroundColor, node.m_common->env->textColor, 0.8);
    c.hasAudio = !note->getAudioLst().isEmpty();
    c.emptyNote = note->isEmpty();
    c.videoNote = isVideoRange(note);

    // Each of the title, the excerpt and the comments is either copied from the cache or flagged
    // for measuring, never both. A value added to one branch needs its counterpart in the other,
    // or nodes built from a cache will lack it.
    if (C) {
        c.labelWidth = C->m_content->labelWidth;
        c.noteTextHeight = C->m_content->noteTextHeight;
    } else {
        job.measureTitle = true;
    }

    if (C) {
        const NodeContent &cc = *C->m_content;
        c.highlightFontSize0 = cc.highlightFontSize0;
        c.highlightString = cc.highlightString;
        c.highlightIsAttributed = cc.highlightIsAttributed;
        if (!cc.highlightPic().isEmpty())
            c.extras().highlightPic = cc.highlightPic();
        c.highlightTextHeight = cc.highlightTextHeight;
        c.highlightH0 = cc.highlightH0;
        if (cc.highlightHot())
            c.extras().highlightHot = cc.highlightHot();
    } else {
        job.measureExcerpt = true;
        const QVariantMap pic = node.getNoteHighlightPic(note);
        const QSizeF size = pic.value(QStringLiteral("size")).toSizeF();
        // A picture without a width or a height counts as no picture, and the excerpt falls back
        // to text. This also protects measure, which divides by the picture's width.
        if (pic.isEmpty() || size.width() == 0 || size.height() == 0 || fl.nullMode) {
            if (!fl.nullMode) {
                const QVariant t = node.getNoteHighlightText(note);
                job.hasExcerptText = t.isValid() && !t.isNull();
                job.excerptText = t.toString();
                // In auto title mode the excerpt is not shown a second time under the title.
                // Question mode is exempt, since there the text is the question part itself.
                if (!fl.questionMode && note->autoTitleMode())
                    job.hasExcerptText = false;
                // In question mode the excerpt stands in for the title: it follows the capitals
                // setting, uses the title font and is set 1.2 times larger than a normal excerpt.
                if (fl.questionMode && node.m_common->env->uppercaseTitle)
                    job.excerptText = job.excerptText.toUpper();
                if (!job.hasExcerptText)
                    job.excerptText.clear();
            }
            job.excerptFont = fl.questionMode ? node.m_common->env->titleFontName : node.m_common->env->highlightFontName;
            c.highlightFontSize0 = node.highlightFontSize() * (fl.questionMode ? 1.2 : 1.0);
            // Sizes inside the rich text do not come from the node's font, so they are scaled
            // separately, by 2.5 times the node's scale: 3.0 for a group at 1.2, 2.5 for a plain
            // node. measure applies the same factor to rich comments.
            if (!fl.nullMode)
                job.excerptRtf = TextMeasure::withFontScale(note->highlight_text_rtf(), 2.5 * s);
        } else {
            job.pictureExcerpt = true;
            job.pictureSize = size;
            c.extras().highlightPic = pic;
            c.highlightFontSize0 = node.highlightFontSize();
            if (node.m_common->env->hotWords)
                c.extras().highlightHot =
                    makeHotWordMarks(false, {}, node.m_common->env->hotWords->rangesOverPicture(c.noteid));
        }
    }

    // In null mode and question mode no comments are read, so the rectangle and comment lists stay
    // empty and the height ends with the title and excerpt.
    if (!fl.nullMode && !fl.questionMode) {
        if (C) {
            const NodeContent &cc = *C->m_content;
            c.heightMap = cc.heightMap;
            if (!cc.linkNotesMap().isEmpty())
                c.extras().linkNotesMap = cc.linkNotesMap();
            c.subRectArr = cc.subRectArr;
            if (!cc.lnkMap().isEmpty())
                c.extras().lnkMap = cc.lnkMap();
            c.drawComments = cc.drawComments;
        } else {
            job.measureComments = true;
            QlModelTool *tool = node.m_common->tool.get();
            const QVariantList list = note->comments();
            job.comments.reserve(list.size());
            for (const QVariant &v : list) {
                const QVariantMap raw = v.toMap();
                ContentJob::Comment cm;
                // Taken from the stored entry, before transLinkNote, as is the link kind further
                // down; the comment's type and contents come from the translated one. measure uses
                // the flag for the width of linked excerpts.
                cm.merged = raw.contains(QStringLiteral("noteid")) &&
                            !raw.value(QStringLiteral("draft")).toBool();
                const QVariantMap e = note->transLinkNote(raw, fl.textFirst);
                const QString type = e.value(QStringLiteral("type")).toString();
                if (isHiddenComment(e, fl.linksHidden)) {
                    // A hidden comment still gets a place in the job. The job's comments, and the
                    // rectangles made from them, thus keep the numbering of the note's own list,
                    // on which refreshHotWords relies. drawComments leaves hidden ones out and so
                    // has a numbering of its own.
                    cm.kind = ContentJob::CommentKind::Hidden;
                    job.comments.push_back(std::move(cm));
                    continue;
                }
                // The link kind is 1 for a draft, 0 for another entry with a "noteid" and 2 for
                // one without. Draft is asked first, so a draft that also has a "noteid" gives 1.
                c.drawComments.push_back(NodeContent::DrawnComment::of(
                    e, raw.value(QStringLiteral("draft")).toBool()
                           ? 1
                           : (raw.contains(QStringLiteral("noteid")) ? 0 : 2)));
                if (type == QLatin1String("TextNote") || type == QLatin1String("HtmlNote")) {
                    const QVariant t = e.value(QStringLiteral("text"));
                    cm.text = t.typeId() == QMetaType::QString ? t.toString() : QString();
                    // The text itself is the key under which apply stores the comment's entry and
                    // refreshHotWords looks it up; comments with the same text share one entry.
                    cm.key = cm.text;
                    cm.kind = type == QLatin1String("TextNote") ? ContentJob::CommentKind::Text
                                                                : ContentJob::CommentKind::Html;
                    cm.rtf = e.value(QStringLiteral("rtf")).toByteArray();
                    cm.hasHtmlSize = e.contains(QStringLiteral("htmlSize"));
                    cm.htmlSize = e.value(QStringLiteral("htmlSize")).toSizeF();
                    if (cm.kind == ContentJob::CommentKind::Html)
                        cm.html = e.value(QStringLiteral("html")).toString();
                } else if (type == QLatin1String("LinkNote")) {
                    cm.noteid = e.value(QStringLiteral("noteid")).toString();
                    cm.draft = e.value(QStringLiteral("draft")).toBool();
                    // The linked note may not be found. The comment is still laid out from the
                    // translated entry; it merely goes without a blended colour, hot words and the
                    // rich text of the linked excerpt.
                    QlBookNote *L = tool ? tool->getNoteFromId(cm.noteid) : nullptr;
                    cm.linkedExists = L != nullptr;
                    // Starts from what an earlier comment of this node stored for the same note,
                    // so a second link to it adds to those values instead of discarding them.
                    QVariantMap display = c.lnkMap().value(cm.noteid);
                    if (L) {
                        const QColor color = QlHighlightStyle::highlightColor(
                            L->highlight_style(), Qt::transparent, node.m_common->env->theme);
                        display.insert(QStringLiteral("color"),
                                       blendColors(node.m_common->env->highlightBlendColor, color, 0.7));
                    }
                    const QString qtext = e.value(QStringLiteral("q_htext")).toString();
                    // The picture wins over the text unless textFirst is set and there is text to
                    // show: with both present textFirst selects the text, but with an empty text
                    // it still gives the picture. refreshHotWords repeats this condition and has
                    // to change with it.
                    if (e.contains(QStringLiteral("q_hpic")) && !(fl.textFirst && !qtext.isEmpty())) {
                        cm.kind = ContentJob::CommentKind::LinkPicture;
                        cm.size = e.value(QStringLiteral("q_hpic")).toMap().value(QStringLiteral("size")).toSizeF();
                        display.insert(QStringLiteral("maskRects"), QVariantList());
                        display.insert(QStringLiteral("videoNote"), L && isVideoRange(L) ? 1 : 0);
                        display.insert(QStringLiteral("highlightHotwords"),
                                       L && node.m_common->env->hotWords
                                           ? node.m_common->env->hotWords->rangesOverPicture(cm.noteid)
                                           : QVariantList());
                    } else if (e.contains(QStringLiteral("q_htext"))) {
                        cm.kind = ContentJob::CommentKind::LinkText;
                        cm.text = qtext;
                        cm.key = qtext;
                        cm.rtf = e.value(QStringLiteral("rtf")).toByteArray();
                        // A second source of formatting, used by measure only when the comment's
                        // own rich text is missing or unreadable.
                        if (L)
                            cm.linkedRtf = L->highlight_text_rtf();
                    }
                    if (!display.isEmpty())
                        c.extras().lnkMap.insert(cm.noteid, display);
                    else if (!c.lnkMap().isEmpty())
                        c.extras().lnkMap.remove(cm.noteid);
                } else if (type == QLatin1String("PaintNote")) {
                    cm.kind = ContentJob::CommentKind::Paint;
                    cm.size = e.value(QStringLiteral("size")).toSizeF();
                    if (e.contains(QStringLiteral("pdf_rect")))
                        cm.size = paintNotePaddedSize(cm.size);
                    cm.hasPaint = e.contains(QStringLiteral("paint"));
                }
                // Comments of other types are added as well, for the sake of the numbering.
                job.comments.push_back(std::move(cm));
            }
        }
    }

    // With a cache the badge and the masks come from it too; refreshBadge is the way to renew the
    // badge alone.
    if (C) {
        const NodeContent &cc = *C->m_content;
        job.cacheInnerSize = C->m_geo->innerFrame.size();
        c.badgeText = cc.badgeText;
        c.hasLinks = cc.hasLinks;
        c.hasReferences = cc.hasReferences;
        c.draftReference = cc.draftReference;
        if (!cc.maskRects().isEmpty())
            c.extras().maskRects = cc.maskRects();
    } else {
        // Here with the other reads of the note, not when the job is applied: a large map reads
        // each comment list once, as its records keep them undecoded.
        fillBadge(c, note, node.m_common->tool.get());
        // The masks are chosen by the note's own textFirst, whereas the excerpt picture above
        // follows the flag of the node.
        if (!note->highlight_pic(note->textFirst()).isEmpty()) {
            QVariantList masks =
                note->highlight_pic(note->textFirst()).value(QStringLiteral("maskRects")).toList();
            if (!masks.isEmpty())
                c.extras().maskRects = std::move(masks);
        }
    }
    // Taken after the reads (a read may load the values); a forwarded note's content also
    // depends on the note it forwards to, so it is never lent whole.
    job.noteChangeCount = forwarded ? 0 : note->changeCount();
    return job;
}

// Works out heights and rectangles from the job alone. Parts whose flag is not set keep the cached
// values that prepare copied. Shared content is already complete and is left untouched.
void ContentBuilder::measure(ContentJob &job)
{
    if (!job.hasNote || job.shared)
        return;
    NodeContent &c = job.base;
    const MapEnvironment &env = *job.env;
    const double s = job.scale;
    const double fw = job.frameWidth;
    // The title leaves 48 free on either side and another 48 when the note has audio: a frame of
    // 640 gives 544, or 496 with audio. Excerpt and comments do not give way to the audio mark.
    const double W = fw - 96 - (c.hasAudio ? 48 : 0);
    const bool E = job.estimate;
    c.estimated = E;

    if (job.measureTitle) {
        // The order of the tests matters. A title that measures 0 gets 40 outside question mode,
        // but an empty title on a note with other content is then cut to 16, in question mode too.
        // An empty note keeps the 40.
        double h = measurePlain(c.noteString, env.titleFontName, job.noteFontSize * s, W, E);
        if (h == 0 && !job.questionMode)
            h = 40;
        if (c.noteString.isEmpty() && !c.emptyNote)
            h = 16;
        c.labelWidth = W;
        c.noteTextHeight = h;
    }

    double height = 0;
    if (job.measureExcerpt) {
        if (!job.pictureExcerpt) {
            const double X = fw - 96;
            const QFont F = envFont(job.excerptFont, c.highlightFontSize0 * s);
            // The marked-up text is always measured after the plain one, and its height is
            // the one kept: the plain measurement is skipped.
            c.highlightTextHeight = 0;
            if (job.hasExcerptText) {
                const AttributedString A = QlNoteMarkup::highlightTextAttribute(
                    job.excerptText, F, c.emphasisAsCloze ? 2 : 0, nullptr, job.textColor,
                    job.excerptRtf.isEmpty() ? nullptr : &job.excerptRtf);
                c.highlightString = A;
                c.highlightIsAttributed = true;
                // The test for empty text is needed, because measureAttributed would measure an
                // empty string and the formula below recognises a missing excerpt by a height of
                // exactly 0.
                c.highlightTextHeight = A.isEmpty() ? 0 : measureAttributed(A, F, X, E);
            }
            // With an excerpt of 100 and a title of 40 the height is 100 + 80 + 40 + 40 = 260.
            // Without an excerpt the gap of 40 between the two goes as well, which leaves 120.
            // Null mode counts the title's height and 40 alone.
            if (job.nullMode)
                height = c.noteTextHeight + 40;
            else
                height = c.highlightTextHeight + 80 + c.noteTextHeight + 40 -
                         (c.highlightTextHeight == 0 ? 40 : 0);
        } else {
            const QSizeF S = job.pictureSize;
            // A picture is fitted to the width but enlarged at most twice. In a frame of 640 a
            // picture of 200 by 100 is doubled and takes 200 in height, one of 1088 by 600 is
            // halved and takes 300.
            const double k = std::min(2.0, (fw - 96) / S.width());
            height = 80 + S.height() * k + c.noteTextHeight + 40;
        }
        if (job.questionMode)
            height -= 40;
        // The height down to the end of the excerpt is where the comments begin. It is kept in the
        // content so that a node built from this one can start from it.
        c.highlightH0 = height;
    } else {
        height = c.highlightH0;
    }

    if (job.measureComments) {
        double Y = height;
        bool placed = false;
        const double area = fw - 96;
        c.subRectArr.clear();
        c.subRectArr.reserve(job.comments.size());
        for (ContentJob::Comment &cm : job.comments) {
            QRectF rect;
            switch (cm.kind) {
            case ContentJob::CommentKind::Hidden:
                // The null rectangle holds the place of a hidden comment and differs from the zero
                // one given to kind Other; refreshHotWords tests for it.
                c.subRectArr.push_back(nullRect());
                continue;
            case ContentJob::CommentKind::Text:
            case ContentJob::CommentKind::Html: {
                const double size = job.subnoteFontSize * s;
                double h = measurePlain(cm.text, env.commentFontName, size, area, E);
                if (cm.kind == ContentJob::CommentKind::Html) {
                    // The height of a rich comment comes from the first source available: its rich
                    // text, the stored size, the rendered page, and last this fixed value. A
                    // stored size is scaled to the width, so 1088 by 600 becomes 300 high in a
                    // width of 544; its height is capped at 2048 before scaling, and a width of 0
                    // gives 0 instead of a division by zero.
                    h = 300 * s;
                    Result<AttributedString> rich = readRtf(cm.rtf);
                    if (rich.ok()) {
                        cm.attr = TextMeasure::withFontScale(rich.value(), 2.5 * s);
                        cm.hasAttr = true;
                        h = measureRich(cm.attr, env.commentFontName, size, area, E);
                    } else if (cm.hasHtmlSize) {
                        const double wh = cm.htmlSize.width(), hh = cm.htmlSize.height();
                        h = wh == 0 ? 0 : area * std::min(hh, 2048.0) / wh;
                    } else if (const std::optional<double> drawn =
                                   renderedRichCommentHeight(cm.html, cm.text, area)) {
                        // Without a stored size the band is as tall as the rendered page
                        // draws it, not the fixed height it was first rendered into.
                        h = *drawn;
                    }
                }
                cm.height = h;
                rect = QRectF(48, Y, area, h);
                Y += 20 + h;
                placed = true;
                break;
            }
            case ContentJob::CommentKind::LinkPicture: {
                // A linked excerpt that is neither merged nor a draft is measured 30 narrower, so
                // it wraps or shrinks sooner. Its rectangle still spans the full area.
                const double w = area - ((cm.merged || cm.draft) ? 0 : 30);
                double h = cm.size.width() <= 0 ? 0 : cm.size.height() * w / cm.size.width();
                // A draft gets extra room below the picture, at most 500. For a width of 544 that
                // is 464 * 9 / 16 = 261.
                if (cm.draft)
                    h += std::min((w - 80) * 9 / 16, 500.0);
                cm.height = h;
                rect = QRectF(48, Y, area, h);
                // The band for hits spans the whole frame, not just the indented area. It is
                // relative to the node's top left corner, so moving the node leaves it valid;
                // linkNoteFromPos adds the position.
                c.extras().linkNotesMap.insert(cm.noteid, QRectF(0, Y, fw, h));
                Y += h + 20;
                placed = true;
                break;
            }
            case ContentJob::CommentKind::LinkText: {
                const double w = area - ((cm.merged || cm.draft) ? 0 : 30);
                const double size = job.highlightFontSize * s;
                const QFont F = envFont(env.highlightFontName, size);
                const int mask = c.emphasisAsCloze ? 2 : 0;
                // The comment's own rich text is preferred. Without it the plain text is marked up
                // with the help of the linked note's rich text, and the plain height worked out
                // first remains only if that mark-up comes out empty.
                Result<AttributedString> rich = readRtf(cm.rtf);
                double h = 0;
                if (rich.ok()) {
                    const AttributedString rtf = rich.value();
                    cm.attr = TextMeasure::withFontScale(
                        QlNoteMarkup::highlightTextAttribute(cm.text, F, mask, nullptr,
                                                             job.textColor, &rtf),
                        2.5 * s);
                    cm.hasAttr = true;
                    h = measureAttributed(cm.attr, F, w, E);
                } else {
                    h = E ? (cm.text.isEmpty()
                                 ? 0
                                 : measureAttributed(AttributedString(cm.text.trimmed()), F, w, E))
                          : TextMeasure::heightFromString(cm.text, F, w).height();
                    cm.attr = QlNoteMarkup::highlightTextAttribute(
                        cm.text, F, mask, nullptr, job.textColor,
                        cm.linkedRtf.isEmpty() ? nullptr : &cm.linkedRtf);
                    cm.hasAttr = true;
                    h = cm.attr.isEmpty() ? h : measureAttributed(cm.attr, F, w, E);
                }
                if (cm.draft)
                    h += std::min(9 * w / 16, 500.0);
                cm.height = h;
                rect = QRectF(48, Y, area, h);
                c.extras().linkNotesMap.insert(cm.noteid, QRectF(0, Y, fw, h));
                Y += 20 + h;
                placed = true;
                break;
            }
            case ContentJob::CommentKind::Paint: {
                QSizeF size = cm.size;
                // A drawing wider than the area is scaled down, and one without "paint" data is
                // scaled to the area either way. For an area of 544, 1088 by 400 becomes 200 high;
                // 200 by 100 stays 100 high with paint data and becomes 272 without. The test for
                // a positive width prevents a division by zero.
                if ((size.width() > area || !cm.hasPaint) && size.width() > 0)
                    size = QSizeF(area, size.height() * area / size.width());
                const double h = std::min(size.height(), 5000.0);
                rect = QRectF(48, Y, area, h);
                Y += h + 20;
                placed = true;
                break;
            }
            case ContentJob::CommentKind::Other:
                // Takes up no height but still adds a rectangle, so that later comments keep their
                // index.
                rect = QRectF(0, 0, 0, 0);
                break;
            }
            c.subRectArr.push_back(rect);
        }
        // Each placed comment already adds a gap of 20 after itself; the 10 below the last is
        // added only if one was placed. From 120, a comment 30 high gives 120 + 30 + 20 + 10 =
        // 180.
        height = Y + (placed ? 10 : 0);
    }
    job.nodeHeight = height;
}

namespace {

// Applies the hot-word service to a text; false when it found none.
bool applyHotWords(HotWordService *service, AttributedString &text, AttributedString &origin,
                   QVariantList &ranges, const QFont &font, const QColor &color, bool hashtags)
{
    // On false the text, the origin and the ranges are left as they were, so callers can go on
    // using the text. On true the origin holds the text before marking, which is why it is saved
    // before the text is replaced.
    if (!service)
        return false;
    std::optional<HotWordResult> r =
        service->process(text, TextMeasure::defaultAttributes(font, color), hashtags);
    if (!r)
        return false;
    origin = text;
    text = r->text;
    ranges = r->ranges;
    return true;
}

} // namespace

void ContentBuilder::apply(MindMapNote &node, ContentJob &job)
{
    // Without a note the earlier content and size remain; the node is only marked and published.
    if (!job.hasNote) {
        node.markChanged();
        node.publish();
        return;
    }
    if (job.shared) {
        // The job gives up its content here, and its base further down, so a job can be applied
        // only once.
        adoptContent(node, std::move(job.shared), job.cacheInnerSize, job.noteChangeCount);
        return;
    }
    node.m_contentChangeCount = job.noteChangeCount;
    auto content = std::make_shared<NodeContent>(std::move(job.base));
    NodeContent &c = *content;
    const double s = job.scale;
    HotWordService *hot = node.m_common->env->hotWords.get();
    // Applies to an excerpt text built in this refresh; one from a cache brought its marks along.
    // The heights stay those measured before the marking.
    if (job.measureExcerpt && !job.pictureExcerpt && !job.questionMode && c.highlightIsAttributed) {
        AttributedString origin;
        QVariantList ranges;
        const bool found = applyHotWords(
            hot, c.highlightString, origin, ranges,
            envFont(node.m_common->env->highlightFontName, c.highlightFontSize0 * s), job.textColor, false);
        if (found)
            c.extras().highlightHot = makeHotWordMarks(true, std::move(origin), std::move(ranges));
    }

    if (job.measureComments) {
        // A plain text comment's entry (its text as it stands, its rectangle's height, the
        // comment font) is what readers work out without one: it is kept only where another
        // comment of the same text keeps a richer one, which a look-up by text must find as
        // before. Most comments of a large map are plain, and an entry was some 110 bytes each.
        std::vector<std::pair<CommentEntry, bool>> entries; // with whether it is plain
        entries.reserve(job.comments.size());
        // Texts that need an entry are gathered in a first pass, because a plain comment may come
        // before the richer one with the same text. For a plain "a", a plain "b" and a rich
        // comment also keyed "a", the entries for "a" are stored and the one for "b" is not.
        QSet<QString> richKeys;
        for (ContentJob::Comment &cm : job.comments) {
            const bool text = cm.kind == ContentJob::CommentKind::Text ||
                              cm.kind == ContentJob::CommentKind::Html;
            if (!text && cm.kind != ContentJob::CommentKind::LinkText)
                continue;
            CommentEntry entry;
            entry.height = cm.height;
            entry.fontSize = (text ? job.subnoteFontSize : job.highlightFontSize) * s;
            entry.excerptFont = !text;
            entry.attrString = cm.hasAttr ? cm.attr : AttributedString(cm.text);
            entry.hasAttrString = true;
            AttributedString origin;
            QVariantList ranges;
            if (applyHotWords(hot, entry.attrString, origin, ranges, envFont(entry.fontName(*node.m_common->env), entry.fontSize),
                              job.textColor, text))
                entry.hotWords = makeHotWordMarks(true, std::move(origin), std::move(ranges));
            // Being plain is decided after the hot words ran, since a marked word makes an entry
            // worth keeping.
            const bool plain = cm.kind == ContentJob::CommentKind::Text && !cm.hasAttr && !entry.hotWords;
            if (!plain)
                richKeys.insert(cm.key);
            entries.emplace_back(std::move(entry), plain);
        }
        // The entries hold the Text, Html and LinkText comments only, so "at" moves on just for
        // those. The filter must be the same in all three loops, or entries would be paired with
        // the wrong comments.
        std::size_t kept = 0;
        std::size_t at = 0;
        for (const ContentJob::Comment &cm : job.comments)
            if (cm.kind == ContentJob::CommentKind::Text || cm.kind == ContentJob::CommentKind::Html ||
                cm.kind == ContentJob::CommentKind::LinkText)
                kept += (!entries[at++].second || richKeys.contains(cm.key)) ? 1 : 0;
        if (kept > 0)
            c.heightMap.reserve(size_t(c.heightMap.size()) + kept);
        at = 0;
        for (const ContentJob::Comment &cm : job.comments) {
            if (cm.kind != ContentJob::CommentKind::Text && cm.kind != ContentJob::CommentKind::Html &&
                cm.kind != ContentJob::CommentKind::LinkText)
                continue;
            const auto &[entry, plain] = entries[at++];
            if (!plain || richKeys.contains(cm.key))
                c.heightMap.insert(cm.key, entry);
        }
    }

    QSizeF inner;
    // With a cache the comments were not measured, so nodeHeight ends at the excerpt; using it
    // would cut the comments off.
    if (job.useCache) {
        inner = job.cacheInnerSize;
    } else {
        inner = QSizeF(node.m_geo->frame.width(), job.nodeHeight);
    }
    c.innerSize = inner;
    node.m_geo->frame.setSize(inner);
    node.m_geo->innerFrame = node.m_geo->frame;
    node.m_geo->innerFrame.setSize(inner);
    node.m_geo->boundsDirty = true;
    node.setContent(std::move(content));
    node.markChanged();
    // Inside a build the tree is published once at the end.
    if (t_quietDepth == 0)
        node.publish();
}

// Renews links, references and page text without measuring again, as the badge has no part in the
// node's height. It works on a copy, since the current content may be shared.
void MindMapNote::refreshBadge()
{
    if (!m_note)
        return;
    auto content = std::make_shared<NodeContent>(*m_content);
    fillBadge(*content, m_note, m_common->tool.get());
    setContent(std::move(content));
    markChanged();
    publish();
}

// Marks the hot words anew in content that is already laid out, starting from the unmarked
// originals; sizes and rectangles stay as they are. Question mode is left out, as apply marks
// nothing there either.
void MindMapNote::refreshHotWords()
{
    if (m_flags.questionMode || !m_note)
        return;
    auto content = std::make_shared<NodeContent>(*m_content);
    NodeContent &c = *content;
    HotWordService *hot = m_common->env->hotWords.get();
    const double s = fontScale();
    if (!c.highlightPic().isEmpty()) {
        // The origin text of an earlier text excerpt stays; the ranges are the picture's.
        c.extras().highlightHot = makeHotWordMarks(c.hasOriginHighlight(), c.originHighlightString(),
                                          hot ? hot->rangesOverPicture(c.noteid) : QVariantList());
    } else {
        // Marking starts from the origin when there is one. Passing the already marked text again
        // would make the marked version the new origin, and the plain text would be lost.
        AttributedString text = c.hasOriginHighlight() ? c.originHighlightString() : c.highlightString;
        AttributedString origin;
        QVariantList ranges;
        if (applyHotWords(hot, text, origin, ranges,
                          envFont(m_common->env->highlightFontName, c.highlightFontSize0 * s),
                          m_common->env->nodeTextColor(), false)) {
            c.highlightString = text;
            c.extras().highlightHot = makeHotWordMarks(true, std::move(origin), std::move(ranges));
        } else {
            c.highlightString = text;
            // The origin stays what it was; only the ranges go.
            HotWordMarksPtr kept = makeHotWordMarks(c.hasOriginHighlight(), c.originHighlightString(), {});
            if (kept || c.highlightHot())
                c.extras().highlightHot = std::move(kept);
        }
    }
    const QVariantList comments = m_note->comments();
    // The index k counts all the note's comments, hidden ones included, to match subRectArr. The
    // rectangles date from the last layout, so the note may have more comments by now; hence the
    // size test further down.
    for (qsizetype k = 0; k < comments.size(); ++k) {
        const QVariantMap e = m_note->transLinkNote(comments.at(k).toMap(), m_flags.textFirst);
        if (isHiddenComment(e, m_flags.linksHidden))
            continue;
        const QString type = e.value(QStringLiteral("type")).toString();
        QString key;
        bool hashtags = true;
        if (type == QLatin1String("TextNote") || type == QLatin1String("HtmlNote")) {
            const QVariant t = e.value(QStringLiteral("text"));
            key = t.typeId() == QMetaType::QString ? t.toString() : QString();
        } else if (type == QLatin1String("LinkNote")) {
            const QString id = e.value(QStringLiteral("noteid")).toString();
            const QString qtext = e.value(QStringLiteral("q_htext")).toString();
            if (e.contains(QStringLiteral("q_hpic")) && !(m_flags.textFirst && !qtext.isEmpty())) {
                c.extras().lnkMap[id].insert(QStringLiteral("highlightHotwords"),
                                    hot ? hot->rangesOverPicture(id) : QVariantList());
                continue;
            }
            if (!e.contains(QStringLiteral("q_htext")))
                continue;
            key = qtext;
            // Text from a linked note is processed without hashtags, the note's own comments with
            // them, the same division as in apply.
            hashtags = false;
        } else {
            continue;
        }
        auto it = c.heightMap.find(key);
        std::optional<CommentEntry> plain;
        if (it == c.heightMap.end()) {
            // A plain text comment keeps no entry until words are marked in it.
            if (type != QLatin1String("TextNote") || size_t(k) >= c.subRectArr.size() ||
                isNullRect(c.subRectArr[size_t(k)]))
                continue;
            // Rebuilds the entry that apply left out, from the comment's text and the height of
            // its rectangle. An Html or linked comment without an entry was skipped above, because
            // its formatting cannot be recovered this way.
            plain = plainCommentEntry(e.value(QStringLiteral("text")), c.subRectArr[size_t(k)].height());
        }
        CommentEntry entry = plain ? *plain : *it;
        AttributedString text = entry.hasOrigin() ? entry.originString() : entry.attrString;
        AttributedString origin;
        QVariantList ranges;
        const bool found = applyHotWords(hot, text, origin, ranges,
                                         envFont(m_common->env->commentFontName, subnoteFontSize() * s),
                                         m_common->env->nodeTextColor(), hashtags);
        entry.attrString = text;
        entry.hasAttrString = true;
        // When nothing is found the old marks are removed and the text goes back to its origin, so
        // words dropped from the service also vanish from the node.
        entry.hotWords = found ? makeHotWordMarks(true, std::move(origin), std::move(ranges)) : HotWordMarksPtr();
        // An existing entry is written back in either case, to lose old marks as well as gain new
        // ones. A rebuilt plain one is stored only if it now has marks, which keeps plain comments
        // free of entries.
        if (!plain)
            *it = entry;
        else if (found)
            c.heightMap.insert(key, entry);
    }
    setContent(std::move(content));
    markChanged();
    publish();
}

// Finds the linked note under a point given in the same coordinates as the node's frame. The band
// is widened by 10 for the test, so neighbouring ones, 20 apart, meet in the middle; the rectangle
// returned is the unwidened one. If the linked note cannot be found the search goes on.
std::optional<LinkedNoteHit> MindMapNote::linkNoteFromPos(const QPointF &point) const
{
    for (auto it = m_content->linkNotesMap().begin(); it != m_content->linkNotesMap().end(); ++it) {
        const QRectF moved = it.value().translated(frame().topLeft());
        if (!moved.adjusted(-10, -10, 10, 10).contains(point))
            continue;
        QlBookNote *linked = m_common->tool ? m_common->tool->getNoteFromId(it.key()) : nullptr;
        if (linked)
            return LinkedNoteHit{linked, moved};
    }
    return std::nullopt;
}

// Collects the node's own note and its linked notes that show a video range whose picture holds no
// "video" yet. Notes without a picture and those with a cut still pending are left out. The video
// flags come from the last refresh, the picture from the note as it is now.
QList<QlBookNote *> MindMapNote::videosNotEmbedded() const
{
    QList<QlBookNote *> out;
    auto lacksVideo = [](QlBookNote *n) {
        const QVariantMap pic = n->highlight_pic();
        return !pic.isEmpty() && !pic.contains(QStringLiteral("video"))
               && !QlVideoExcerpt::isCutPending(n->noteid());
    };
    if (m_note && m_content->videoNote && lacksVideo(m_note))
        out.push_back(m_note);
    for (auto it = m_content->lnkMap().begin(); it != m_content->lnkMap().end(); ++it) {
        // Without a tool linked notes cannot be looked up and are passed over; the node's own note
        // is still reported.
        if (!it.value().value(QStringLiteral("videoNote")).toBool() || !m_common->tool)
            continue;
        if (QlBookNote *linked = m_common->tool->getNoteFromId(it.key()); linked && lacksVideo(linked))
            out.push_back(linked);
    }
    return out;
}

} // namespace mindmap
