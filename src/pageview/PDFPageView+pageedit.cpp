// SPDX-License-Identifier: AGPL-3.0-or-later
// Blank pages and page edits: the blank-page marker, the page-edit controls of page-editing
// mode and what they insert, the dashed lines of inserted blank space and its drag handles.
// The reader owns the page map and performs every change; the page view only asks.
#include "PDFPageView.h"

#include "PDFPageScrollView.h"
#include "PageEditHosts.h"
#include "PageEditLog_p.h"
#include "PdfPagesViewController.h"

#include <engine/fitz/ImagesToPdf.h>
#include <engine/fitz/PdfApi.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/AppFolders.h>
#include <platform/ui/Button.h>
#include <platform/ui/NavigationController.h>
#include <widgets/QlWidgetHost.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <platform/ui/FilePanelFolder.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

#include <functional>
#include <string>

namespace {

// setBlankLineList adds and removes its layer under this name, and the edit overlay repaints it by
// the same name, so all of them must keep using this one constant.
const QString kBlankLineLayer = QStringLiteral("BlankLine");
// Chosen image files decode within this many megabytes.
constexpr int kImageLimitMb = 256;

// The colour comes in by value, so the caller's colour keeps its own alpha.
QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

// Mixes channel by channel, with t as the share of a: 1 gives a, 0 gives b and 0.5 the midpoint.
// The result is opaque whatever alpha the inputs have.
QColor blend(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() * t + b.redF() * (1 - t)),
                            float(a.greenF() * t + b.greenF() * (1 - t)),
                            float(a.blueF() * t + b.blueF() * (1 - t)), 1);
}

// The page count of a PDF file, or 0 when it does not open.
int pdfPageCount(const QString &path)
{
    const long api = PDF_CreateAPI();
    if (!api)
        return 0;
    PDFViewNotifyCallback callbacks{};
    // The wide string is a named local because c_str() points into it and must stay valid during
    // the call.
    const std::u16string wide = path.toStdU16String();
    const long view =
        PDF_CreateView(api, reinterpret_cast<const uint16_t *>(wide.c_str()), &callbacks, 1, 0, 800, 600);
    int count = 0;
    // A view that opened but is not valid, or whose count call returns non-zero, reports 0 pages,
    // so callers need no separate error path.
    if (view && (!PDF_IsValid(view) || PDF_GetPageCount(view, &count) != 0))
        count = 0;
    // The view's reference is given back before the API it was created from is destroyed.
    if (view)
        PDF_UnlockRefView(view);
    PDF_DestroyAPI(api);
    return count;
}

// The page's position in the reader, read anew for every call to it.
long long currentIndexOf(const PDFPageView *page)
{
    const PDFPageScrollView *scroll = page->superScrollView();
    return scroll ? qint64(scroll->index()) : page->index();
}

// The wash over the page and its frame, painted by the overlay itself: a style sheet for the
// frame would take the place of the palette's background, and the page would show through
// unwashed under the controls. What the page draws above its views (the lines of blank
// space) is painted again over the wash.
class EditOverlay final : public QWidget
{
public:
    EditOverlay(QColor wash, QColor frame, double frameWidth,
                std::function<void(QPainter &)> above, QWidget *parent)
        : QWidget(parent), m_wash(wash), m_frame(frame), m_frameWidth(frameWidth),
          m_above(std::move(above))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_wash);
        const double w = m_frameWidth;
        p.setPen(QPen(m_frame, w));
        p.setBrush(Qt::NoBrush);
        // A pen stroke straddles its path, so the rectangle moves in by half the pen width to keep
        // the whole frame inside the widget: at zoom 1.5 the pen is 3 wide and the inset 1.5.
        p.drawRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2));
        if (m_above)
            m_above(p);
    }

private:
    QColor m_wash, m_frame;
    double m_frameWidth;
    std::function<void(QPainter &)> m_above;
};

} // namespace

