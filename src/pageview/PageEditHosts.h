// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the page-editing tools (page edits, text boxes, image views, drops, page sketches, the
// crop screen) need of the panes above them. The document reader implements PageEditReader
// beside PageViewReader; the page view finds it by a cast of its own reader. Every operation
// has a refusing default, so a reader that does not offer one yet answers "not available"
// (nothing inserted, nothing created) instead of pretending it worked.

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <functional>

class AttributedString;
class QlBookNote;
class QObject;
class QWidget;
class ViewController;

class PageEditReader
{
public:
    virtual ~PageEditReader() = default;

    // ---- Page map: insertions go after the index; the reader saves and moves there. ----
    // Each answers false when the reader does not offer it (logged once per call).
    virtual bool addBlankPagePageNo(long long index, int pageNo);
    virtual bool addPDFPagePageNoMd5LinkPageNoRefresh(long long index, int pageNo,
                                                      const QString &md5, int linkPageNo,
                                                      bool refresh);
    virtual bool removePage(long long index);
    virtual bool upPage(long long index);
    virtual bool downPage(long long index);
    virtual bool isPageNoBlank(int) const { return false; }
    virtual bool isPageNoTopBlank(int) const { return false; }
    virtual bool isPageNoBottomBlank(int) const { return false; }
    virtual bool isPageNoWhiteBlank(int) const { return false; }
    // Without a page map index i shows page i + 1.
    virtual QList<long long> indicesFromPageNo(int pageNo) const { return {pageNo - 1}; }
    virtual long long imageCount() const { return 0; }
    // The window's document pane is in page-editing mode: page views carry the edit controls.
    virtual bool pdfEditMode() const { return false; }

    // ---- The crop screen ----
    virtual int currPageNo() const { return 1; }
    virtual int maxOriginalPageNo() const { return 0; }
    // The identity of the document a page is borrowed from (empty when it is the reading's
    // own) and the page's number there.
    virtual QString linkBookmd5ForPageNo(int, int *linkPageNo) const
    {
        if (linkPageNo)
            *linkPageNo = 0;
        return {};
    }
    // The file holding a page and the page's number in it; empty when none.
    virtual QString documentPathForPageNoLinkPageNo(int pageNo, int *linkPageNo) const;
    // The reader's crop in unit fractions, origin top left.
    virtual QRectF pdfCropRectInView(int) const { return QRectF(0, 0, 1, 1); }

    // ---- Boxes and the excerpt editor ----
    // The text box being worked on: {"rect": page rectangle, "rtf": data}; empty when none.
    virtual QVariantMap editingTextBox() const { return {}; }
    // The view that shows the selected box on the page (with children named "resizeHandler"
    // and "deleteButton"); null when none.
    virtual QWidget *editingTextBoxView() const { return nullptr; }
    // The part of that view that is the box itself (the view may reach past it for its
    // handles); the view itself when it has no such part.
    virtual QWidget *editingTextBoxArea() const { return editingTextBoxView(); }
    // The box being edited takes this size on screen (the editor grew or shrank to its text);
    // false when the reader does not resize it, and the view is resized as it stands.
    virtual bool fitEditingTextBox(const QSizeF &) { return false; }
    // The image box being resized: {"subIndex", "noteid", "editing": true while its view is
    // shown}; empty when none.
    virtual QVariantMap editingImageBox() const { return {}; }
    // Boxes made at a rectangle of the reader's view; false when not offered or refused.
    virtual bool createTextBoxFromRectEdit(const QRectF &, bool);
    virtual bool createImageBoxFromRectImage(const QRectF &, const QImage &);
    // Stores the text of the box being edited (an empty text deletes the box).
    virtual bool setTextForTextBox(const AttributedString &);
    // The note open in the reader's excerpt editor, or null.
    virtual QlBookNote *excerptEditorNote() const { return nullptr; }
    // The reader's view, the coordinate space of the box rectangles above.
    virtual QWidget *readerView() const { return nullptr; }

    // ---- Page sketches ----
    virtual QString currRealTopicId() const { return {}; }
    virtual bool isNoteEditable() const { return false; }
    virtual double canvasZoomScale() const { return 1; }
};

// The side-notes column's image cache, shared with the page views: media hash -> image.
class PageImageCache
{
public:
    virtual ~PageImageCache() = default;
    virtual QImage image(const QString &hash) const = 0;
    virtual void setImage(const QString &hash, const QImage &image) = 0;
};

// Lookups set at start-up by the panes above. Each has a stand-in: no cache, no root
// controller (nothing is presented), the library's own import, and a cloud check that logs
// that cloud sync is not available.
struct PageEditHosts
{
    std::function<PageImageCache *(const QWidget *)> imageCache;
    // The window's root controller, which presents the page picker and the crop screen.
    std::function<ViewController *(const QWidget *)> rootViewController;
    // Imports a document file into the library: its identity, empty when the import failed.
    // Mode 0 a file the user chose, 1 a temporary PDF the page view wrote.
    std::function<QString(const QString &path, QObject *window, int mode)> importBook;
    // Cloud sync's check of a missing medium (`checkMedia:hash:`); nothing without a note id.
    std::function<void(const QString &noteid, const QString &hash)> checkMedia;

    static PageEditHosts &shared();
    static PageImageCache *cacheFor(const QWidget *w);
    static QString importFile(const QString &path, QObject *window, int mode);
    static void checkMediaHash(const QString &noteid, const QString &hash);
};
