// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// EPUB books in the reader. Each position of the reader's page sequence is one chapter, shown
// by a chapter page view that lays it out in screen-sized pages side by side; a book model
// answers for the book as a whole and paginates it in the background (one range of screen
// pages per chapter). Both live in the web library above the reader, which registers its
// makers at start-up; without them an EPUB open is refused as not available.

#include <QHash>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class BookViewController;
class QlBookNote;
class QWidget;

// One chapter on screen.
class ReaderEpubPage
{
public:
    virtual ~ReaderEpubPage() = default;
    virtual QWidget *widget() = 0;
    // type 1: the cover shown as a picture page; 0: a text chapter.
    virtual void loadChapter(const QString &path, int type) = 0;
    // The notes of the chapter the page shows as highlights (the store's records).
    virtual void setNotes(const QList<QlBookNote *> &notes) { Q_UNUSED(notes) }
    virtual bool inLoading() const = 0;
    // The screen the chapter shows, as drawn (a null picture when it cannot be read).
    virtual QImage picture();
    virtual unsigned pageCount() const = 0;
    virtual double marginPro() const = 0;
    virtual void setFontSize(double size) = 0;
    virtual void setFontName(const QString &name) = 0;
    // The page's colour and its words' colour ("#RRGGBB"), the theme's; a chapter on screen is
    // shown again in them at its place.
    virtual void setPageColours(const QString &background, const QString &text)
    {
        Q_UNUSED(background)
        Q_UNUSED(text)
    }
    virtual void setPercent(double p) = 0;
    virtual void setPageOff(int page) = 0;
    // The screens the loaded chapter takes side by side (0 while it loads).
    virtual unsigned screenCount() const { return pageCount(); }
    // The horizontal scroll offset and content width of the laid-out chapter.
    virtual double contentOffsetX() const = 0;
    virtual double contentWidth() const = 0;
    virtual void scrollToX(double x) = 0;
    // Goes to the note on the chapter (once it has loaded) and, unless `noselect`, makes it the
    // current note, with its menu when `hasMenu`.
    virtual void setAnchorNote(const QString &noteid, bool noselect = false, bool hasMenu = false) = 0;
    // Scrolls to the element with that fragment id (once loaded).
    virtual void setAnchor(const QString &fragment) = 0;
    virtual void setSearchText(const QString &text) = 0;
    // Goes to the hit of that rank among the chapter's hits of the text, and marks it.
    virtual void showSearchHit(const QString &text, int rank)
    {
        Q_UNUSED(text)
        Q_UNUSED(rank)
    }
    // Asks the page for the places of its notes and footnotes; they reach the margin column as
    // "UpdateNoteline" from the reader.
    virtual void updateNoteline(bool inScroll) = 0;
    // The same with the reader's parameters ("inScroll", "NotesDirty" ...), which reach the
    // column with the places.
    virtual void refreshNoteline(const QVariantMap &params)
    {
        updateNoteline(params.value(QStringLiteral("inScroll")).toBool());
    }
    // The chapter's pen excerpting while a pen stroke lasts; chapters without it ignore these.
    virtual void enablePanHighlight() {}
    virtual void disablePanHighlight() {}
    // The chapter's own scrolling (its screens side by side, or its text top to bottom): held
    // while a pen stroke lasts, so that the page stays under the stroke.
    virtual void setScrollEnabled(bool on) { Q_UNUSED(on) }
    // Researches the chapter's selection: a new look-up, or (update) the open one's text.
    virtual void research(bool update) { Q_UNUSED(update) }
    // Stores the page's edits still waiting to reach the store, before the page goes.
    virtual void flushEdits() {}
    // The place the screen shown starts at, as a bookmark keeps it: "<text node>|<offset>|
    // <percent of the chapter>" (empty while the chapter has no text there or is loading).
    virtual QString bookmarkString() const { return {}; }
    // Whether a place of the chapter in that form (a point note's position) lies on the screen
    // shown.
    virtual bool placeOnScreen(const QString &pos) const { return !pos.isEmpty() && pos == bookmarkString(); }
    // Whether the chapter shows side by side screens (its places then read by their words);
    // the reader's own layout (paged or scrolled) is the PDF pages' and does not decide it.
    virtual bool paged() const { return true; }
    // The words the screen shown is read by, in that form: the place it was put at while it
    // has not moved since, else its first character (empty while loading or without text).
    virtual QString readingMark() const { return bookmarkString(); }
    // Shows the screen holding a place in that form, at once or once the chapter has loaded;
    // where the chapter has no such place, the screen at `percent` of it.
    virtual void setReadingMark(const QString &mark, double percent)
    {
        Q_UNUSED(mark)
        setPercent(percent);
    }
    // The text selected on the page, its lines joined as a reader reads them (empty: none).
    virtual QString selectedText() const { return {}; }
    // An excerpt of the page's selection, made as the highlight command makes one; null when
    // nothing is selected or the page takes no notes.
    virtual QlBookNote *highlightFromSelection() { return nullptr; }
    // Where the reading is in the chapter (0 to 1), and where the element with that fragment
    // id lies in it (negative when the chapter has none, 0 while it loads).
    virtual double percent() const { return 0; }
    virtual double percentOfAnchor(const QString &fragment) const
    {
        Q_UNUSED(fragment)
        return 0;
    }
    // Marks the note as the chapter's current one without opening its menu.
    virtual void setCurrentNoteNoMenu(const QString &noteid) { Q_UNUSED(noteid) }
    // The chapter's current note while its highlight shows on the page, else null.
    virtual QlBookNote *visibleFocusNote() { return nullptr; }
    // Milliseconds since the page's last highlight edit; -1 when it tells none. While an edit
    // is fresh the page's own list is ahead of the store's, so the notes are not sent over it.
    virtual qint64 msSinceHighlightEdit() const { return -1; }
    // A note command of the window's keys and menus ("EditDeleteNote", "EditColorNoteIndex12"
    // ...) on the chapter's focused note; false when the page takes no commands.
    virtual bool doCommand(const QString &command)
    {
        Q_UNUSED(command)
        return false;
    }
    // Opens the picture viewer on a picture of the book (false when it cannot).
    virtual bool viewPicture(const QString &path, bool showGrid)
    {
        Q_UNUSED(path)
        Q_UNUSED(showGrid)
        return false;
    }
    int index = -1;   // chapter
    int pageNo = 0;   // chapter + 1
};

