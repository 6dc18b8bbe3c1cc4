// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// One page of the open PDF on screen. The page view composites its own layers in z order in one
// widget: the background page image, the sharp tiles once zoomed in, then the excerpt layers
// (the first multiplied over the page). Its bounds are the unzoomed page size W x H; the page
// scroll view resizes the widget to W x H x zoom, so painting goes through a scale and events
// are mapped back by 1 / zoom.
//
// Coordinates: page coordinates are PDF points of one page, origin lower left, before the
// page's display rotation; view coordinates have their origin top left. The class operations
// convert between them for any page; the instance ones use this page's rectangle and rotation.

#include "pageview/ExcerptDrawing.h"
#include "pageview/PDFSelTiledView.h"
#include "pageview/PageOverlayLayer.h"
#include "pageview/PageTheme.h"
#include "pageview/ShownPaint_p.h"

#include <app/HostDragDrop.h>

#include <QHash>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QSizeF>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class CCMetalView;
class CGPdfTiledView;
class CGPdfView;
class PDFPageScrollView;
class PDFRenderOperation;
class PageProgressHUD;
class PageViewReader;
class PdfObjCAPI;
class QlBookNote;
class ZoomingScrollView;
class QlModelTool;
class QlModelToolApi;
class AttributedString;

struct PDFPageTile
{
    int level = 0;
    int column = 0;
    int row = 0;
};

// The background image's size and placement for one page.
struct BackImagePlan
{
    QSizeF renderSize;     // pixels
    QRectF imageFrame;     // in page-view coordinates
    QRectF renderCrop;     // unit fractions of the page handed to the render
    double imageScale = 1; // zoom up to which the image is sharp
};

class PDFPageView : public QWidget, public PDFSelViewDelegate, public QlDropTarget
{
    Q_OBJECT
public:
    PDFPageView(long long pageNo, long long index, long pdfView, QSizeF size, QRectF mediaRect,
                PageViewReader *reader, bool hasAnno, QWidget *parent = nullptr);
    ~PDFPageView() override;

    // ---- Page coordinates (class operations) ----
    static QPointF cvtToViewSizeMediaRectAngle(QPointF p, QSizeF size, QRectF m, int angle);
    static QPointF viewToCvtSizeMediaRectAngle(QPointF p, QSizeF size, QRectF m, int angle);
    static QRectF cvtRectToViewSizeMediaRectAngle(QRectF r, QSizeF size, QRectF m, int angle);
    static QRectF viewRectToCvtSizeMediaRectAngle(QRectF r, QSizeF size, QRectF m, int angle);
    static QPointF cvtToViewPageNoSizePdf(QPointF p, int pageNo, QSizeF size, long pdf);
    static QPointF viewToCvtPageNoSizePdf(QPointF p, int pageNo, QSizeF size, long pdf);
    static QRectF cvtRectToViewPageNoSizePdf(QRectF r, int pageNo, QSizeF size, long pdf);
    static QRectF viewRectToCvtPageNoSizePdf(QRectF r, int pageNo, QSizeF size, long pdf);
    static QPointF cvtToFakeViewSizeAngle(QPointF p, QSizeF size, int angle);
    static QPointF viewToFakeCvtSizeAngle(QPointF p, QSizeF size, int angle);
    static QRectF cvtRectToFakeViewSizeAngle(QRectF r, QSizeF size, int angle);
    static QRectF viewRectToFakeCvtSizeAngle(QRectF r, QSizeF size, int angle);
    static QSizeF getPDFScreenSizePdf(long long pageNo, long pdf);
    static QSizeF getFakePDFScreenSizeOfAngle(int angle);
    static QRectF transPdfRectRotationPageNoPdf(QRectF r, int pageNo, long pdf);
    static QPointF transPdfPointRotationPageNoPdf(QPointF p, int pageNo, long pdf);
    static QRectF untransPdfRectRotationPageNoPdf(QRectF r, int pageNo, long pdf);
    static QPointF untransPdfPointRotationPageNoPdf(QPointF p, int pageNo, long pdf);
    static QRectF transPdfRectRotationFakeAngle(QRectF r, int angle);
    static QRectF untransPdfRectRotationFakeAngleFromScreen(QRectF r, int angle, bool fromScreen);
    // 0, 90, 180 or 270: 360 counts as 0, anything else as 270.
    static int normalizedAngle(int angle);

    // Instance conversions with this page's rectangle, rotation and bounds. The point forms
    // answer their argument unchanged once the page view was taken down (handle 0).
    QPointF cvtToView(QPointF p);
    QPointF viewToCvt(QPointF p);
    QRectF cvtRectToView(QRectF r);
    QRectF viewRectToCvt(QRectF r);

