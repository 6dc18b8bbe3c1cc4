// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EPubDocument.h"

#include "EPubWebView.h"
#include "EpubChapterPass.h"

#include <db/QlModelTool.h>
#include <engine/epub/EPubApi.h>
#include <model/QlBook.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

// Wraps the EPUB engine's handle for one book folder and works out how many pages each chapter
// fills at a given view size and font. refreshPages either takes the ranges from a stored
// QlEpubRange or starts the EpubChapterPass, whose callbacks drive the rest: chapterLoaded appends
// one range per chapter, in order, and refreshOver stores the result. Both ways end with
// m_rangesOK set and pagesReady emitted. Chapter views also give the positions of contents
// entries, which go into the settings record. Engine strings are converted to QString before they
// leave the class.
QString epubText(const qz_wchar *text)
{
    if (!text)
        return {};
    return QString::fromUtf16(text);
}

// An address with its percent escapes decoded as UTF-8; as it stands where they do not decode.
QString decodedAddress(const QString &address)
{
    if (!address.contains(QLatin1Char('%')))
        return address;
    const QByteArray bytes = QByteArray::fromPercentEncoding(address.toUtf8());
    QString text = QString::fromUtf8(bytes);
    // Bytes that are not valid UTF-8 become replacement characters and do not survive the way
    // back: "%FF" decodes to one byte but returns as three, so the address is kept undecoded.
    if (text.toUtf8() != bytes)
        return address;
    // The engine hands out decoded paths already: a file whose own name holds "%" stays as is.
    if (!QFileInfo::exists(text.section(QLatin1Char('#'), 0, 0))
        && QFileInfo::exists(address.section(QLatin1Char('#'), 0, 0)))
        return address;
    return text;
}

QVariantList catalogueTree(const EPUB_CatalogEntry *entries, int count)
{
    QVariantList out;
    for (int i = 0; i < count; ++i) {
        const EPUB_CatalogEntry &e = entries[i];
        QVariantMap item{{QStringLiteral("title"), QString::fromUtf8(e.title ? e.title : "")},
                         {QStringLiteral("link"), QString::fromUtf8(e.link ? e.link : "")}};
        // An entry without children gets no "childrenContents" key; flattenToc reads the missing
        // key as an empty list.
        if (e.childCount > 0 && e.children)
            item.insert(QStringLiteral("childrenContents"), catalogueTree(e.children, e.childCount));
        out << item;
    }
    return out;
}

// Lists each entry directly before its descendants. A chapter with two sections becomes a row with
// level 0 and childCount 2, then two rows with level 1 and childCount 0. The subtree is taken out
// of the row, so rows hold no nested lists.
void flattenToc(QVariantList &out, const QVariantList &tree, int level)
{
    for (const QVariant &v : tree) {
        QVariantMap entry = v.toMap();
        const QVariantList children = entry.take(QStringLiteral("childrenContents")).toList();
        entry.insert(QStringLiteral("childCount"), int(children.size()));
        entry.insert(QStringLiteral("level"), level);
        out << entry;
        flattenToc(out, children, level + 1);
    }
}

// Exact comparison is intended: callers narrow their values to float first, so a value such as
// 333.3 equals its stored form, which it would not as a double.
bool sameSingle(float a, float b)
{
    return a == b;
}

} // namespace

std::unique_ptr<EPubDocument> EPubDocument::open(const QString &folder, const QString &md5,
                                                 const QString &md5real)
{
    EPUB_HANDLE reader = EPUB_Create(QFile::encodeName(folder).constData());
    if (!reader)
        return nullptr;
    // The document takes over the engine handle and destroys it in its destructor. An empty
    // md5real is replaced by md5, so both lookups have a key.
    return std::unique_ptr<EPubDocument>(
        new EPubDocument(reader, folder, md5, md5real.isEmpty() ? md5 : md5real));
}

std::unique_ptr<EPubDocument> EPubDocument::open(const QString &folder, QlBook *book)
{
    if (!book)
        return nullptr;
    return open(folder, book->md5(), book->md5real());
}

EPubDocument::EPubDocument(EPubReader *reader, const QString &folder, const QString &md5,
                           const QString &md5real)
    : m_reader(reader)
    , m_folder(folder)
    , m_md5(md5)
    , m_md5real(md5real)
    , m_pass(new EpubChapterPass(this))
{
    m_pass->setBookFolder(folder);
    // Both callbacks capture this, so the pass must be stopped before the document's state goes
    // away.
    m_pass->chapterLoaded = [this](int chapter, EPubWebView *view, bool) {
        chapterLoaded(chapter, view);
    };
    m_pass->finished = [this] { refreshOver(); };
}