// The book as a whole.
class ReaderEpubBook
{
public:
    struct Range
    {
        quint32 location = 0;
        quint32 length = 0;
        bool operator==(const Range &) const = default;
    };
    virtual ~ReaderEpubBook() = default;
    virtual int pageCount() const = 0;
    virtual QString pageUrl(int index) const = 0;
    virtual QString coverUrl() const = 0;
    virtual int findUrlIndex(const QString &path) const = 0;
    // The chapter of a stored page number (1-based, as notes and search results keep it).
    virtual int chapterOfPageNo(int pageNo) const { return pageNo - 1; }
    // The table of contents, flat: "title", "link", "level", "childCount".
    virtual QVariantList flatToc() const = 0;
    // The same as a tree: "title", "link" and "childrenContents" where an entry has children.
    virtual QVariantList tocTree() const { return {}; }
    // The widget of the reader's window the pagination lays its chapters out in, unseen.
    virtual void setHostView(QWidget *host) { Q_UNUSED(host) }
    // The address a book made by this application was made from; empty for other books.
    virtual QString sourceUrl() const = 0;
    virtual void refreshPages(const QSizeF &size, int fontSize, const QString &fontName,
                              double marginPro, double delaySeconds) = 0;
    virtual void stopRefresh() = 0;
    virtual QList<Range> pageRanges() const = 0;
    virtual bool pageRangeOK() const = 0;
};

struct ReaderEpubMakers
{
    // The model of the unpacked book in `folder` (nullptr: the folder is not a book the engine
    // reads).
    std::function<std::unique_ptr<ReaderEpubBook>(const QString &folder, const QString &md5,
                                                  const QString &md5real)>
        openBook;
    // A chapter page view inside `parent` whose loads and page counts reach `reader`.
    std::function<std::unique_ptr<ReaderEpubPage>(BookViewController *reader, QWidget *parent)>
        makePage;

    static ReaderEpubMakers &installed();
};