    // ---- Fields ----
    long long pageNo() const { return m_pageNo; }
    long long index() const { return m_index; }
    long pdfViewHandle() const { return m_pdfViewHandle; }
    QRectF cvtPageRect() const { return m_cvtPageRect; }
    int rotation() const { return m_rotation; }
    // The unzoomed page size and bounds (0, 0, W, H).
    QSizeF pageSize() const { return m_size; }
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_size); }
    QRectF viewBounds() const { return m_viewBounds; }
    double imageScale() const { return m_imageScale; }
    bool imageDark() const { return m_imageDark; }
    // The page has too little text of its own and wants recognition (asked once, lazily).
    bool offlineOCR()
    {
        ensureOfflineOCR();
        return m_offlineOCR;
    }
    // The page is recognised as it is turned to (not only on a long press): the board's rule
    // when the page was made.
    bool ocrOnTurnPage() const { return m_ocrOnTurnPage; }
    float currZoom() const { return m_currZoom; }
    bool isExportRender() const { return m_exportRender; }
    PageViewReader *reader() const { return m_reader; }
    CGPdfTiledView *cgpdfTiledView() const { return m_tiledView.get(); }
    CGPdfView *cgpdfView() const { return m_cgpdfView.get(); }
    // Excerpt layers 0 and 1 (tiled, or whole in export-render mode) and the floating layer 2.
    PDFSelTiledView *selView() const { return m_selView.get(); }
    PDFSelTiledView *selViewAnnotation() const { return m_selViewAnnotation.get(); }
    PDFSelTiledView *selViewAnnotationFloat() const { return m_selViewAnnotationFloat.get(); }
    PDFSelView *exportSelView(int index) const { return m_exportSel[index & 1].get(); }
    // The stroke view over the page; only when the stroke view setting was on at start-up.
    CCMetalView *metalViewAnnotation() const { return m_metalView.get(); }
    // Whether this run draws page ink in stroke views (the setting as read at start-up).
    static bool strokeViewEnabled();
    // The stroke view's drawable size for a W x H page at screen scale s: at most 9,437,184
    // pixels and 8192 pixels a side, in page-view units; the view scales it up to the page.
    static QSizeF strokeViewSize(QSizeF size, double s);
    // The floating layer shown while a rectangle cut is made or dragged.
    void startFloatAnnotation();
    void stopFloatAnnotation();
    // The floating layer's frame in page-view units: its own place until it is moved with a
    // dragged selection (the layer is then drawn scaled onto the new frame); empty without one.
    QRectF floatAnnotationFrame() const;
    void setFloatAnnotationFrame(const QRectF &frame);
    std::shared_ptr<PDFRenderOperation> loadOp() const { return m_loadOp; }
    const BackImagePlan &backImagePlan() const { return m_plan; }
    // The theme taken when the page view was built or refreshed.
    const PageTheme &theme() const { return m_theme; }
    void setTheme(const PageTheme &theme);

    // ---- Layers, notes and the page's drawing ----
    // Containers of the hot-word underlines and of the excerpt image views, painted above the
    // sharp tiles and beneath the excerpt layers.
    PageOverlayLayer &hotWordsView() { return m_hotWordsView; }
    PageOverlayLayer &highlightsView() { return m_highlightsView; }
    // The notes with excerpts, ink or boxes on this page (borrowed from their context).
    const QList<QlBookNote *> &bookNotes() const { return m_bookNotes; }
    void setBookNotes(const QList<QlBookNote *> &notes);
    // The page's platform drawing: there is no platform ink here, so a page never has one; an
    // empty value is stored as none.
    QVariant drawingObj() const { return m_drawingObj; }
    void setDrawingObj(const QVariant &drawing);
    // The page-edit button that removes the page carries this tag (widget property "tag").
    static constexpr int kRemovePageTag = 2021;
    // A note counts as content unless it is a hidden annotation or contents note without
    // comments and image boxes.
    static bool noteHasContent(QlBookNote *note);
    // Enables each "Remove Page" button exactly when the page is not the first and has no
    // content and no drawing.
    void refreshRemovePageButtons();
    // The scroll view that zooms this page: the reader's own in the continuous layout,
    // otherwise the enclosing page scroll view's; null when there is none.
    ZoomingScrollView *workScrollView() const;
    PDFPageScrollView *superScrollView() const;

    // ---- Recognition progress ----
    PageProgressHUD *HUD() const { return m_hud; }
    // Shows a fresh progress display over the page's lower 260 points (unless the study board
    // presents), or hides the current one.
    void showHUD(bool show);

    // ---- Life cycle ----
    void resizeMediaRect(QSizeF size, QRectF mediaRect);
    // Takes the page down: cancels its render and tiles; conversions stop.
    void removeFromSuperview();

    // ---- Zoom and tiles ----
    // The tiled view shows exactly when the zoom exceeds 1.2 x imageScale.
    void setCurrZoom(float zoom);
    void layoutTiles();
    void refreshCGTiles();
    PDFPageTile getTileFromRect(QRectF rect) const;
    QRectF getTileRect(PDFPageTile tile) const;
    bool refreshScale(QRectF, double) { return false; }
    void drawAtScale(QRectF, double) {}
    // The visible part of the page (enclosing viewports intersected), in page-view units.
    QRectF visiblePageRect() const;
    // The visible part of a rectangle in page-view units, which may reach past the page.
    QRectF visibleRectOf(const QRectF &rect) const;
    // Paints what reaches past the page's edges (the excerpt layers' margins and overlay
    // items); the scroll view around the page calls it with its painter in page-view units.
    void paintOverhang(QPainter &painter, const QRectF &exposed) const;
    // A layer changed inside rect (page-view units): repaints it, past the edges too.
    void updateLayerRect(const QRectF &rect);
    // Device pixels per page-view unit.
    double deviceScale() const;
    // The sharp tiles are shown, idle, and drawn over the whole visible part of the page.
    bool sharpTilesSettled() const;

    // ---- Page image ----
    // Plans the background image of a W x H page at screen scale s: display crop D and render
    // crop C as unit fractions, reader zoom z; ocrImage when page-turn recognition needs one.
    static BackImagePlan planBackImage(QSizeF size, double s, QRectF displayCrop,
                                       QRectF renderCrop, bool ocrImage, float readerZoom);
    // Samples 500 pixels; dark when 101 or more have a luminance below 50. seed 0: random.
    static bool isImageDark(const QImage &image, quint32 seed = 0);
    // Result of the page render: {"image", "param"}; dropped when the page left its window.
    void setPageImage(const QVariantMap &result);
    QImage backImage() const { return m_backImage; }
    QImage cachedImage() const;
    void setCachedImage(const QImage &image);
    // The page takes the place of one its scroll view showed: until its first sharp tiles or
    // its image arrive (100 ms at most) the screen may keep showing what was there, instead of
    // being painted over with plain paper a moment before the tiles paint it again.
    void setReplacesShownPage(bool replaces) { m_replacesShownPage = replaces; }
    // Whether a paint was put off for the tiles, and what of the view it still owes.
    QRegion owedPaper() const { return m_owedPaper; }
    void freeThumbImage() { m_thumbImage = QImage(); }
    bool needGaussian() const;
    // Hands the page image to the stroke view for cloze-covered strokes, when cloze emphasis is
    // on and the page is in a window (also on "RefreshGaussian").
    void refreshGaussian();
    // Gives the stroke view the pen tool's finished actions on this page of this document and its
    // paint mode, and updates its chain view 0.2 s after the last call.
    void refreshStrokeView();
    // The stroke view drawn again from the page's notes as they are now.
    void redrawStrokeView();
    // The first excerpt layer multiplies over the page unless cloze emphasis, the dark theme
    // or a dark page says otherwise.
    void refreshFilter();
    bool selViewMultiplies() const { return m_multiply; }
    QImage blurImage() const;
    // The recognition cache file of a page; empty for an identity that is not 32 or 64
    // hexadecimal digits or a page number below 1.
    static QString ocrFileVersion(const QString &md5, long long pageNo, int version);
    // The page text stored in a recognition cache file, as lines of {"char", "rect"}; empty
    // when the file is missing, too large, not gzip JSON or holds anything else.
    static QVariantList readOcrCache(const QString &path);
    // Text read from a picture of the whole page (rectangles in the picture's pixels, y down)
    // as the engine's page text: rectangles in page space, y up from the media box's bottom.
    // The picture shows the page turned by its rotation `angle` (degrees clockwise).
    static QVariantList pageTextFromPicture(const QVariantList &pictureLines,
                                            const QSize &pictureSize, const QRectF &mediaRect,
                                            int angle = 0);
    // A strongly blurred copy (1 % JPEG, then a box blur), for the blur mode.
    static QImage blurredCopy(const QImage &image);

    // ---- Notes on the page (main thread) ----
    // Refreshing the page's notes resolves references and drops deleted notes.
    void refreshBookNotes();
    // A hidden annotation note pinned to one point of one page: it holds the page's strokes,
    // text boxes and image boxes.
    static bool isPageAnnotationNote(QlBookNote *note);
    // The live (unsaved) selection drawn on this page.
    QVariantList selList() const { return m_selList; }
    void setSelList(const QVariantList &list) { setSelListRect(list, QRectF()); }
    void setSelListRect(const QVariantList &list, const QRectF &rect);
    bool selTempMode() const { return m_selTempMode; }
    void setSelTempMode(bool on) { m_selTempMode = on; }
    bool selTextMode() const { return m_selTextMode; }
    void setSelTextMode(bool on) { m_selTextMode = on; }
    // The item tapped last (a mask range, mask rectangle or stroke); drawn marked. Any thread
    // may read it.
    QVariant tapObject() const;
    void setTapObject(const QVariant &tap);
    // The note under a rectangle of page coordinates (see the scoring in the source), or null.
    QlBookNote *hitNoteWithRectForceRectCurrFocusPreferCurrFocusIncludeCorner(
        const QRectF &query, bool forceRect, QlBookNote *currFocus, bool preferCurrFocus,
        bool includeCorner);
    QlBookNote *hitNoteForceRectCurrFocusPreferCurrFocus(QPointF point, bool forceRect,
                                                         QlBookNote *currFocus,
                                                         bool preferCurrFocus);
    QlBookNote *hitNoteForceRect(QPointF point, bool forceRect)
    {
        return hitNoteForceRectCurrFocusPreferCurrFocus(point, forceRect, nullptr, false);
    }
    // The end of the note's selection (or of the live selection) a drag at p moves; view
    // coordinates.
    QPointF getSelectionDragPointNote(QPointF p, QlBookNote *note);

    // ---- Render info and excerpt drawing ----
    // A new render-info record of the page's notes, strokes, text boxes and modes; rebuilds
    // the selection shapes. The excerpt layers draw from it on their threads.
    std::optional<QVariantMap> calcRenderInfo() override;
    bool drawsSelLayerWithRenderInfo() const override { return true; }
    bool drawsSelLayer() const override { return true; }
    void drawSelLayerLayerIndexInContextRenderInfo(const QRectF &rect, qint64 layerIndex,
                                                   QPainter &painter,
                                                   const QVariantMap &renderInfo) override;
    void drawSelLayerLayerIndexInContext(const QRectF &rect, qint64 layerIndex,
                                         QPainter &painter) override;
    // This page for the excerpt drawing (main thread: handles dimmed in handwriting mode).
    ExcerptPageGeometry excerptGeometry() const;
    // Draws a selection on this page: into the painter, or as shape layers of the page view.
    void drawSelList(QPainter *painter, const SelListDrawing &drawing);
    // Text boxes and image boxes of the page's annotation notes, each with "note" and
    // "subIndex" (its place in the note's list).
    QVariantList textBoxList();
    QVariantList imageBoxList();
    // The annotation note that takes a new stroke or box; one is created when the two newest
    // notes of the page have no room. Null when the model makes none.
    QlBookNote *activeAnnotateNote();
    // Of the two newest notes among `notes`, the first annotation note that still has room.
    static QlBookNote *annotateNoteWithRoom(const QList<QlBookNote *> &notes);
    // Completes the note's selection data, its excerpt text and, for an area excerpt, its
    // excerpt image before it is drawn or hit-tested.
    void calcSelList(QlBookNote *note);
    // While one lives (main thread), area excerpts get no picture from calcSelList: their maker
    // cuts its own picture right after and sets it, so the first one would only be thrown away.
    class OwnExcerptPicture
    {
    public:
        OwnExcerptPicture() { ++s_ownPictures; }
        ~OwnExcerptPicture() { --s_ownPictures; }
        OwnExcerptPicture(const OwnExcerptPicture &) = delete;
        OwnExcerptPicture &operator=(const OwnExcerptPicture &) = delete;
    };
    // Punches a note's pieces, or a stroke along view points, out of the blur image.
    void clearNoteOnBlurImage(QlBookNote *note);
    void clearPathOnBlurImageWidth(const QList<QPointF> &points, double width);

    // ---- Cloze masks (main thread) ----
    // A tap at pos (page-view coordinates) on the focused note: toggles the tapped mask as the
    // tap object, masks or unmasks a word in word-select mode (one "HighlightMask" undo step),
    // or prepares its removal and offers it with a web look-up. False when no mask was hit.
    bool tapMaskAtPosWordSelect(QlBookNote *note, QPointF pos, bool wordSelect);
    // The pending mask edit: {"note", "maskRects" or "maskRanges"}; empty when none.
    QVariantMap deleteMaskDic() const { return m_deleteMaskDic; }
    void deleteMask();
    void researchMask() { researchMaskUpdate(false); }
    void researchMaskUpdate(bool update);
    // Redraws the excerpt layers with a new render-info record.
    void refreshUserLayer();

    // ---- Ink edits (main thread) ----
    // Ids of the area excerpts on this page whose images an annotation change touches: under a
    // rectangle, under a platform drawing (there is none here: always empty), or under a stroke
    // or text-box record (nullopt for a record that is not a sketch).
    QStringList updateNotesFromRect(const QRectF &rect);
    QStringList updateNotesFromDrawing(const QVariant &drawing);
    std::optional<QStringList> updateNotesFromStroke(const QVariantMap &record);
    // Whether a stroke lies under the point (page-view coordinates); without check, the stroke
    // becomes the tap object (a second tap clears it).
    bool tapSketchAtPosCheck(QPointF pos, bool check);
    bool tapSketchAtPos(QPointF pos) { return tapSketchAtPosCheck(pos, false); }

    // ---- PDF links (main thread; the scan itself on a worker) ----
    // Link records {"type": "ScrollTo" with "pageNo", or "LaunchURL" with "URL"; "rect"} of a
    // page, at most maxCount, the page's last link annotation first; stop ends the scan early.
    // annotCount receives the number of annotations that are not links.
    static QVariantList getPdfLinksApiPageNo(int maxCount, PdfObjCAPI *api, int pageNo,
                                             const std::atomic_bool *stop, int *annotCount);
    // The absolute http or https address of a link target ("www..." as http); empty for any
    // other scheme or a target that is not a web address.
    static QString webAddressOfLink(const QString &target);
    // Reads the page's links 0.5 s later (not in export-render mode) on a worker thread, over
    // the engine's own per-thread contexts and locks; the records arrive on the main thread,
    // which posts "AnnotationFound" when the page has annotations that are not links.
    void prepareLinks();
    void delayPrepareLinks();
    void deliverLinks(const QVariantList &links, int annotCount);
    QVariantList pdfLinks() const { return m_pdfLinks; }
    int annotCount() const { return m_annotCount; }
    // The link record under a point of the page view; empty when none.
    QVariantMap goPdfLink(QPointF pos);

    // ---- Hot words ----
    // Underlines the page's hot words in the hot-words view, one colour per title level
    // (0 to 3), and keeps their records {"range", "hotWord", "string", "rectList"}.
    void processHotWordsForPage();
    QVariantList rangesOfHotWords() const { return m_rangesOfHotWords; }
    // Posts "OpenHotword" for the first hot word under the point; false when none.
    bool tapHotWord(QPointF pos);
    // An excerpt's hot words with "colorIndex" and rectangles as fractions of its excerpt
    // image; nullopt when the note has no excerpt image, no text or no dictionary is used.
    static std::optional<QVariantList> rangesOfHotWordsFromNoteWindow(QlBookNote *note,
                                                                      QWidget *window);
    // Empties the memory cache of excerpt texts; the disk cache stays.
    static void clearHotWordsCache();
    // The disk cache: files named by 32 hexadecimal digits of the excerpt's key, their total
    // kept under a cap (the oldest go first).
    static QString hotWordsCacheFolder();
    static QString hotWordsCacheKey(QlBookNote *note);
    static void setHotWordsDiskCap(qint64 bytes);

    // ---- Shape layers ----
    const QList<PageShapeLayer> &shapeLayers() const { return m_shapeLayers; }
    void addShapeLayer(const PageShapeLayer &layer);
    // Removes every shape layer except the named owners' ("OCRLayer", "BlankLine").
    void removeSelShapeLayers();
    void updateSelShapeLayers(const QVariantMap &renderInfo);
    // Recognised characters as lines of {"rect"} normalised to the bounds (origin lower left).
    QVariantList ocrVectors() const { return m_ocrVectors; }
    void setOcrVectors(const QVariantList &vectors) { m_ocrVectors = vectors; }
    void updateOCRVectorLayer();
    // The reader's magnifier: pages show none.
    void startMagnify(QPointF) {}
    void endMagnify() {}
    void updateMagnifyingGlassAtPointForceCreate(QPointF, bool) {}
    void removeMagnifyingGlass() {}

    // ---- Mask queries and image rectangles (class operations, main thread) ----
    // Whether the note, or a note its "LinkNote" comments name, has masks; each note is
    // visited once however the links cycle.
    static bool hasMask(QlBookNote *note);
    // Removes every mask of the note and of its linked notes; whether anything was removed.
    static bool clearMaskApi(QlBookNote *note, PdfObjCAPI *api);
    // Rectangles over the excerpt image, as fractions of its size ({"rect", "isText",
    // "flags", "group"}): of the masks, or with words of every word of the excerpt text.
    static QVariantList getTextHighlightRectsTextCoords(QlBookNote *note, bool words);
    static QVariantList getTextHighlightRects(QlBookNote *note)
    {
        return getTextHighlightRectsTextCoords(note, false);
    }
    static QVariantList getTextCoordsRects(QlBookNote *note);
    // Page rectangles {"rect", "pageNo"} of a rectangle drawn on an excerpt image shown at
    // imageSize, the image being selListSize.
    static QVariantList getMaskRectsFromSelListSelListSizeImageSizeMaskRectApi(
        const QVariantList &entries, QSizeF selListSize, QSizeF imageSize, const QRectF &maskRect,
        PdfObjCAPI *api);
    // An edited excerpt text's "**" emphasis as the note's mask ranges, when the text is still
    // the excerpt's own (white space at its ends aside); false and no change otherwise.
    static bool updateTextCoordsOfNoteFromHighlightText(QlBookNote *note, const QString &text);

    // ---- Off-screen page rendering (class operations, main thread) ----
    // A page area cut to an image {"image", "mask"}: 1120 points wide within a height of 2048
    // and a whole-page width of 3072, clipped to the outline when given, with the page's paint
    // images and annotation ink; "mask" shows highlighter-like ink opaque.
    static QVariantMap printPDFToImageApiPageNoRectPathBookmd5TopicidHighlightsTool(
        PdfObjCAPI *api, int pageNo, const QRectF &rect, const std::optional<QVariantList> &path,
        const QString &bookmd5, const QString &topicid, const QVariantList &highlights,
        QlModelTool *tool);
    // An excerpt's pieces stacked top to bottom (at most 8192 pixels high); newLst receives
    // the pieces' entries with "imgRect" and "rotation".
    static QVariantMap copyPDFImageAndMaskHighlightsNewLstApiBookmd5TopicidTool(
        const QVariantList &entries, const QVariantList &highlights, QVariantList *newLst,
        PdfObjCAPI *api, const QString &bookmd5, const QString &topicid, QlModelTool *tool);
    // Annotation ink of a page (or of comments) drawn into the context; the ink mask, or a
    // null image when no highlighter-like ink was drawn.
    static QImage renderAnnotationsOnPageBookmd5TopicidContextToolSize(
        int pageNo, const QString &bookmd5, const QString &topicid, QPainter &context,
        QlModelTool *tool, QSizeF size);
    static QImage renderAnnotationsFromSubnotesContextToolSize(const QVariantList &comments,
                                                               QPainter &context,
                                                               QlModelToolApi *tool, QSizeF size);
    // The image alone of the above (null when no piece could be cut).
    static QImage copyPDFImageHighlightsNewLstApiBookmd5TopicidTool(
        const QVariantList &entries, const QVariantList &highlights, QVariantList *newLst,
        PdfObjCAPI *api, const QString &bookmd5, const QString &topicid, QlModelTool *tool);
    // A text layer drawn into the context, turned by rotation; with recolour, black text
    // takes the theme's text colour.
    static void drawTextLayerContextRotationBlendColor(const TextLayer &layer, QPainter &context,
                                                       int rotation, bool recolour);
    // A preview of selection entries before they become a note: nearby entries of one page
    // form a piece showing the page inside their rectangles (white elsewhere), turned as on
    // the screen; pieces stacked top to bottom. {"image", "size", "selLst" with "imgRect" and
    // "rotation"}, or empty when nothing could be drawn.
    static QVariantMap previewSelectionExApi(const QVariantList &entries, PdfObjCAPI *api);
    static QImage previewSelectionApi(const QVariantList &entries, PdfObjCAPI *api);
    // The preview of a note's selection with the reader's engine for its document; empty for a
    // note without positions or extent, or whose document is not open.
    static QVariantMap previewSelectionForNoteEx(QlBookNote *note);
    static QImage previewSelectionForNote(QlBookNote *note);
    // A picture of the selection entries on this page as the page view shows them: the page
    // inside the selection's shape (text mode draws it as the text selection does), white
    // elsewhere, over the entries' rectangle in view units grown by 10. Accurate pictures are
    // as large as that rectangle is on the screen when zoomed in. {"image", "rect" (view
    // units)}, or empty when no entry lies on this page.
    QVariantMap previewSelectionAccurateTextSelMode(const QVariantList &entries, bool accurate,
                                                    bool textSelMode);
    // A selection's text as an excerpt keeps it (line-break runs joined, "**" made fullwidth).
    static QString normalizeSelectionText(const QString &text);

    // ---- Image views (main thread) ----
    // Rebuilds the image boxes and handwriting pictures of the page's notes as image items of
    // highlightsView, and the focus frame of the note in the excerpt editor. Images come from
    // the items being replaced, then the side notes' cache, then a media load.
    void refreshPaintViews();
    // The image of the first image item showing the hash; null when none.
    QImage highlightImageFromHash(const QString &hash) const;
    // Image-box records hidden while the reader drags them ({"noteid", "subIndex"}).
    QVariantList highlightsHide() const { return m_highlightsHide; }
    void setHighlightsHide(const QVariantList &list) { m_highlightsHide = list; }
    // The focus frame of the note in the excerpt editor (page-view units); null when none.
    QRectF focusNoteFrame() const { return m_focusNoteFrame; }
    QRectF mediaRect() const { return m_cvtPageRect; }

    // ---- Page edits (main thread) ----
    // The reader's page-editing side; null when the reader offers none.
    class PageEditReader *editReader() const;
    // Adds the blank-page marker and, in page-editing mode, the edit controls (made by the
    // constructor; safe to call again: it rebuilds them).
    void buildPageEditControls();
    QWidget *blankPageMarker() const { return m_blankMarker; }
    QWidget *pageEditOverlay() const { return m_editOverlay; }
    // "Add Page": asks what to insert after this page (alert, then an open panel).
    void addBlankPage();
    void removePage();
    void upPage();
    void downPage();
    // The chosen files: one PDF opens the page picker; several are inserted whole; images
    // become one PDF of their pages. Unreadable files are skipped.
    void insertChosenFiles(const QStringList &paths);
    // Inserts after this page: nothing (a blank page), or QImage items, {"md5", "pageNo"}
    // pages of library documents and PDF file paths. A failed import stops the routine.
    void insertItems(const QVariantList &items);
    // Inserts the pages (from 1) picked in a file; nothing when its import fails.
    void insertPickedPages(const QString &path, const QList<int> &pages);
    // The page picker for one PDF, presented from the window's root controller.
    void showPagePicker(const QString &path);
    // Dashed lines across the page at view y positions, in a "BlankLine" shape layer.
    QVariantList blankLineList() const { return m_blankLineList; }
    void setBlankLineList(const QVariantList &list);
    // Handles for dragging the edges of blank space; null rectangles when there are none.
    QRectF blankDragRectTop() const;
    QRectF blankDragRectBottom() const;
    // The temporary PDF made of images: one page per image at its size, named by the MD5 of
    // the images' PNG digests so the same images give the same file. Empty when writing fails.
    static QString writeImagesPdf(const QList<QImage> &images, const QString &folder);

    // ---- The text-box editor (main thread) ----
    // Opens the in-place editor over the reader's current text box on this page.
    void beginEditTextBox();
    bool isEditingTextBox() const;
    class QTextEdit *editingTextView() const;
    class AnnotTextBackView *editBackView() const;
    // Ends editing: the text goes to the reader.
    void resignTextBox();
    QRectF keyboardFrame() const { return m_keyboardFrame; }
    void keyboardDidHide() { m_keyboardFrame = QRectF(); }

    // ---- Drops onto the page (main thread) ----
    // The window's drag information (see QlDropTarget); "draggingNotes" says the drag carries
    // notes. The target is this page or null. A drop on the page itself posts "DragToNote"
    // with "destPageView" and answers false: the reader carries it out.
    QlDropTarget *checkDragging(const QVariantMap &info) override;
    void exitDragging(const QVariantMap &info) override;
    bool performDragOperation(const QVariantMap &info) override;
    bool testDragToNoteFromDragInfo(QlBookNote *note, const QVariantMap &info);
    void setDropNote(QlBookNote *note);
    bool hasDropHighlight() const;
    // Places converted drop objects at a window point: {"rtf"} or {"text"} maps and texts as
    // text boxes, images as image boxes.
    void dropObjectsAtPos(const QVariantList &objects, QPointF windowPos);
    // The objects a drop from another application gives: its RTF as {"rtf"} (read only by the
    // RTF reader when placed), an image decoded within an allocation limit, else its text.
    static QVariantList dropObjectsFromMimeData(const QMimeData *mime);

    // ---- Excerpt geometry and masks (class operations, main thread; they never save) ----
    // A note's selection data is its transient userData: a dictionary of "selLst",
    // "texSelMode", "attributedText" (characters with "char_rect" and "char_page"),
    // "hasTextCoords", "maskRangeList" (TextRange values) and the keys its callers add.
    static QVariantMap selectionData(QlBookNote *note);
    static bool hasSelectionData(QlBookNote *note);
    static void setSelectionData(QlBookNote *note, const QVariantMap &data);
    static AttributedString attributedTextOf(const QVariantMap &selectionData);
    // Fills the selection data from the note's positions, its stored text highlight and the
    // engine; with the position check, outlines of more than 1000 numbers are simplified and
    // written back to `startpos` once.
    static void calcUserDataOfNoteApiRequireTextCoordsStartPosCheck(QlBookNote *note,
                                                                    PdfObjCAPI *api,
                                                                    bool requireTextCoords,
                                                                    bool startPosCheck);
    static void calcUserDataOfNoteApiRequireTextCoords(QlBookNote *note, PdfObjCAPI *api,
                                                       bool requireTextCoords);
    // Rebuilds "attributedText" and "maskRangeList" from the stored text highlight; hashed
    // coordinates are loaded only with load.
    static void textCoordsFromHighlightsRequireTextCoords(QlBookNote *note, bool load);
    static void textCoordsFromHighlights(QlBookNote *note);
    // Writes the stored text highlight: coordinates inline below 8 characters, else as media
    // named by "coords_hash"; selection entries inline below 6, else zipped; masks as
    // "{location, length}" texts. The excerpt text gets its masks wrapped in "**".
    static void textCoordsToHighlightsApi(QlBookNote *note, PdfObjCAPI *api);
    // Masks carried across a change of the selection: the masked characters' page rectangles
    // are saved before, and matched to the new characters after.
    static void saveTextHighlightRects(QlBookNote *note);
    static void refreshMaskRanges(QlBookNote *note);
    static void loadTextHighlightRects(QlBookNote *note);
    // Text lies under or next to the point (2 points away diagonally).
    static bool isOverTextPageNoXY(PdfObjCAPI *api, int pageNo, double x, double y);