// Builds the marker and the overlay from scratch. Their geometry and the enabled states of the
// buttons are worked out from the zoom, the page position and the reader's state at the moment of
// the call.
void PDFPageView::buildPageEditControls()
{
    // Both old widgets go before the early returns, so a page without an edit reader, or one that
    // has left editing mode, ends up without stale controls.
    delete m_blankMarker;
    delete m_editOverlay;
    PageEditReader *edit = editReader();
    if (!edit)
        return;
    QlWidgetHost *host = QlWidgetHost::shared();
    const double z = zoomFactor();
    const double W = m_size.width() * z, H = m_size.height() * z;
    const int p = int(m_pageNo);
    const bool blank = edit->isPageNoBlank(p);
    if (blank) {
        auto *marker = new QWidget(this);
        marker->setObjectName(QStringLiteral("BlankPageMarker"));
        marker->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The strip covers the rightmost 12 page units: for a page 600 wide at zoom 2, W is 1200
        // and the strip runs from 1176 to 1200. It is built before the editing-mode check, so a
        // blank page is marked outside editing mode too.
        marker->setGeometry(QRectF(W - 12 * z, 0, 12 * z, H).toRect());
        marker->setAutoFillBackground(true);
        QPalette pal = marker->palette();
        pal.setColor(QPalette::Window, withAlpha(host->defaultTintColor(), 0.3));
        marker->setPalette(pal);
        marker->show();
        m_blankMarker = marker;
    }
    if (!edit->pdfEditMode())
        return;

    const long long i = currentIndexOf(this);
    // A neighbour counts as ordinary only when its number is positive, it is not blank and the
    // page map holds it at fewer than two indices. The 0 that stands for a missing neighbour
    // therefore fails here as well.
    auto ordinary = [edit](int pageNo) {
        return pageNo > 0 && !edit->isPageNoBlank(pageNo) && edit->indicesFromPageNo(pageNo).size() < 2;
    };
    // A blank page, or one that the page map holds at two or more indices, gets the overlay with
    // its four buttons and the hint hidden.
    const bool locked = blank || edit->indicesFromPageNo(p).size() >= 2;
    const long long count = edit->imageCount();
    const int previous = i > 0 ? m_reader->pageNoFromIndex(i - 1) : 0;
    const int next = i + 1 < count ? m_reader->pageNoFromIndex(i + 1) : 0;

    // The overlay scales with the page: it is laid out in page-view units times the zoom.
    auto *overlay = new EditOverlay(
        withAlpha(host->defaultBookPageColor(), 0.88), host->defaultTextColor(), 2 * z,
        [this](QPainter &p) {
            // The layer paths are in page-view units while the overlay is sized in zoomed ones, so
            // the painter is scaled first. Using the page view here is sound because the overlay
            // is its child and is destroyed with it.
            p.scale(zoomFactor(), zoomFactor());
            paintShapeLayers(p, kBlankLineLayer);
        },
        this);
    overlay->setObjectName(QStringLiteral("PageEditOverlay"));
    overlay->setAccessibleName(tr("Page editing"));
    overlay->setGeometry(0, 0, int(W), int(H));
    auto *band = new QWidget(overlay);
    band->setGeometry(QRectF(0, (H - 50 * z) / 2, W, 50 * z).toRect());
    band->setAutoFillBackground(true);
    QPalette bandPal = band->palette();
    bandPal.setColor(QPalette::Window, withAlpha(host->defaultBookPageColor(), 0.5));
    band->setPalette(bandPal);

    // Top of the middle band that holds the buttons: with H 800 at zoom 1 it is 375, so the band
    // runs to 425.
    const double y0 = (H - 50 * z) / 2;
    struct Control
    {
        QString title;
        void (PDFPageView::*action)();
        bool enabled;
        int tag;
    };
    // The first page can be neither removed nor moved up, and the last cannot be moved down. A
    // move also needs an ordinary neighbour on that side: for an unlocked page at index 3 with a
    // blank page at index 2, Up is disabled, while Down depends on the page at index 4.
    const Control controls[] = {
        {tr("Add Page"), &PDFPageView::addBlankPage, !locked, 0},
        {tr("Remove Page"), &PDFPageView::removePage, i > 0 && !locked, kRemovePageTag},
        {tr("Up"), &PDFPageView::upPage, i > 0 && !locked && ordinary(previous), 0},
        {tr("Down"), &PDFPageView::downPage, ordinary(next) && !locked && i + 1 < count, 0},
    };
    for (int k = 0; k < 4; ++k) {
        const Control &c = controls[k];
        auto *b = new Button(overlay);
        b->setTitle(c.title);
        b->setAccessibleName(c.title);
        b->setTitleColor(host->defaultTintColor(), Button::State::Normal);
        b->setTitleColor(host->defaultDisableColor(), Button::State::Disabled);
        b->setTitleColor(blend(host->defaultTintColor(), host->defaultHighlightBlendColor(), 0.5),
                         Button::State::Highlighted);
        // Each button takes a quarter of the width: with W 600 they start at 0, 150, 300 and 450.
        b->setGeometry(QRectF(k * W / 4, y0, W / 4, 50 * z).toRect());
        b->setEnabled(c.enabled);
        b->setHidden(locked);
        // Only a non-zero tag is stored, so 0 means none and the property marks the Remove button
        // alone.
        if (c.tag)
            b->setProperty("tag", c.tag);
        connect(b, &QAbstractButton::clicked, this, c.action);
    }
    auto *label = new QLabel(tr("Double click on the blank area to exit editing"), overlay);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(qMax(1, int(14 * z)));
    label->setFont(font);
    QPalette labelPal = label->palette();
    labelPal.setColor(QPalette::WindowText, withAlpha(host->defaultTextColor(), 0.8));
    label->setPalette(labelPal);
    // The hint sits a quarter of the page height below the top of the band: with H 800 at zoom 1,
    // at 375 + 200 = 575.
    label->setGeometry(QRectF(0, y0 + H / 4, W, 50 * z).toRect());
    label->setHidden(locked);
    overlay->show();
    m_editOverlay = overlay;
}