EPubDocument::~EPubDocument()
{
    // The pass is stopped before the reader is destroyed, so no chapter callback works on a
    // document that is being taken down.
    stopRefresh();
    EPUB_Destroy(m_reader);
}

int EPubDocument::pageCount() const
{
    return m_reader ? EPUB_GetPageCount(m_reader) : 0;
}

QString EPubDocument::getPageUrl(int index) const
{
    return m_reader ? decodedAddress(epubText(EPUB_GetPageUrl(m_reader, index))) : QString();
}

QString EPubDocument::getCoverUrl() const
{
    return m_reader ? decodedAddress(epubText(EPUB_GetCoverUrl(m_reader))) : QString();
}

int EPubDocument::findUrlIndex(const QString &url) const
{
    // Without a reader or an address the answer is -1, and the engine is not asked.
    if (!m_reader || url.isEmpty())
        return -1;
    return EPUB_FindUrlIndex(m_reader, url.toUtf8().constData());
}

QVariantList EPubDocument::getTOC() const
{
    const EPUB_Catalog *catalog = m_reader ? EPUB_GetCatalog(m_reader) : nullptr;
    if (!catalog)
        return {};
    return catalogueTree(catalog->entries, catalog->count);
}

QVariantList EPubDocument::transTOC(const QVariantList &tree)
{
    QVariantList out;
    flattenToc(out, tree, 0);
    return out;
}

int EPubDocument::transPageToDB(int index) const
{
    // Without a reader both page conversions return -1, which callers must not use as an index.
    return m_reader ? EPUB_TransPageToDB(m_reader, index) : -1;
}

int EPubDocument::transPageToMem(int pageNo) const
{
    return m_reader ? EPUB_TransPageToMem(m_reader, pageNo) : -1;
}

QString EPubDocument::getSourceUrl() const
{
    const char *url = m_reader ? EPUB_GetSourceURL(m_reader) : nullptr;
    return url ? QString::fromUtf8(url) : QString();
}

// --- pagination ------------------------------------------------------------------------------

QlEpubRange *EPubDocument::findRangeRecord(store::Context *context, const QString &md5,
                                           const QString &md5real, float width, float height,
                                           float fontSize, const QString &fontName)
{
    if (!context)
        return nullptr;
    store::FetchRequest request(QlEpubRange::entityName());
    // A record may be filed under either digest. The predicate selects by book only; the view
    // setting is compared below.
    request.setPredicateFormat(QStringLiteral("bookmd5 = %@ or bookmd5 = %@"), {md5, md5real});
    const auto records = context->fetch(request);
    if (!records)
        return nullptr;
    // Numbers are compared as they are stored, at single precision.
    for (store::Record *r : *records) {
        // A record whose version differs from kVersion is passed over like one for another
        // setting, so its ranges are worked out anew.
        auto *range = dynamic_cast<QlEpubRange *>(r);
        if (range && sameSingle(range->viewwidth(), width) && sameSingle(range->viewheight(), height)
            && sameSingle(range->fontsize(), fontSize) && range->fontname() == fontName
            && sameSingle(range->version(), QlEpubRange::kVersion))
            return range;
    }
    return nullptr;
}

void EPubDocument::refreshPages(const QSizeF &size, int fontSize, const QString &fontName,
                                double marginPro, double delaySeconds)
{
    // Ends a running pass and empties the ranges first; chapterLoaded uses their count as the next
    // expected chapter, so leftovers would make it ignore the new pass.
    stopRefresh();
    m_fromCache = false;
    const int count = pageCount();
    QStringList chapters;
    for (int i = 0; i < count; ++i)
        chapters << getPageUrl(i);
    m_pass->setChapters(chapters, getCoverUrl());
    // Must be filled before the pass starts, because storeAnchorFractions looks up each chapter's
    // entries in it.
    m_tocAll = transTOC(getTOC());
    const EpubChapterPass::Setting setting{size, double(fontSize), fontName, marginPro};
    QlEpubRange *cached = findRangeRecord(m_context, m_md5, m_md5real, float(size.width()),
                                          float(size.height()), float(fontSize), fontName);
    if (cached) {
        const QList<Range> ranges = cached->ranges();
        // A record of another chapter count stays and is overwritten by the pass.
        if (ranges.size() == count) {
            // The cached ranges are in place before the signal, which is emitted inside this call:
            // a listener has to be connected before refreshPages is called.
            m_ranges = ranges;
            m_rangesOK = true;
            m_fromCache = true;
            emit pagesReady();
            return;
        }
    }
    m_pass->start(setting, delaySeconds);
}

