// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The crop screen: one page of the reader's document with a crop frame over it. "Done" closes
// the screen and posts "RefreshCropBox" {"cropRect": unit rectangle, origin top left; "pageNo"}
// (then "RefreshStatusBarPos"); the reader applies the crop to every page. The document pane
// makes it through create() and presents it in a navigation controller. Main thread only.
//
// Crop rectangles are unit fractions of the page's visible box (turned for 90 and 270 degrees),
// origin top left. The page image takes the middle 40 % of the frame's width and 70 % of its
// height, so the rectangle may reach 0.75 page widths beyond either side (x = -0.75) and 3/14
// page heights above and below.

#include <platform/ui/ViewController.h>

#include <QImage>
#include <QPointer>
#include <QRectF>

class PDFDocumentCropLayoutView;
class PDFDocumentCropOverlayView;
class PageViewReader;
struct Notification;

class PDFPageCropViewController final : public ViewController
{
    Q_OBJECT
public:
    explicit PDFPageCropViewController(PageViewReader *reader, QObject *parent = nullptr);
    ~PDFPageCropViewController() override;

    PageViewReader *pdf() const { return m_reader; }
    int pdfPageNo() const { return m_pageNo; }
    void setPdfPageNo(int pageNo) { m_pageNo = pageNo; }
    QRectF cropRect() const { return m_cropRect; }
    void setCropRect(const QRectF &rect) { m_cropRect = rect; }
    PDFDocumentCropOverlayView *overlay() const { return m_overlay; }
    QWidget *imageView() const { return m_imageView; }
    QImage pageImage() const { return m_image; }

    // The page's visible box size, turned for 90 and 270 degrees; 612 x 792 for an empty box.
    QSizeF visiblePageSize() const;
    // Lays the overlay and the image out in the view, places the crop window and renders.
    void layoutPage();
    // The overlay's window back to the crop rectangle; after a release also snaps edges
    // within 0.01 of the page's edges.
    void knobUpdate();
    void knobUpdateFinished();
    void setImage(const QVariantMap &result);

protected:
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

private:
    PageViewReader *m_reader = nullptr;
    int m_pageNo = 1;
    QRectF m_cropRect{0, 0, 1, 1};
    QWidget *m_imageView = nullptr;
    PDFDocumentCropOverlayView *m_overlay = nullptr;
    QImage m_image;
    bool m_laying = false;
};

class PDFDocumentCropViewController final : public ViewController
{
    Q_OBJECT
public:
    explicit PDFDocumentCropViewController(PageViewReader *reader, QObject *parent = nullptr);

    // The document pane's maker: the screen for a reader (which must also offer the page-edit
    // side for page choice and crop), not yet presented.
    static PDFDocumentCropViewController *create(PageViewReader *reader, QObject *parent = nullptr);
    // Shows the screen for the reader in a navigation controller over the whole of `window`,
    // closed again by "Done". False (nothing shown) when the reader offers no page-edit side.
    static bool presentOver(PageViewReader *reader, QWidget *window);
    // The page the screen shows: the current page; for a blank page the document's last own
    // page; above that only a page borrowed from another document.
    static int chooseCropPage(PageViewReader *reader);

    PDFPageCropViewController *pdfPageViewController() const { return m_page; }
    PDFDocumentCropLayoutView *layoutView() const { return m_layoutView; }
    QAction *doneItem() const { return m_done; }
    // Closes the screen and reports the crop rectangle.
    void done();
    // Takes the screen down; `keep` reports the crop chosen, else the page keeps its own.
    void finish(bool keep);

protected:
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewWillDisappear(bool animated) override;

private:
    PageViewReader *m_reader = nullptr;
    PDFPageCropViewController *m_page = nullptr;
    PDFDocumentCropLayoutView *m_layoutView = nullptr;
    QAction *m_done = nullptr;
};