// The index is looked up at the moment of the click, since edits may have moved this page after
// the controls were built. Up and Down work the same way.
void PDFPageView::removePage()
{
    if (PageEditReader *edit = editReader())
        edit->removePage(currentIndexOf(this));
}

void PDFPageView::upPage()
{
    if (PageEditReader *edit = editReader())
        edit->upPage(currentIndexOf(this));
}

void PDFPageView::downPage()
{
    if (PageEditReader *edit = editReader())
        edit->downPage(currentIndexOf(this));
}

// Asks modally what to insert and passes the answer on: the blank choice goes to insertItems as an
// empty list, files go through insertChosenFiles. Leaving either dialog without a choice inserts
// nothing.
void PDFPageView::addBlankPage()
{
    QMessageBox alert(window());
    alert.setWindowTitle(tr("Select page type"));
    alert.setText(tr("Select page type"));
    QPushButton *cancel = alert.addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton *blank = alert.addButton(tr("Add Blank Page"), QMessageBox::AcceptRole);
    QPushButton *files = alert.addButton(tr("Add From Files"), QMessageBox::ActionRole);
    alert.setDefaultButton(blank);
    alert.exec();
    // The clicked button is null when the box ends without one of its buttons, which counts as
    // cancelling.
    if (alert.clickedButton() == cancel || !alert.clickedButton())
        return;
    if (alert.clickedButton() == blank) {
        insertItems({});
        return;
    }
    if (alert.clickedButton() != files)
        return;
    const QStringList paths = QFileDialog::getOpenFileNames(
        window(), tr("Add From Files"), FilePanelFolder::start(),
        tr("PDF files and images (*.pdf *.png *.jpg *.jpeg *.tif)"));
    FilePanelFolder::remember(paths);
    if (!paths.isEmpty())
        insertChosenFiles(paths);
}