signals:
    void pageImageArrived();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class CGPdfTiledView;
    friend class AnnotTextBackView;
    void textBoxEditingEnded(AnnotTextBackView *editor);
    // The editor grew or shrank to its text: the box on the page follows.
    void textBoxEditorResized(const QSize &size);
    void buildNormalMode(bool hasAnno);
    // Every shape layer, or only those with the given name.
    void paintShapeLayers(QPainter &painter, const QString &only = QString()) const;
    bool clozeOnBook() const;
    QStringList notesTouched(const std::function<bool(const QRectF &)> &touches);
    void showMaskMenu(QPointF pageViewPoint, bool withResearch, bool withDelete);
    // Draws over a copy of the blur image in copy mode and makes it the blur image.
    void punchBlurImage(const std::function<void(QPainter &)> &punch);
    void buildStrokeView();
    void scheduleChainUpdate();
    void prepareRecognitionText();
    void ensureOfflineOCR();
    void loadRecognizedText();
    // The page's text came from recognition: its excerpts' text geometry is worked out again
    // from it, and the excerpt layer redraws when it draws by the text.
    void pageTextRecognized(PdfObjCAPI *api);
    // A scanned page without recognised text is read on the device once its picture arrives;
    // the text is kept in the recognition cache and becomes the page's own.
    void recognizePage(const QImage &picture);
    void pageRecognized(const QVariantList &lines, const QSize &pictureSize);
    void requestBackImage();
    void paintExcerptLayers(QPainter &p, const QRectF &exposed) const;
    // Recall mode's covers over the page, beneath the first excerpt layer that multiplies.
    void paintBlurCoversBeneath(QPainter &p, const QRectF &exposed) const;
    // The excerpt drawing's page geometry for a render-info record.
    ExcerptPageGeometry layerGeometry(const QVariantMap &renderInfo) const;
    // Whether this paint, with nothing of the page to show yet, waits for the tiles on their way.
    bool putOffPaper(QPainter &painter, const QImage &image, const QRegion &region);
    void layoutHUD();
    void dropHUD();
    void makeBlurImage(const QImage &image);
    bool inWindow() const;
    // The instance conversions' cached bounds, filled on first use; false while still zero.
    bool fillViewBounds();
    double zoomFactor() const;

    long long m_pageNo = 0;
    long long m_index = 0;
    long m_pdfViewHandle = 0;
    QSizeF m_size;
    QRectF m_cvtPageRect;
    int m_rotation = 0;
    QRectF m_viewBounds;
    double m_imageScale = 1;
    bool m_imageDark = false;
    bool m_offlineOCR = false;
    bool m_offlineKnown = false;
    bool m_ocrOnTurnPage = false;
    float m_currZoom = 1;
    bool m_exportRender = false;
    bool m_multiply = true;
    bool m_removed = false;
    bool m_replacesShownPage = false;
    // Paints put off while the first tiles are drawn, and whether the wait for them has begun
    // or is over.
    QRegion m_owedPaper;
    bool m_paperWaitStarted = false;
    bool m_paperWaitOver = false;
    PageViewReader *m_reader = nullptr;
    PageTheme m_theme;
    ShownPaint m_shownPaint;
    BackImagePlan m_plan;

    QImage m_backImage;
    QImage m_thumbImage;
    mutable QMutex m_blurMutex;
    QImage m_blurImage;
    std::shared_ptr<PDFRenderOperation> m_loadOp;
    std::unique_ptr<CGPdfTiledView> m_tiledView;
    std::unique_ptr<CGPdfView> m_cgpdfView;
    std::unique_ptr<PDFSelTiledView> m_selView;
    std::unique_ptr<PDFSelTiledView> m_selViewAnnotation;
    std::unique_ptr<PDFSelTiledView> m_selViewAnnotationFloat;
    std::optional<QRectF> m_floatFrame; // set while the floating layer follows a drag
    static inline int s_ownPictures = 0;
    std::unique_ptr<PDFSelView> m_exportSel[2];
    std::unique_ptr<CCMetalView> m_metalView;
    PageOverlayLayer m_hotWordsView;
    PageOverlayLayer m_highlightsView;
    QList<QlBookNote *> m_bookNotes;
    // Each note's pieces on this page as the hit test reads them, kept while its selection
    // data stays the same.
    std::shared_ptr<struct NoteHitShapes> m_hitShapes;
    QVariant m_drawingObj;
    PageProgressHUD *m_hud = nullptr;
    bool m_recognizing = false;
    QElapsedTimer m_recognitionShown;

    // Notes on the page.
    QVariantList m_selList;
    bool m_selTempMode = false;
    bool m_selTextMode = false;
    mutable QMutex m_tapMutex;
    QVariant m_tapObject;
    QList<PageShapeLayer> m_shapeLayers;
    QVariantList m_ocrVectors;
    QVariantMap m_deleteMaskDic;
    QVariantList m_pdfLinks;
    QVariantList m_rangesOfHotWords;
    int m_annotCount = 0;
    // Shared with a link scan in flight, which may outlive the view.
    std::shared_ptr<std::atomic_bool> m_linkGenDisabled =
        std::make_shared<std::atomic_bool>(false);

    // Page editing.
    void paintEditDecorations(QPainter &painter) const;
    void didLoadPaint(quint64 serial, const QString &hash, const QImage &image);
    void fillImageView(class HighlightImageView *view, const QSizeF &size,
                       const QHash<QString, QImage> &shown);
    void insertPdfPages(long long after, const QString &md5, int count, bool refreshLast);
    QVariantList m_highlightsHide;
    QRectF m_focusNoteFrame;
    QPointer<QWidget> m_blankMarker;
    QPointer<QWidget> m_editOverlay;
    QVariantList m_blankLineList;
    QRectF m_keyboardFrame;
    QPointer<class AnnotTextBackView> m_editBackView;
    // Media loads of the image views; its destruction waits for the running ones.
    std::unique_ptr<class ThreadPool> m_mediaPool;
};