void EPubDocument::stopRefresh()
{
    // The pass stops before the ranges are cleared. Unlike this method, closeWebView leaves
    // finished ranges usable.
    m_pass->stop();
    m_ranges.clear();
    m_rangesOK = false;
}

void EPubDocument::closeWebView()
{
    m_pass->stop();
}

void EPubDocument::chapterLoaded(int chapter, EPubWebView *view)
{
    // Chapters are accepted strictly in order. With two ranges stored only chapter 2 is taken; a
    // repeated, early or late report is dropped without chapterDone.
    if (m_rangesOK || chapter != m_ranges.size())
        return;
    const QString url = m_pass->currentUrl();
    if (view)
        storeAnchorFractions(view, url);
    // Each chapter starts where the one before ends: lengths 3, 5 and 2 give locations 0, 3 and 8.
    // A chapter without a view gets length 0, so the next one starts at the same location.
    const quint32 location = m_ranges.isEmpty() ? 0 : m_ranges.last().location + m_ranges.last().length;
    m_ranges << Range{location, view ? view->pageCount() : 0u};
    // Called last, once the view has been read and the range appended, so that the next report
    // meets the right count.
    m_pass->chapterDone();
}

void EPubDocument::storeAnchorFractions(EPubWebView *view, const QString &chapterUrl)
{
    QVariantMap fractions;
    // A chapter listed with a fragment shows its whole file: entries of that file count.
    const QString chapterFile = EPubWebView::splitAddress(chapterUrl).file;
    for (const QVariant &v : std::as_const(m_tocAll)) {
        const QString link = v.toMap().value(QStringLiteral("link")).toString();
        // Only links into this chapter's file that carry a fragment are measured; a link to the
        // whole file needs no position.
        const qsizetype hash = link.indexOf(QLatin1Char('#'));
        if (hash < 0 || link.left(hash) != chapterFile)
            continue;
        // Takes the text between the first and second "#" and undoes one level of percent
        // escaping: "a.xhtml#n%25201#x" gives "n%201".
        QString fragment = link.mid(hash + 1).section(QLatin1Char('#'), 0, 0);
        fragment.replace(QStringLiteral("%25"), QStringLiteral("%"));
        const double p = view->percentOfAnchor(fragment);
        // A zero or negative result is not stored, so a missing entry covers both an anchor at the
        // very top and one without a usable position.
        if (p > 0)
            fractions.insert(link, double(float(p)));
    }
    if (fractions.isEmpty() || !m_context)
        return;
    // One write of the settings record per chapter, with every fraction the chapter gave.
    std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstanceWith(m_context);
    store::Record *setting = tool ? tool->getSetting() : nullptr;
    if (!setting)
        return;
    // The maps are copies, nested as "epubpercents", then the book's md5real, then the link. Each
    // changed copy must be put back into its parent, from the inside out, or the change is lost.
    QVariantMap status = setting->valueForKey(QStringLiteral("uistatus")).toMap();
    QVariantMap percents = status.value(QStringLiteral("epubpercents")).toMap();
    QVariantMap book = percents.value(m_md5real).toMap();
    // Merges into what the book already has, so fractions from earlier chapters stay and only the
    // same links are overwritten.
    for (auto it = fractions.cbegin(); it != fractions.cend(); ++it)
        book.insert(it.key(), it.value());
    percents.insert(m_md5real, book);
    status.insert(QStringLiteral("epubpercents"), percents);
    setting->setValueForKey(QStringLiteral("uistatus"), status);
}

void EPubDocument::refreshOver()
{
    m_rangesOK = true;
    // Uses the setting the pass ran with, so the record describes the view these ranges were
    // measured for.
    const EpubChapterPass::Setting s = m_pass->setting();
    if (m_context) {
        // Searching again before inserting reuses a record with this setting, including one that
        // refreshPages rejected for its chapter count, and so avoids a second one.
        QlEpubRange *record = findRangeRecord(m_context, m_md5, m_md5real, float(s.size.width()),
                                              float(s.size.height()), float(s.fontSize), s.fontName);
        if (!record)
            record = dynamic_cast<QlEpubRange *>(m_context->insertNewObject(QlEpubRange::entityName()));
        if (record) {
            // Stored with the context's next save.
            record->setBookmd5(m_md5real);
            record->setSetting(float(s.size.width()), float(s.size.height()), float(s.fontSize), s.fontName);
            record->setRanges(m_ranges);
        }
    }
    // Emitted even when nothing could be stored: the ranges in memory are complete, and only the
    // reuse at a later opening is lost.
    emit pagesReady();
}