// Goes through the files in the order given. A PDF is inserted whole at once when it comes with
// other files of any kind, and opens the page picker when it is the single choice. Images are
// gathered and inserted together after the loop, so they become pages of one document.
void PDFPageView::insertChosenFiles(const QStringList &paths)
{
    QVariantList images;
    for (const QString &path : paths) {
        // The suffix is lowered first, so "A.PDF" counts as a PDF; a file with another suffix is
        // tried as an image.
        if (QFileInfo(path).suffix().toLower() != u"pdf") {
            QImageReader reader(path);
            // In Qt this limit is static: set through one reader, it holds for the whole process.
            // A picture of 8192 by 8192 pixels at 4 bytes each needs exactly 256 MB; a larger one
            // of that depth fails to load and is skipped below.
            reader.setAllocationLimit(kImageLimitMb);
            reader.setAutoTransform(true); // the orientation is normalised
            const QImage image = reader.read();
            if (image.isNull()) {
                qCInfo(lcPageEdit) << "skipped a file that is not a readable image:"
                                   << QFileInfo(path).fileName();
                continue;
            }
            images.append(image);
        } else if (paths.size() > 1) {
            insertItems({path});
        } else {
            showPagePicker(path);
        }
    }
    if (!images.isEmpty())
        insertItems(images);
}

// Page k + 1 of the document is requested at index after + k, which keeps the pages in document
// order. With after 4, count 3 and refreshLast set, pages 1, 2 and 3 go to 4, 5 and 6, and only
// the third call asks for a refresh. A count of 0 requests nothing.
void PDFPageView::insertPdfPages(long long after, const QString &md5, int count, bool refreshLast)
{
    PageEditReader *edit = editReader();
    for (int k = 0; k < count && edit; ++k)
        edit->addPDFPagePageNoMd5LinkPageNoRefresh(after + k, 0, md5, k + 1,
                                                   refreshLast && k + 1 == count);
}

// Takes a mixed list; an empty one means a blank page. Strings and URLs are files, imported and
// inserted as they are met. Maps and images are only collected in the loop and inserted after it,
// maps first. Items of other types are ignored.
void PDFPageView::insertItems(const QVariantList &items)
{
    PageEditReader *edit = editReader();
    if (!edit)
        return;
    if (items.isEmpty()) {
        edit->addBlankPagePageNo(currentIndexOf(this), 0);
        return;
    }
    QList<QImage> images;
    QVariantList pages;
    for (const QVariant &item : items) {
        if (item.typeId() == QMetaType::QImage) {
            images.append(item.value<QImage>());
        } else if (item.typeId() == QMetaType::QVariantMap) {
            pages.append(item);
        } else if (item.typeId() == QMetaType::QString || item.typeId() == QMetaType::QUrl) {
            const QString path =
                item.typeId() == QMetaType::QUrl ? item.toUrl().toLocalFile() : item.toString();
            // The count is taken from the chosen file itself. When it is 0 the file is still
            // imported, but insertPdfPages then adds no page.
            const int count = pdfPageCount(path);
            const QString md5 = PageEditHosts::importFile(path, window(), 0);
            // An empty md5 ends the whole call: pages requested for earlier files stay, while the
            // maps and images collected so far are dropped.
            if (md5.isEmpty()) {
                qCInfo(lcPageEdit) << "the import of" << QFileInfo(path).fileName()
                                   << "failed: nothing further is inserted";
                return;
            }
            insertPdfPages(currentIndexOf(this), md5, count, true);
        }
    }
    // Each map names a document by md5 and a page in it by pageNo. The last one alone asks for the
    // refresh, so it is requested once for the whole list.
    for (int p = 0; p < pages.size(); ++p) {
        const QVariantMap d = pages.at(p).toMap();
        edit->addPDFPagePageNoMd5LinkPageNoRefresh(
            currentIndexOf(this) + p, 0, d.value(QStringLiteral("md5")).toString(),
            d.value(QStringLiteral("pageNo")).toInt(), p + 1 == pages.size());
    }
    if (images.isEmpty())
        return;
    const QString pdf = writeImagesPdf(images, AppFolders::processTemporaryFolder());
    if (pdf.isEmpty())
        return;
    const QString md5 = PageEditHosts::importFile(pdf, window(), 1);
    if (md5.isEmpty())
        return;
    // One page per image is expected in the written PDF, so the number of images serves as its
    // page count.
    insertPdfPages(currentIndexOf(this), md5, int(images.size()), true);
}