// The reader's EPUB rules that need no view.
namespace EpubReading {

constexpr int kDefaultFontSize = 116;
inline const char *const kDefaultFontName = "Helvetica Neue";
// How long after a book opens its pages are counted: the first page loads alone, not beside a
// chapter laid out unseen in the same renderer.
constexpr double kOpenCountDelaySeconds = 3.0;
// How long after a count for another size of the pages' view starts its chapters are laid
// out unseen (a size counted before is read from the store at once).
constexpr double kResizeCountDelaySeconds = 1.0;

// Sizes below 101 are 100: 100 is the smallest size.
int clampFontSize(int size);
// The font size a stored `fontScale` opens at (its whole part, clamped); 0 when none is stored.
int fontSizeFromScale(double scale);
// Chapter `index` now takes `count` screens: its range gets that length and every later range
// moves by the difference, which is answered (0 when nothing changed).
int resizeRange(QList<ReaderEpubBook::Range> &ranges, int index, quint32 count);
// One screen forward: 0 nothing moved, 1 one screen further in the chapter (`nextX` receives
// the offset), 2 on to the next chapter.
int scrollToNext(double offsetX, double contentWidth, double viewWidth, int chapter,
                 int chapterCount, double *nextX);
// The ranges the slider runs over while the pagination is still counting: the chapters counted
// so far as counted, then each chapter not yet counted with the screens it showed when it
// was loaded (`loaded`: chapter + 1 -> screens), else one.
QList<ReaderEpubBook::Range> provisionalRanges(const QList<ReaderEpubBook::Range> &counted,
                                               int chapterCount, const QHash<int, int> &loaded);
// A slider value (1-based screen of the book) as a chapter and a screen in it: the first chapter
// whose range holds it; a value past the end is the last screen of the last chapter with any.
struct BookPlace
{
    int chapter = 0;
    int screen = 0;
    bool operator==(const BookPlace &) const = default;
};
BookPlace placeOfValue(const QList<ReaderEpubBook::Range> &ranges, int value);
// The slider value of a screen of a chapter (the screen kept inside the chapter's range); 0
// for a chapter outside the ranges.
int valueOfPlace(const QList<ReaderEpubBook::Range> &ranges, int chapter, int screen);
// How far into its chapter a place lies, 0 to 1, as the slider's label tells it while it is
// dragged. Side by side a screen is taken a fifth of the way in: where letting the slider go
// lands, since the percent's rounding down then cannot slip back a screen.
double placeFraction(const QList<ReaderEpubBook::Range> &ranges, BookPlace place, bool sideBySide);
// The whole percent a fraction of a chapter shows, in the slider's label ("(3:36)") and in a
// bookmark ("pos 36%"): truncated, but not below a whole percent the fraction only misses by
// the error of its writing (0.58 × 100 is 57.99…; a place stored with six decimals).
int percentOfFraction(double fraction);
// Whether a place "<text node>|<offset>|…" lies at or after `start` and before `end` (the
// places where the screen shown and the next one start; an empty end: the chapter's last
// screen). Text nodes count in document order ("t" and their ordinal); a place that does not
// read so lies on the screen only when it is `start` itself.
bool placeWithin(const QString &pos, const QString &start, const QString &end);
// The contents entry of the place read: each entry's chapter (-1 for a link to no chapter) and
// how far into it its anchor lies (a fraction; below 0 for none, the chapter's start). The
// entry before the first that starts past the place (a later chapter, or further down this
// one than `percent`); the last entry when none does; -1 when the first already does.
struct TocPlace
{
    int chapter = -1;
    double anchor = -1;
};
int tocFocusRow(const QList<TocPlace> &entries, int chapter, double percent);
// The screen shown at a scroll offset: the one holding the middle of the view.
int screenAt(double offsetX, double viewWidth);
// One page turn from a screen of a chapter of `screens` screens: the place it lands on, with
// `toEnd` set when it lands on the previous chapter, whose last screen is not known yet.
// Nothing moves at either end of the book (answers false).
bool turnPage(int chapter, int screen, int screens, int chapterCount, int direction,
              BookPlace *to, bool *toEnd);
// The chapter (of `chapterFiles`, in order) whose markup names the picture `image`: an
// occurrence directly after a quote or "/"; the empty string when none does. Only files
// inside `bookFolder` are read.
QString chapterOfImage(const QStringList &chapterFiles, const QString &image,
                       const QString &bookFolder);
// The first words of the screen read, kept for the next opening of the book beside its
// reading record ("page", "screen", "percent" of the record, and the page's mark). A screen
// number and a share of the chapter name other words once the book is laid out for another
// size or text size; the mark names the same words in every layout.
inline constexpr const char *kReadingMarksKey = "EpubReadingMarks";
inline constexpr int kMaxReadingMarks = 200;
// The mark a page answered for the screen at `fraction` of its chapter, when it is that
// screen's: a mark taken before the page told its new place carries the share of the screen
// before (a mark without a share, a place the screen was put at, is taken as it is).
QString markOfScreen(const QString &mark, double fraction);
// `marks` with the book's entry for a place of its reading record; an empty mark drops the
// entry, and an entry already holding `mark` at that place is left as it is, its stamp too.
// The oldest entries go past `kMaxReadingMarks`; `stamp` orders them.
QVariantMap withReadingMark(const QVariant &marks, const QString &md5, const QVariant &page,
                            const QVariant &screen, const QVariant &percent, const QString &mark,
                            qint64 stamp);
// The book's mark, while its reading record still holds the place the mark was taken at: a
// place given since (a link, a search hit, another device) leaves it aside.
QString readingMarkOf(const QVariant &marks, const QString &md5, const QVariant &page,
                      const QVariant &screen, const QVariant &percent);

} // namespace EpubReading