// Returns the path of the written file, or an empty string when the list or folder is empty, an
// image is null or the writing fails. The name is a digest of the images' own digests in order, so
// the same pictures in the same order give the same path.
QString PDFPageView::writeImagesPdf(const QList<QImage> &images, const QString &folder)
{
    if (images.isEmpty() || folder.isEmpty())
        return {};
    QString digests;
    QList<QImage> opaque;
    std::vector<PDFImagePixels> pixels;
    opaque.reserve(images.size());
    for (const QImage &image : images) {
        if (image.isNull())
            return {};
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The digest only names the file: the PNG encoding is stored, not compressed (quality
        // 100), which gives the same bytes for the same picture at a fraction of the work.
        image.save(&buffer, "PNG", 100);
        digests += QlDocIdentity::dataMD5(bytes);
        // Transparent parts lie on white, as on a page.
        QImage rgb(image.size(), QImage::Format_RGB888);
        rgb.fill(Qt::white);
        {
            // The inner block ends the painter before the picture is shared with the list; an
            // image should not be copied while it is being painted on.
            QPainter painter(&rgb);
            painter.drawImage(0, 0, image);
        }
        opaque.append(rgb);
    }
    // The entries point straight into the pixel buffers, so opaque must stay alive and unchanged
    // until PDF_ImagesToPdf returns. The row length is passed because QImage pads rows to 4 bytes:
    // 5 RGB pixels are 15 bytes, but their row takes 16.
    for (const QImage &rgb : std::as_const(opaque))
        pixels.push_back({rgb.constBits(), rgb.width(), rgb.height(), int(rgb.bytesPerLine())});
    const QString path = QDir(folder).filePath(QlDocIdentity::dataMD5(digests.toUtf8())
                                               + QStringLiteral(".pdf"));
    if (PDF_ImagesToPdf(pixels.data(), int(pixels.size()), QFile::encodeName(path).constData()) != 0) {
        qCWarning(lcPageEdit) << "the PDF of the inserted images could not be written";
        return {};
    }
    return path;
}

void PDFPageView::insertPickedPages(const QString &path, const QList<int> &pages)
{
    PageEditReader *edit = editReader();
    if (!edit || pages.isEmpty())
        return;
    // As the whole-file path does, a failed import inserts nothing: no page-map entry may
    // name an empty document identity.
    const QString md5 = PageEditHosts::importFile(path, window(), 0);
    if (md5.isEmpty()) {
        qCInfo(lcPageEdit) << "the import of" << QFileInfo(path).fileName()
                           << "failed: no picked page is inserted";
        return;
    }
    const long long i = currentIndexOf(this);
    // The picked numbers keep the order of the list: with i 4 and pages {2, 5}, page 2 is
    // requested at index 4 and page 5 at index 5, the latter with the refresh.
    for (int k = 0; k < pages.size(); ++k)
        edit->addPDFPagePageNoMd5LinkPageNoRefresh(i + k, 0, md5, pages.at(k), k + 1 == pages.size());
}

void PDFPageView::showPagePicker(const QString &path)
{
    const auto &rootOf = PageEditHosts::shared().rootViewController;
    // The host callback may be unset as well as return null; both cases end below without a
    // picker.
    ViewController *root = rootOf ? rootOf(this) : nullptr;
    if (!root) {
        qCInfo(lcPageEdit) << "no root controller to present the page picker: nothing opens";
        return;
    }
    auto *picker = new PdfPagesViewController;
    picker->setUrl(path);
    picker->setTitle(tr("Pages"));
    picker->setPreferredContentSize(QSize(800, 600));
    auto *navigation = new NavigationController(picker, root);
    auto *close = new QAction(tr("Close"), picker);
    // The navigation controller is deleted only from the callback of its dismissal, and through
    // the event loop, because it may still be in use while that callback runs.
    QObject::connect(close, &QAction::triggered, navigation, [navigation] {
        navigation->dismissViewController(true, [navigation] { navigation->deleteLater(); });
    });
    picker->navigationItem().leftBarItems = {close};
    // The page view can be destroyed while the picker is open. The chosen pages are then not
    // inserted, but the picker is still dismissed.
    QPointer<PDFPageView> self(this);
    picker->setFinalizationBlock([self, navigation, path](PdfPagesViewController *, const QList<int> &pages) {
        if (self)
            self->insertPickedPages(path, pages);
        navigation->dismissViewController(true, [navigation] { navigation->deleteLater(); });
    });
    root->presentViewController(navigation, true);
}

// Replaces the whole set of lines. The old layer is removed by name before the empty check, so an
// empty list clears the lines and leaves no layer behind.
void PDFPageView::setBlankLineList(const QVariantList &list)
{
    m_blankLineList = list;
    m_shapeLayers.removeIf([](const PageShapeLayer &l) { return l.name == kBlankLineLayer; });
    update();
    if (list.isEmpty())
        return;
    const QRectF b = bounds();
    const double X = b.x() + b.width();
    QPainterPath path;
    for (const QVariant &v : list) {
        const double y = v.toDouble();
        // The line is dashed 5 on, 5 off.
        for (double x = 0; x < b.width(); x += 10) {
            path.moveTo(x, y);
            // The last dash is cut at the edge: on a width of 603 it runs from 600 to 603.
            path.lineTo(qMin(x + 5, b.width()), y);
        }
        // A small filled arrowhead at the right edge, pointing left.
        QPainterPath head;
        // The outline starts at the middle of the arrowhead's upper edge, so closing it runs along
        // that edge. With X 600 the points are (596.5, y - 2), (601, y - 4), (601, y + 4) and the
        // tip (592, y).
        head.moveTo((X + 1 + X - 8) / 2, y - 2);
        head.lineTo(X + 1, y - 4);
        head.lineTo(X + 1, y + 4);
        head.lineTo(X - 8, y);
        head.closeSubpath();
        path.addPath(head);
    }
    PageShapeLayer layer;
    layer.name = kBlankLineLayer;
    layer.path = path;
    layer.strokeColor = withAlpha(QlWidgetHost::shared()->defaultTintColor(), 0.5);
    // Dashes enclose no area, so the fill shows in the arrowheads alone.
    layer.fillColor = layer.strokeColor;
    layer.lineWidth = 1;
    addShapeLayer(layer);
}

// The handles are 30 high, or half the page when it both begins and ends blank space.
QRectF PDFPageView::blankDragRectTop() const
{
    PageEditReader *edit = editReader();
    const int p = int(m_pageNo);
    if (!edit || !(edit->isPageNoWhiteBlank(p) || edit->isPageNoTopBlank(p)))
        return {};
    const QRectF b = bounds();
    // Halving stops the two handles from overlapping on a low page: at height 50 each is 25, at
    // height 800 each is 30.
    const double c = edit->isPageNoTopBlank(p) && edit->isPageNoBottomBlank(p)
        ? qMin(30.0, b.height() / 2)
        : 30.0;
    // The handle spans from 70 to 40 units before the right edge. The null rectangle returned
    // above means that there is no handle.
    return QRectF(b.x() + b.width() - 70, 0, 30, c);
}

QRectF PDFPageView::blankDragRectBottom() const
{
    const QRectF top = blankDragRectTop();
    PageEditReader *edit = editReader();
    const int p = int(m_pageNo);
    if (!edit || !(edit->isPageNoWhiteBlank(p) || edit->isPageNoBottomBlank(p)))
        return {};
    const QRectF b = bounds();
    // The bottom handle has the top one's height; without a top edge, the full 30.
    const double c = top.isNull() ? 30.0 : top.height();
    // Measured up from the bottom edge: with bounds from 0 to 800 and c 30, the handle starts at
    // 770.
    return QRectF(b.x() + b.width() - 70, b.y() + b.height() - c, 30, c);
}
