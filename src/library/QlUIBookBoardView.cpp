// SPDX-License-Identifier: AGPL-3.0-or-later
// The study board's guidance panel: modes, documents and the notebooks list in batches.
#include "QlUIBookBoardView.h"

#include "BookSwitchTexts_p.h"
#include "QlUITopicSelectController.h"
#include "ShelfPaneController.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/QlTheme.h>
#include <board/QlUIDetailViewController.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/TopicSearch.h>
#include <editor/NoteEditView.h>
#include <mindmap/MapEnvironment.h>
#include <mindmap/MindMapThumbnail.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <notebookpane/NotebookPaneServices.h>
#include <platform/ui/ItemRowAccessible.h>
#include <platform/foundation/BoundedMemo.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Predicate.h>
#include <platform/store/Record.h>
#include <reader/BookViewController.h>
#include <sidenotes/NoteLineViewController.h>
#include <widgets/FlatLook.h>
#include <widgets/WidgetImages.h>

#include <QAbstractListModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QShortcut>
#include <QScopedValueRollback>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QTimer>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QPixmap>
#include <QScrollBar>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QUuid>

#include <algorithm>
#include <utility>
#include <numeric>
#include <vector>

namespace {

QString boardText(const char *key)
{
    static const QHash<QString, const char *> texts{
        {"Library", "Library"},
        {"BooksOfZizidozevu", "%1"},
        {"Zizidozevus", "Notebooks"},
        {"Reading & Notetaking", "Reading & Notetaking"},
        {"Organizing by outline", "Organizing by outline"},
        {"Thinking by mindmap", "Thinking by mindmap"},
        {"Reviewing by flashcards", "Reviewing by flashcards"},
        {"CardsToSpeech", "Read the notes aloud"},
        {"StopSpeech", "Stop reading aloud"},
        {"Export", "Export"},
        {"Create new reference", "Add a document"},
        {"CannotDeleteCurrent", "The first notebook of the list cannot be deleted here."},
        {"DeleteNoteBookAlertTitle", "Delete notebook"},
        {"DeleteNoteBookAlertMsg", "Move the notebook “%1” to the Trash?"},
        {"InputNotebookTitle", "New Notebook"},
        {"InputNotebookName", "The title of the new notebook"},
    };
    return QCoreApplication::translate("StudySwitchers", texts.value(QString::fromLatin1(key), key));
}

bool boardSameMd5(const QString &a, const QString &b)
{
    return !a.isEmpty() && QStringView(a).left(32) == QStringView(b).left(32);
}

enum { kSectionRole = Qt::UserRole, kRowRole, kPictureRole, kRowPictureRole, kNestedRole };

Q_LOGGING_CATEGORY(lcBookBoard, "corvanelle.library.board")

const QString kBoardThumbToken = QStringLiteral("BoardThumbnail");
// Rows past which a batch ends at the next document boundary (while typing in the search: 1,000).
constexpr int kBoardBatch = 50;
constexpr int kBoardThumbSize = 70;

// The pictures of the library, mode and add rows ("back50", "literature50", "list50",
// "active_directory50", "flashcards50", "speaker50", "upload50", "plus50"): black on clear, for
// tinting in the text colour.
QImage boardPicture(const QString &name)
{
    static QHash<QString, QImage> cache;
    if (auto it = cache.constFind(name); it != cache.constEnd())
        return *it;
    const QImage image = WidgetImages::templateImage(QString(), 0, [&name](QPainter &p) {
        p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        if (name == u"back50") {
            p.drawPolyline(QPolygonF({{29, 10}, {15, 24}, {29, 38}}));
        } else if (name == u"literature50") {
            // An open book.
            QPainterPath left, right;
            left.moveTo(24, 14);
            left.cubicTo(18, 10, 11, 10, 6, 12);
            left.lineTo(6, 36);
            left.cubicTo(11, 34, 18, 34, 24, 38);
            right.moveTo(24, 14);
            right.cubicTo(30, 10, 37, 10, 42, 12);
            right.lineTo(42, 36);
            right.cubicTo(37, 34, 30, 34, 24, 38);
            p.drawPath(left);
            p.drawPath(right);
            p.drawLine(QPointF(24, 14), QPointF(24, 38));
        } else if (name == u"list50") {
            for (int i = 0; i < 3; ++i) {
                const double y = 13 + 11 * i;
                p.drawPoint(QPointF(9 + (i == 1 ? 6 : 0), y));
                p.drawLine(QPointF(16 + (i == 1 ? 6 : 0), y), QPointF(40, y));
            }
        } else if (name == u"active_directory50") {
            // A centre with three branches.
            const QPointF centre(24, 24);
            for (const QPointF &leaf : {QPointF(9, 11), QPointF(39, 13), QPointF(24, 40)}) {
                p.drawLine(centre, leaf);
                p.setBrush(Qt::white);
                p.drawEllipse(leaf, 4, 4);
                p.setBrush(Qt::NoBrush);
            }
            p.setBrush(Qt::white);
            p.drawEllipse(centre, 6, 6);
        } else if (name == u"flashcards50") {
            p.drawRoundedRect(QRectF(14, 8, 26, 20), 3, 3);
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(8, 18, 26, 20), 3, 3);
        } else if (name == u"speaker50") {
            QPainterPath cone;
            cone.moveTo(8, 19);
            cone.lineTo(15, 19);
            cone.lineTo(24, 11);
            cone.lineTo(24, 37);
            cone.lineTo(15, 29);
            cone.lineTo(8, 29);
            cone.closeSubpath();
            p.drawPath(cone);
            p.drawArc(QRectF(22, 16, 10, 16), -60 * 16, 120 * 16);
            p.drawArc(QRectF(22, 10, 18, 28), -60 * 16, 120 * 16);
        } else if (name == u"upload50") {
            p.drawPolyline(QPolygonF({{8, 28}, {8, 40}, {40, 40}, {40, 28}}));
            p.drawLine(QPointF(24, 8), QPointF(24, 31));
            p.drawPolyline(QPolygonF({{15, 17}, {24, 8}, {33, 17}}));
        } else if (name == u"plus50") {
            p.drawLine(QPointF(24, 10), QPointF(24, 38));
            p.drawLine(QPointF(10, 24), QPointF(38, 24));
        } else {
            return false;
        }
        return true;
    });
    cache.insert(name, image);
    return image;
}

// A document row's picture: its thumbnail as the library shows it, fitted into 30 points in
// the screen's pixels (the row draws it into 30 points; fewer pixels blur on a dense screen).
QImage boardDocumentPicture(QlModelTool *tool, const QString &md5, qreal dpr)
{
    if (!tool || md5.isEmpty())
        return {};
    return WidgetImages::fittedImage(ShelfPaneController::blendedThumb(tool->getBookThumb(md5)), QSize(30, 30),
                                     Qt::KeepAspectRatio, dpr);
}

// A header row of the panel: a dim title, and controls at its right end. Placed by hand, as a
// row of the layout would: a layout measures the title's text on every load of the panel.
class BoardHeaderRow final : public QWidget
{
public:
    explicit BoardHeaderRow(const QString &text)
    {
        m_label = new QLabel(text, this);
        m_label->setTextFormat(Qt::PlainText);
        m_title = text;
        QPalette dim = m_label->palette();
        dim.setColor(QPalette::WindowText, QColor(0x55, 0x55, 0x55));
        m_label->setPalette(dim);
        m_textWidth = textWidth(m_label->font(), text);
        place();
    }
    void setTitle(const QString &text)
    {
        if (m_title == text)
            return;
        m_title = text;
        m_textWidth = textWidth(m_label->font(), text);
        place();
    }
    void addTrailing(QWidget *w)
    {
        w->setParent(this);
        m_trailing << w;
        place();
        w->show(); // the row itself may already be on screen
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    // Measuring a title shapes its text: every opening of the panel builds these rows again with
    // the same few titles, so their widths are kept by font and text.
    static int textWidth(const QFont &font, const QString &text)
    {
        static BoundedMemo<QString, int> widths(256);
        return widths.value(font.key() + QLatin1Char('\n') + text,
                            [&] { return QFontMetrics(font).horizontalAdvance(text); });
    }

    void place()
    {
        int spacing = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
        if (spacing < 0)
            spacing = 6;
        // A control with a width range (the search field) is as wide as it may be, and gives up
        // to its minimum where the title would not fit beside the controls.
        QList<QSize> sizes;
        int trailing = 0;
        int slack = 0;
        for (QWidget *w : std::as_const(m_trailing)) {
            const QSize hint = w->sizeHint();
            const bool ranged = w->maximumWidth() < QWIDGETSIZE_MAX;
            const int wide = ranged ? w->maximumWidth() : std::max(hint.width(), w->minimumWidth());
            sizes << QSize(wide, std::min(hint.height(), height()));
            trailing += spacing + wide;
            if (ranged)
                slack += wide - w->minimumWidth();
        }
        const int shortage = std::clamp(10 + m_textWidth + trailing + 5 - width(), 0, slack);
        for (qsizetype i = 0, left = shortage; i < m_trailing.size() && left > 0; ++i) {
            QWidget *w = m_trailing.at(i);
            if (w->maximumWidth() == QWIDGETSIZE_MAX)
                continue;
            const int give = std::min<int>(int(left), sizes[i].width() - w->minimumWidth());
            sizes[i].rwidth() -= give;
            left -= give;
        }
        trailing -= shortage;
        // The controls keep to the row's right end, wholly inside it; the title takes the room
        // left, cut short with an ellipsis where even that is too little.
        const int x = std::max(10, width() - 5 - trailing);
        const int room = std::max(0, x - 10);
        m_label->setGeometry(10, 0, room, height());
        m_label->setText(m_textWidth <= room ? m_title
                                             : m_label->fontMetrics().elidedText(m_title, Qt::ElideRight, room));
        int left = x + spacing;
        for (qsizetype i = 0; i < m_trailing.size(); ++i) {
            const QSize size = sizes.at(i);
            m_trailing.at(i)->setGeometry(left, (height() - size.height()) / 2, size.width(), size.height());
            left += size.width() + spacing;
        }
    }

    QLabel *m_label = nullptr;
    QString m_title;
    int m_textWidth = 0;
    QList<QWidget *> m_trailing;
};

// Where a kept header row sits in the table: the table deletes its rows' widgets whenever its
// rows are made anew, so each table gets new places and the rows move out of them first.
class BoardHeaderSlot final : public QWidget
{
public:
    explicit BoardHeaderSlot(QWidget *row) : m_row(row)
    {
        row->setParent(this);
        row->show();
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (m_row)
            m_row->setGeometry(rect());
    }

private:
    QPointer<QWidget> m_row;
};

} // namespace

// The rows of the panel's table: the fixed rows above (the library, the documents and modes,
// the two headers), the notebook rows, read in place from the panel's published list, and the
// room kept for the keyboard last.
class BoardRows final : public QAbstractListModel
{
public:
    struct Fixed
    {
        Fixed(int section, int row, QString text, int height, bool checked, QImage picture = {})
            : section(section), row(row), text(std::move(text)), height(height), checked(checked),
              picture(std::move(picture))
        {
        }
        int section = -1, row = -1; // -1: a header, which takes no press
        QString text;
        int height = 0;
        bool checked = false;
        // The picture before the text: a template tinted in the text colour, or a document's
        // own thumbnail (`thumbnail`); documents and the add row stand indented under the modes.
        QImage picture;
        bool thumbnail = false;
        bool nested = false;
    };

    explicit BoardRows(QlUIBookBoardView *panel) : QAbstractListModel(panel), m_panel(panel) {}

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_fixed.size()) + m_topics + (m_spacer > 0 ? 1 : 0);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        const int r = index.row();
        if (r < 0 || r >= rowCount())
            return Qt::NoItemFlags;
        if (r < int(m_fixed.size()))
            return m_fixed[size_t(r)].section < 0 ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                                                  : Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
        if (r < int(m_fixed.size()) + m_topics)
            return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
        return Qt::ItemNeverHasChildren; // the keyboard's room
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const int r = index.row();
        const int fixed = int(m_fixed.size());
        if (r < 0 || index.column() != 0)
            return {};
        if (r < fixed)
            return fixedData(m_fixed[size_t(r)], role);
        const int t = r - fixed;
        if (t >= m_topics || t >= m_panel->m_topicInfoList.size())
            return role == Qt::SizeHintRole && t >= m_topics && m_spacer > 0 ? QVariant(QSize(100, m_spacer)) : QVariant();
        const BoardTopicRow &e = m_panel->m_topicInfoList.at(t);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return e.title;
        case kSectionRole:
            return 2;
        case kRowRole:
            return t;
        case Qt::SizeHintRole:
            return QSize(100, 80);
        case Qt::AccessibleTextRole:
            return e.topicid == m_current ? e.title + QlUIBookBoardView::tr(" (current)") : e.title;
        case Qt::CheckStateRole:
            return e.topicid == m_current ? QVariant(int(Qt::Checked)) : QVariant();
        case Qt::DecorationRole: {
            const QIcon *icon = picture(e.topicid);
            return icon ? *icon : blankPicture();
        }
        case kPictureRole:
            return picture(e.topicid) != nullptr;
        default:
            return {};
        }
    }

    // Every row anew: `fixed` above, the first `topics` of the published list, and `spacer`
    // pixels of room below (none at 0).
    void reset(std::vector<Fixed> fixed, int topics, int spacer, const QString &current)
    {
        beginResetModel();
        m_fixed = std::move(fixed);
        m_topics = topics;
        m_spacer = spacer;
        m_current = current;
        m_pictures.clear();
        endResetModel();
    }

    // Rows up to `topics` of the published list join the table, above the keyboard's room.
    void showTopics(int topics, const QString &current)
    {
        if (topics <= m_topics)
            return;
        const int first = int(m_fixed.size()) + m_topics;
        beginInsertRows({}, first, first + topics - m_topics - 1);
        m_topics = topics;
        m_current = current;
        endInsertRows();
    }

    void setSpacer(int height)
    {
        const int at = int(m_fixed.size()) + m_topics;
        if ((height > 0) == (m_spacer > 0)) {
            m_spacer = height;
            if (height > 0)
                emit dataChanged(index(at), index(at), {Qt::SizeHintRole});
            return;
        }
        if (height > 0) {
            beginInsertRows({}, at, at);
            m_spacer = height;
            endInsertRows();
        } else {
            beginRemoveRows({}, at, at);
            m_spacer = 0;
            endRemoveRows();
        }
    }

    int fixedRows() const { return int(m_fixed.size()); }
    int topics() const { return m_topics; }

    // The picture a notebook row shows: set by the panel for rows on screen, otherwise the
    // cached one, taken once it is first asked for.
    const QIcon *picture(const QString &topicid) const
    {
        auto it = m_pictures.constFind(topicid);
        if (it == m_pictures.constEnd()) {
            const QImage *cached = m_panel->m_thumbCache ? m_panel->m_thumbCache->object(topicid) : nullptr;
            if (!cached)
                return nullptr;
            it = m_pictures.insert(topicid, QIcon(QPixmap::fromImage(*cached)));
        }
        return it->isNull() ? nullptr : &*it;
    }

    // The notebook row at `at` shows `image`; a null one: no picture, whatever the cache holds.
    void setPicture(const QModelIndex &at, const QString &topicid, const QImage *image)
    {
        m_pictures.insert(topicid, image ? QIcon(QPixmap::fromImage(*image)) : QIcon());
        emit dataChanged(at, at, {Qt::DecorationRole, kPictureRole});
    }

private:
    static const QIcon &blankPicture()
    {
        // An empty place of a picture's size, so the titles line up.
        static const QIcon blank = [] {
            QPixmap empty(kBoardThumbSize, kBoardThumbSize);
            empty.fill(Qt::transparent);
            return QIcon(empty);
        }();
        return blank;
    }

    static QVariant fixedData(const Fixed &f, int role)
    {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return f.section < 0 ? QVariant() : QVariant(f.text);
        case kSectionRole:
            return f.section < 0 ? QVariant() : QVariant(f.section);
        case kRowRole:
            return f.section < 0 ? QVariant() : QVariant(f.row);
        case Qt::SizeHintRole:
            return QSize(100, f.height);
        case Qt::AccessibleTextRole:
            return f.checked ? f.text + QlUIBookBoardView::tr(" (current)") : f.text;
        case Qt::CheckStateRole:
            return f.checked ? QVariant(int(Qt::Checked)) : QVariant();
        case kRowPictureRole:
            return f.picture.isNull() ? QVariant() : QVariant(f.picture);
        case kPictureRole:
            return f.thumbnail;
        case kNestedRole:
            return f.nested;
        default:
            return {};
        }
    }

    QlUIBookBoardView *m_panel;
    std::vector<Fixed> m_fixed;
    int m_topics = 0;
    int m_spacer = 0;
    QString m_current;
    mutable QHash<QString, QIcon> m_pictures;
};

// The current mode, document and notebook carry a check mark at the row's right end, not a tick
// box at its left: nothing is ticked here, a press goes there.
class BoardRowDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        AppDelegate *app = AppDelegate::sharedInstance();
        const QVariant picture = index.data(kRowPictureRole);
        if (picture.isValid())
            paintPictureRow(painter, option, index, picture.value<QImage>());
        else
            QStyledItemDelegate::paint(painter, option, index);
        if (index.data(Qt::CheckStateRole).toInt() != Qt::Checked)
            return;
        const QColor tint = app ? app->color(QlTheme::Role::Tint) : option.palette.color(QPalette::Highlight);
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        QFont f = option.font;
        f.setPixelSize(18);
        painter->setFont(f);
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : tint);
        painter->drawText(option.rect.adjusted(0, 0, -14, 0), Qt::AlignRight | Qt::AlignVCenter,
                          QStringLiteral("✓"));
        painter->restore();
    }

private:
    // A library, mode, document or add row: its picture 30 points square, then its text; a
    // mode's picture at 15 and its text at 60, a document's (or the add row's) at 50 and 90, so
    // the documents read as the reading mode's own rows.
    void paintPictureRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                         const QImage &picture) const
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        opt.icon = QIcon();
        opt.features &= ~QStyleOptionViewItem::HasDecoration;
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        const bool nested = index.data(kNestedRole).toBool();
        const int pictureX = nested ? 50 : 15, textX = nested ? 90 : 60;
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        AppDelegate *app = AppDelegate::sharedInstance();
        const QColor ink = selected ? option.palette.color(QPalette::HighlightedText)
                                    : (app ? app->color(QlTheme::Role::Text) : option.palette.color(QPalette::Text));
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect box(r.left() + pictureX, r.top() + (r.height() - 30) / 2, 30, 30);
        if (index.data(kPictureRole).toBool()) {
            // A document's thumbnail, with the soft edge of a shadow.
            QRect shown(QPoint(), picture.size().scaled(box.size(), Qt::KeepAspectRatio));
            shown.moveCenter(box.center());
            painter->fillRect(shown.adjusted(-1, -1, 1, 1), QColor::fromRgbF(0.2, 0.2, 0.2, 0.25));
            painter->drawImage(shown, picture);
        } else {
            painter->drawImage(box, tinted(picture, ink));
        }
        QFont f = option.font;
        if (!nested && index.data(kSectionRole).toInt() == 0)
            f.setPointSizeF(f.pointSizeF() * 1.25); // the library row's text is the largest
        painter->setFont(f);
        painter->setPen(ink);
        // Room at the right end for the check mark.
        const QRect textRect(r.left() + textX, r.top(), std::max(0, r.width() - textX - 40), r.height());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(f).elidedText(text, Qt::ElideRight, textRect.width()));
        painter->restore();
    }

    static QImage tinted(const QImage &picture, const QColor &colour)
    {
        // Kept per picture and colour: the same few pictures are drawn on every paint.
        static QHash<QPair<qint64, QRgb>, QImage> cache;
        const auto key = qMakePair(picture.cacheKey(), colour.rgba());
        if (auto it = cache.constFind(key); it != cache.constEnd())
            return *it;
        QImage out = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&out);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(out.rect(), colour);
        p.end();
        if (cache.size() > 64)
            cache.clear();
        cache.insert(key, out);
        return out;
    }
};

// ---- Accessibility ----
//
// The panel as a screen reader finds it: a tree of its rows in the table's order, each named as
// the model names it, a header row holding its widget (the title with the notebooks' New and
// Search controls), which a list's own cells leave out. The keyboard's room below is no row.

class BoardAccessible;

class BoardRowAccessible final : public ItemRowAccessible, public QAccessibleActionInterface
{
public:
    BoardRowAccessible(QlUIBookBoardView *panel, int row) : ItemRowAccessible(panel), m_row(row) {}
    int row() const { return m_row; }
    QModelIndex modelIndex() const override
    {
        const BoardRows *rows = m_view ? static_cast<const BoardRows *>(m_view->model()) : nullptr;
        return rows && m_row < rows->fixedRows() + rows->topics() ? rows->index(m_row) : QModelIndex();
    }
    int childCount() const override { return rowWidget() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        QWidget *w = index == 0 ? rowWidget() : nullptr;
        return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child == this->child(0) ? 0 : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAccessibleInterface *only = child(0);
        return only && only->rect().contains(x, y) ? only : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        const QModelIndex index = modelIndex();
        return t == QAccessible::Name && index.isValid() ? index.data(Qt::AccessibleTextRole).toString() : QString();
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    // A row that takes a press takes it as a click does; a header takes none. A notebook row
    // can also be deleted, as its menu does.
    static QString deleteAction() { return QlUIBookBoardView::tr("Delete Notebook"); }
    bool isNotebookRow() const { return modelIndex().data(kSectionRole).toInt() == 2 && modelIndex().data(kRowRole).isValid(); }
    QStringList actionNames() const override
    {
        const QModelIndex index = modelIndex();
        if (!index.isValid() || !(index.flags() & Qt::ItemIsSelectable))
            return {};
        return isNotebookRow() ? QStringList{pressAction(), deleteAction()} : QStringList{pressAction()};
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        const QModelIndex index = modelIndex();
        if (name == deleteAction() && isNotebookRow()) {
            panel()->deleteTopicRowLater(index.data(kRowRole).toInt());
            return;
        }
        if (name != pressAction() || !index.isValid() || !(index.flags() & Qt::ItemIsSelectable))
            return;
        m_view->setCurrentIndex(index);
        emit m_view->clicked(index);
    }

private:
    // The view this row was made for (a valid index means it is still there).
    QlUIBookBoardView *panel() const { return static_cast<QlUIBookBoardView *>(m_view.data()); }

    int m_row;
};

class BoardAccessible final : public QAccessibleWidget
{
public:
    explicit BoardAccessible(QlUIBookBoardView *panel) : QAccessibleWidget(panel, QAccessible::Tree)
    {
        // Rows are told by their place: a new table lets the old rows go.
        m_reset = QObject::connect(panel->model(), &QAbstractItemModel::modelReset, panel, [this] { dropRows(); });
    }
    ~BoardAccessible() override
    {
        QObject::disconnect(m_reset);
        dropRows();
    }
    QlUIBookBoardView *panel() const { return static_cast<QlUIBookBoardView *>(widget()); }
    const BoardRows *rows() const { return static_cast<const BoardRows *>(panel()->model()); }
    int childCount() const override { return rows()->fixedRows() + rows()->topics(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const QAccessible::Id id = m_rows.value(index))
            if (QAccessibleInterface *i = QAccessible::accessibleInterface(id))
                return i;
        auto *i = new BoardRowAccessible(panel(), index);
        m_rows.insert(index, QAccessible::registerAccessibleInterface(i));
        return i;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *row = dynamic_cast<const BoardRowAccessible *>(child);
        return row && row->isValid() && row->parent() == this ? row->row() : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QModelIndex index = panel()->indexAt(panel()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    void dropRows()
    {
        for (QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
        m_rows.clear();
    }

    mutable QHash<int, QAccessible::Id> m_rows;
    QMetaObject::Connection m_reset;
};

// A header row's place answers to its row of the tree, so a screen reader walks up the way it
// came down.
class BoardHeaderSlotAccessible final : public QAccessibleWidget
{
public:
    explicit BoardHeaderSlotAccessible(QWidget *slot) : QAccessibleWidget(slot, QAccessible::Grouping) {}
    QAccessibleInterface *parent() const override
    {
        QWidget *viewport = widget()->parentWidget();
        auto *panel = viewport ? qobject_cast<QlUIBookBoardView *>(viewport->parentWidget()) : nullptr;
        auto *tree = panel ? dynamic_cast<BoardAccessible *>(QAccessible::queryAccessibleInterface(panel)) : nullptr;
        if (!tree)
            return QAccessibleWidget::parent();
        // Only the rows above the notebooks hold widgets.
        for (int i = 0; i < tree->rows()->fixedRows(); ++i) {
            auto *row = static_cast<BoardRowAccessible *>(tree->child(i));
            if (row && row->rowWidget() == widget())
                return row;
        }
        return QAccessibleWidget::parent();
    }
};

QAccessibleInterface *boardAccessible(const QString &key, QObject *object)
{
    if (key == QLatin1String("QlUIBookBoardView"))
        if (auto *panel = qobject_cast<QlUIBookBoardView *>(object))
            return new BoardAccessible(panel);
    if (key == QLatin1String("QWidget"))
        if (auto *slot = dynamic_cast<BoardHeaderSlot *>(object))
            return new BoardHeaderSlotAccessible(slot);
    return nullptr;
}

// ---- Host ----

BookBoardHost::~BookBoardHost() = default;

QString BookBoardHost::currTopic()
{
    NoteSearchViewController *pane = board ? board->fSearchViewController() : nullptr;
    return pane ? pane->currTopic() : QString();
}

int BookBoardHost::displayMode()
{
    return board ? board->displayMode() : 0;
}

void BookBoardHost::setDisplayMode(int mode)
{
    if (board)
        board->setDisplayMode(mode);
}

void BookBoardHost::goRoot()
{
    // As the board's Library button goes: the panel put away and the library shown. Closing
    // the notebook alone left the emptied board on screen under the panel.
    if (board && !board->runCommandIfAvailable(QStringLiteral("goRootFromButton:"), nullptr))
        board->goRoot(QVariant());
}

void BookBoardHost::dismissGuidance()
{
    if (board)
        board->dismissGuidance();
}

void BookBoardHost::runKind(int kind)
{
    NoteSearchViewController *pane = board ? board->fSearchViewController() : nullptr;
    if (!pane)
        return;
    switch (kind) {
    case 1:
        pane->showTableView({});
        break;
    case 2:
        pane->showMindMap({});
        break;
    case 3:
        pane->study();
        break;
    case 4:
        pane->speech();
        break;
    case 5:
        pane->actionNotebook(nullptr);
        break;
    default:
        break;
    }
}

void BookBoardHost::popAddDocument(QWidget *anchor, const QString &topicid)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    auto *pane = app && board ? dynamic_cast<QlUIDetailViewController *>(app->readerViewController(board->view()->window())) : nullptr;
    if (pane)
        pane->popTopicList(anchor, topicid, 4, false);
}

QString BookBoardHost::readerBookMd5()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    auto *pane = app && board ? dynamic_cast<QlUIDetailViewController *>(app->readerViewController(board->view()->window())) : nullptr;
    BookViewController *reader = pane ? pane->fBookViewController() : nullptr;
    return reader && reader->isOpen() ? reader->currBookMd5Real() : QString();
}

bool BookBoardHost::speaking()
{
    return NotebookPaneServices::shared()->isSpeaking();
}

bool BookBoardHost::sideNotesReviewing()
{
    NoteLineViewController *column = board ? board->sideNotesColumn() : nullptr;
    return column && column->reviewMode() != 0;
}

int BookBoardHost::notesSwitchSegment()
{
    NoteSearchViewController *pane = board ? board->fSearchViewController() : nullptr;
    return pane ? pane->segIndex() : -1;
}

void BookBoardHost::closeNoteEdit()
{
    NoteLineViewController *column = board ? board->sideNotesColumn() : nullptr;
    if (NoteEditView *editor = column && column->noteEditorOpen() ? column->noteEditView() : nullptr)
        editor->closeNoteEdit();
}

void BookBoardHost::popupGuidanceLater(int delayMs)
{
    if (!board)
        return;
    QPointer<QlUIZizidozevuController> b = board;
    DelayedCall::perform(board.data(), QStringLiteral("popupGuidance"), delayMs, [b] {
        if (b)
            b->popupGuidance();
    });
}

std::shared_ptr<SerialJob> BookBoardHost::runThumbnailJob(std::function<void(const SerialJob &)> job)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    auto *pane = app && board ? dynamic_cast<QlUIDetailViewController *>(app->readerViewController(board->view()->window())) : nullptr;
    return pane ? pane->queueSearch().asyncCancellable(std::move(job)) : nullptr;
}

BookBoardHost::TopicCacheRemover &BookBoardHost::topicCacheRemover()
{
    static TopicCacheRemover remover;
    return remover;
}

void BookBoardHost::removeLocalCacheOfTopic(const QString &topicid)
{
    if (topicCacheRemover())
        topicCacheRemover()(topicid);
    else
        qCInfo(lcBookBoard) << "cloud sync not available: no local cache of" << topicid << "to remove";
}

std::optional<QString> BookBoardHost::askText(const QString &title, const QString &message)
{
    return QlUITopicSelectController::promptForText(title, message,
                                                    [](const QString &t) { return !t.isEmpty(); });
}

AppPrompts *BookBoardHost::prompts()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->prompts() : nullptr;
}

// ---- Panel ----

QlUIBookBoardView::QlUIBookBoardView(std::shared_ptr<BookBoardHost> host, QWidget *parent)
    : QTreeView(parent), m_rows(new BoardRows(this)), m_host(host ? std::move(host) : std::make_shared<BookBoardHost>())
{
    static const bool accessible = [] {
        QAccessible::installFactory(boardAccessible);
        return true;
    }();
    Q_UNUSED(accessible)
    setObjectName(QStringLiteral("bookBoardView"));
    setAccessibleName(tr("Guidance"));
    // The pause between batches: one timer kept for them, started again for each.
    m_batchPause = new QTimer(this);
    m_batchPause->setSingleShot(true);
    m_batchPause->setInterval(100);
    connect(m_batchPause, &QTimer::timeout, this, [this] {
        if (std::function<void()> next = std::exchange(m_nextBatch, {}))
            next();
    });
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setModel(m_rows);
    setItemDelegate(new BoardRowDelegate(this));
    setIconSize(QSize(kBoardThumbSize, kBoardThumbSize));
    // One column as wide as the panel: the header controls never slide under the scroll bar.
    header()->setSectionResizeMode(QHeaderView::Stretch);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_menuIndexList = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}};
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.data(kRowRole).isValid())
            didSelectRow(index.data(kSectionRole).toInt(), index.data(kRowRole).toInt());
    });
    // Escape puts the panel away, also while its search field has the keys: a text field keeps
    // the window's own Escape from it.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { m_host->dismissGuidance(); });
    // Rows scrolled into view ask for their pictures.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { askVisibleThumbnails(); });
}

void QlUIBookBoardView::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    m_viewportFilled = false;
    askVisibleThumbnails();
}

void QlUIBookBoardView::showEvent(QShowEvent *event)
{
    QTreeView::showEvent(event);
    m_viewportFilled = false;
    askVisibleThumbnails();
}

void QlUIBookBoardView::askVisibleThumbnails()
{
    // A hidden panel has no rows on screen; it asks once shown.
    if (isVisible())
        DelayedCall::perform(this, QStringLiteral("visibleThumbnails"), 0, [this] { requestVisibleThumbnails(); });
}

QlUIBookBoardView::~QlUIBookBoardView()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
    cancelBatches();
}

void QlUIBookBoardView::cancelBatches()
{
    m_batchPause->stop();
    m_nextBatch = {};
}

void QlUIBookBoardView::post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

QlTopic *QlUIBookBoardView::currentTopicRecord(QlModelTool &tool)
{
    return tool.getTopicFromId(m_host->currTopic());
}

QString QlUIBookBoardView::documentTitle(QlModelTool &tool, const QString &md5)
{
    // As the tool's title look-up answers for a settings record it finds with a title.
    if (m_openingConfig && md5 == m_openingMd5 && !m_openingConfig->title().isEmpty())
        return m_openingConfig->title();
    return tool.getBookMd5Title(md5);
}

void QlUIBookBoardView::loadData(const QString &md5)
{
    auto tool = QlModelTool::globalInstance();
    QlBookConfig *config = tool && !md5.isEmpty() ? tool->getBookConfigFromMd5AutoCreate(md5, false) : nullptr;
    const QScopedValueRollback<QlBookConfig *> opening(m_openingConfig, config);
    m_openingMd5 = md5;
    m_bookmd5 = config ? config->md5real() : md5;
    m_thumbCache = std::make_unique<QCache<QString, QImage>>(100);
    m_thumbWait.clear();
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->removeObserver(this, QStringLiteral("RefreshHomeWebView"));
    center->removeObserver(this, QStringLiteral("SaveMindMapThumbnail"));
    center->addObserver(this, QStringLiteral("RefreshHomeWebView"), nullptr, [this](const Notification &) { refreshOnChange(); });
    center->addObserver(this, QStringLiteral("SaveMindMapThumbnail"), nullptr,
                        [this](const Notification &n) { saveMindMapThumbnail(n); });
    m_loaded = true;
    if (!m_bookmd5.isEmpty())
        refreshOnChange();
    // A notebook without documents offers to add one.
    QlTopic *t = tool ? currentTopicRecord(*tool) : nullptr;
    if (t && t->localbookmd5().size() <= 63 && t->booklist().isEmpty() && !tool->hasBook(t->localbookmd5()))
        DelayedCall::perform(this, QStringLiteral("delayPopupAddBook"), 200, [this] {
            const int addRow = int(m_books.size()) + 1;
            didSelectRow(1, addRow);
        });
}

void QlUIBookBoardView::clearData()
{
    if (m_searchBar)
        m_searchBar->clearFocus();
    NotificationCenter::defaultCenter()->removeObserver(this);
    m_bookmd5.clear();
    m_loaded = false;
    clearTopics();
    m_searchBarEditing = m_searchBarEditing2 = m_searchBarEditing0 = false;
    refreshContentInset();
}

void QlUIBookBoardView::clearTopics()
{
    DelayedCall::cancelAll(this);
    cancelBatches();
    ++m_generation;
    m_lastTopicOff = m_lastTopicCount = 0;
    m_topicInfoList.clear();
    reloadTable();
    m_thumbCache.reset();
}

void QlUIBookBoardView::refreshOnChange()
{
    auto tool = QlModelTool::globalInstance();
    if (!tool)
        return;
    tool->savedb();
    QlTopic *t = currentTopicRecord(*tool);
    QStringList list = t && !t->booklist().isEmpty() ? t->booklist().split(QLatin1Char('|')) : QStringList();
    if (t && !t->localbookmd5().isEmpty() && !list.contains(t->localbookmd5()))
        list.prepend(t->localbookmd5());
    m_books.clear();
    for (const QString &md5 : std::as_const(list)) {
        if (QlBook *book = tool->getBookFromMd5(md5))
            m_books << book->md5real();
    }
    m_menuIndexList = {{0, 0}};
    for (int i = 1; i <= m_books.size() + 1; ++i)
        m_menuIndexList << QPoint(i, 0);
    for (int kind = 1; kind <= 5; ++kind)
        m_menuIndexList << QPoint(0, kind);
    // The notebook list's first batch builds the table, with the rows above it made here.
    loadTopics(m_searchText);
}

namespace {

enum { kBoardId, kBoardTitle, kBoardDoc, kBoardVisit, kBoardRowKey };

const QStringList &boardRowColumns()
{
    static const QStringList columns{QStringLiteral("topicid"), QStringLiteral("title"), QStringLiteral("localbookmd5"),
                                     QStringLiteral("lastvisit")};
    return columns;
}

// The same with each row's key last, which orders rows of one moment in the store.
const QStringList &boardWholeColumns()
{
    static const QStringList columns = boardRowColumns() + QStringList{QStringLiteral("objectID")};
    return columns;
}

// A notebook row as read, with its last visit (ms since 1970, 0 for none).
struct BoardRead
{
    BoardTopicRow row;
    qint64 visit = 0;
};
using BoardReads = std::vector<BoardRead>;

qint64 boardVisitMs(const QVariant &v)
{
    const QDateTime when = v.toDateTime();
    return when.isValid() ? when.toMSecsSinceEpoch() : 0;
}

// Rows of a search in `boardRowColumns()`'s order.
BoardReads boardReads(const QList<QVariantList> &rows)
{
    BoardReads reads;
    reads.reserve(size_t(rows.size()));
    for (const QVariantList &r : rows)
        reads.push_back({{r.at(kBoardId).toString(), r.at(kBoardTitle).toString(), r.at(kBoardDoc).toString()},
                         boardVisitMs(r.at(kBoardVisit))});
    return reads;
}

// The panel's order of search rows (in the store's order, last visit first): the current
// notebook, the current document's notebooks, then the others by last visit; rows of one
// moment by document, then in the store's order. `keys` receives each listed row's sort key,
// in the list's order.
BoardTopicList boardOrder(BoardReads &&entries, const QString &c, const QString &d, qint64 now,
                          std::vector<qint64> *keys)
{
    const qsizetype n = qsizetype(entries.size());
    // Sort keys are read once per entry, not once per comparison.
    std::vector<qint64> when(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        const BoardRead &e = entries[size_t(i)];
        if (e.row.topicid == c)
            when[size_t(i)] = now + 1000;
        else if (boardSameMd5(e.row.doc, d))
            when[size_t(i)] = now;
        else
            when[size_t(i)] = e.visit;
    }
    // One order on all three keys; the document is compared only between rows of one moment.
    const auto before = [&](int a, int b) {
        if (when[size_t(a)] != when[size_t(b)])
            return when[size_t(a)] > when[size_t(b)];
        const int byDoc = entries[size_t(a)].row.doc.compare(entries[size_t(b)].row.doc);
        return byDoc != 0 ? byDoc < 0 : a < b;
    };
    // Only the current notebook and the current document's move up: the others keep the
    // store's order, which is already theirs unless rows share a moment. The two runs are
    // sorted apart (the second only when it is out of order) and merged: the order is total,
    // so the result is the one sort of them all.
    std::vector<int> raised, others;
    others.reserve(size_t(n));
    for (int i = 0; i < int(n); ++i)
        (when[size_t(i)] != entries[size_t(i)].visit ? raised : others).push_back(i);
    std::sort(raised.begin(), raised.end(), before);
    if (!std::is_sorted(others.begin(), others.end(), before))
        std::sort(others.begin(), others.end(), before);
    std::vector<int> order(static_cast<size_t>(n));
    std::merge(raised.begin(), raised.end(), others.begin(), others.end(), order.begin(), before);
    // Every entry of one document carries the same form of its identity: the greatest of the
    // forms its rows have. Each entry remembers its document's slot, so the table is searched
    // once an entry, and where a document begins in the list is told by the slots alone.
    std::vector<int> slot(static_cast<size_t>(n), -1);
    {
        QHash<QStringView, int> slotOf;
        slotOf.reserve(n);
        std::vector<qsizetype> greatest;
        for (qsizetype i = 0; i < n; ++i) {
            const QString &doc = entries[size_t(i)].row.doc;
            if (doc.isEmpty())
                continue;
            const QStringView key = QStringView(doc).left(32);
            auto it = slotOf.constFind(key);
            int s;
            if (it == slotOf.constEnd()) {
                s = int(greatest.size());
                slotOf.insert(key, s);
                greatest.push_back(i);
            } else {
                s = it.value();
                if (entries[size_t(greatest[size_t(s)])].row.doc < doc)
                    greatest[size_t(s)] = i;
            }
            slot[size_t(i)] = s;
        }
        for (qsizetype i = 0; i < n; ++i) {
            if (slot[size_t(i)] < 0)
                continue;
            const qsizetype form = greatest[size_t(slot[size_t(i)])];
            if (form != i)
                entries[size_t(i)].row.doc = entries[size_t(form)].row.doc;
        }
    }
    BoardTopicList list;
    list.rows.reserve(n);
    list.startsDocument.reserve(size_t(n));
    keys->clear();
    keys->reserve(size_t(n));
    int previous = -1;
    for (int i : order) {
        list.rows << std::move(entries[size_t(i)].row);
        // Rows without a document (slot -1) are one document of their own kind.
        list.startsDocument.push_back(!list.startsDocument.empty() && slot[size_t(i)] != previous);
        previous = slot[size_t(i)];
        keys->push_back(when[size_t(i)]);
    }
    return list;
}

// The same notebooks as the library's search without words: live ones with a document,
// decks left out (most notebooks have no options to look into).
const store::Predicate &boardListPredicate()
{
    return TopicSearch::wordless(false);
}

store::FetchRequest boardListRequest(const store::Predicate &predicate, int limit)
{
    store::FetchRequest request(QlTopic::entityName());
    request.setPredicate(predicate);
    request.setSortDescriptors({{QStringLiteral("lastvisit"), false}});
    request.setPropertiesToFetch(boardRowColumns());
    if (limit > 0) {
        // Nearly every notebook passes, so walking the last-visit index stops soonest.
        request.setFetchLimit(limit);
        request.setScansInSortOrder(true);
    }
    return request;
}

// The first batch's short read and the whole list, kept so the store makes their SQL once and
// keeps their statements.
const store::FetchRequest &boardHeadRequest()
{
    static const store::FetchRequest request = boardListRequest(boardListPredicate(), kBoardBatch + 16);
    return request;
}

// The whole list in the table's own order: SQLite then neither walks the last-visit index,
// looking each row up in the table, nor sorts; the rows are put in order after the read.
const store::FetchRequest &boardWholeRequest()
{
    static const store::FetchRequest request = [] {
        store::FetchRequest r(QlTopic::entityName());
        r.setPredicate(boardListPredicate());
        r.setPropertiesToFetch(boardWholeColumns());
        return r;
    }();
    return request;
}

// Rows of one of the panel's notebook searches without words read straight from the store's
// columns. Nothing when notebooks wait unsaved (their rows would not be the records' values)
// or the read fails.
std::optional<BoardReads> boardStoreRows(QlModelTool &tool, const store::FetchRequest &request)
{
    store::Context *context = tool.managedObjectContext();
    if (!context || context->hasPendingChangesOf(QlTopic::entityName()))
        return std::nullopt;
    BoardReads reads;
    Result<void> done = context->readRows(request, [&reads](const store::RowCursor &row) {
        reads.push_back({{row.text(kBoardId), row.text(kBoardTitle), row.text(kBoardDoc)}, row.dateMs(kBoardVisit)});
    });
    if (!done)
        return std::nullopt;
    return reads;
}

// The whole list of the search without words, in the store's order of a read sorted by last
// visit (latest first, none last, then by row key). Nothing as for boardStoreRows.
std::optional<BoardReads> boardWholeRows(QlModelTool &tool, qsizetype expected)
{
    store::Context *context = tool.managedObjectContext();
    if (!context || context->hasPendingChangesOf(QlTopic::entityName()))
        return std::nullopt;
    struct Place
    {
        bool nil;
        double visit; // as stored, so rows of one millisecond keep the store's order
        qint64 key;
    };
    BoardReads reads;
    std::vector<Place> places;
    reads.reserve(size_t(expected));
    places.reserve(size_t(expected));
    Result<void> done = context->readRows(boardWholeRequest(), [&](const store::RowCursor &row) {
        reads.push_back({{row.text(kBoardId), row.text(kBoardTitle), row.text(kBoardDoc)}, row.dateMs(kBoardVisit)});
        const bool nil = row.isNil(kBoardVisit);
        places.push_back({nil, nil ? 0.0 : row.real(kBoardVisit), row.integer(kBoardRowKey)});
    });
    if (!done)
        return std::nullopt;
    std::vector<int> order(reads.size());
    std::iota(order.begin(), order.end(), 0);
    const auto earlier = [&places](int a, int b) {
        const Place &x = places[size_t(a)], &y = places[size_t(b)];
        if (x.nil != y.nil)
            return y.nil;
        if (x.visit != y.visit)
            return x.visit > y.visit;
        return x.key < y.key;
    };
    if (std::is_sorted(order.begin(), order.end(), earlier))
        return reads;
    std::sort(order.begin(), order.end(), earlier);
    BoardReads sorted;
    sorted.reserve(reads.size());
    for (int i : order)
        sorted.push_back(std::move(reads[size_t(i)]));
    return sorted;
}

// The rows of the panel's search for `text`, in the store's order; `expected` rows make room.
BoardReads boardSearchRows(QlModelTool &tool, const QString &text, qsizetype expected)
{
    if (text.isEmpty()) {
        if (std::optional<BoardReads> rows = boardWholeRows(tool, expected))
            return std::move(*rows);
    }
    return boardReads(tool.searchTopicRowValues(text, QString(), true, false, false, false, boardRowColumns()));
}

} // namespace

int QlUIBookBoardView::loadTopics(const QString &searchText)
{
    auto tool = QlModelTool::globalInstance();
    if (!tool)
        return 0;
    DelayedCall::cancelAll(this);
    cancelBatches();
    ++m_generation;
    m_lastTopicOff = m_lastTopicCount = 0;
    m_topicInfoList.clear();
    m_batches = 0;
    m_loadNow = QDateTime::currentMSecsSinceEpoch();
    m_loadText = searchText;
    const QString c = m_host->currTopic();
    QlTopic *current = currentTopicRecord(*tool);
    const QString d = current ? current->localbookmd5() : QString();
    std::vector<qint64> keys;
    // Opening the panel shows its first batch from a short read: the notebooks visited last and
    // those of the current notebook and document. Their order holds as far as every row of
    // the whole list sorting there is among them; the whole list follows with the next batch.
    if (searchText.isEmpty() && !m_searchBarEditing) {
        const int headRows = kBoardBatch + 16;
        std::optional<BoardReads> head = boardStoreRows(*tool, boardHeadRequest());
        if (head && qsizetype(head->size()) == headRows) {
            const qint64 floor = head->back().visit;
            // The current notebook, and every identity that begins as the current document's
            // does, as a range the index serves.
            QList<store::Predicate> wanted{store::Predicate::compare(QStringLiteral("topicid"), store::CompareOp::Equal, c)};
            if (!d.isEmpty()) {
                const QString md5 = d.left(32);
                const QString key = QStringLiteral("localbookmd5");
                wanted << store::Predicate::andOf({store::Predicate::compare(key, store::CompareOp::GreaterOrEqual, md5),
                                                   store::Predicate::compare(key, store::CompareOp::Less, md5 + QChar(0xFFFF))});
            }
            std::optional<BoardReads> more;
            if (floor > 0)
                more = boardStoreRows(*tool, boardListRequest(store::Predicate::andOf({boardListPredicate(),
                                                                                       store::Predicate::orOf(wanted)}),
                                                              0));
            if (more) {
                QSet<QString> seen;
                seen.reserve(qsizetype(head->size()));
                for (const BoardRead &r : std::as_const(*head))
                    seen.insert(r.row.topicid);
                // Rows beyond the first read come after all of it in the store's order.
                for (BoardRead &r : *more)
                    if (!seen.contains(r.row.topicid))
                        head->push_back(std::move(r));
                auto list = std::make_shared<BoardTopicList>(boardOrder(std::move(*head), c, d, m_loadNow, &keys));
                // Every notebook missing here sorts at or below the first read's last visit.
                const qsizetype sure = std::find_if(keys.begin(), keys.end(), [floor](qint64 k) { return k <= floor; }) - keys.begin();
                list->rows.resize(sure);
                list->startsDocument.resize(size_t(sure));
                loadTopicsObjects(list, false, m_generation, false);
                return int(m_topicInfoList.size());
            }
        }
    }
    auto list = std::make_shared<BoardTopicList>(boardOrder(boardSearchRows(*tool, searchText, m_wholeRows), c, d, m_loadNow, &keys));
    const int rows = int(list->rows.size());
    loadTopicsObjects(list, m_searchBarEditing, m_generation, true);
    return rows;
}

void QlUIBookBoardView::loadWholeTopicList(int generation)
{
    auto tool = QlModelTool::globalInstance();
    if (!tool || generation != m_generation)
        return;
    const QString c = m_host->currTopic();
    QlTopic *current = currentTopicRecord(*tool);
    const QString d = current ? current->localbookmd5() : QString();
    std::vector<qint64> keys;
    auto list = std::make_shared<BoardTopicList>(
        boardOrder(boardSearchRows(*tool, m_loadText, m_wholeRows), c, d, m_loadNow, &keys));
    const QList<BoardTopicRow> &rows = list->rows;
    if (m_loadText.isEmpty())
        m_wholeRows = rows.size();
    const qsizetype shown = m_topicInfoList.size();
    bool same = shown <= rows.size();
    for (qsizetype i = 0; same && i < shown; ++i) {
        same = rows.at(i).topicid == m_topicInfoList.at(i).topicid;
        if (same)
            m_topicInfoList[i].doc = rows.at(i).doc; // the form the whole list settled on
    }
    if (same && shown > 0) {
        // Go on from the row that ended the first batch, as the batches of one list do.
        m_lastTopicOff = int(shown);
        m_lastTopicCount = 0;
    } else {
        // The library changed since the first read: the whole list again, from the top.
        m_topicInfoList.clear();
        m_shownGeneration = -1;
        m_lastTopicOff = m_lastTopicCount = 0;
    }
    loadTopicsObjects(list, false, generation, true);
}

void QlUIBookBoardView::loadTopicsObjects(const std::shared_ptr<BoardTopicList> &list, bool searchEdit, int generation,
                                          bool whole)
{
    if (generation != m_generation)
        return;
    int limit = searchEdit ? 1000 : kBoardBatch;
    // Rows published below the bottom of the viewport show nothing new until the table scrolls:
    // past the first batch, while the list's end is out of view, a batch takes the typing
    // step's rows, so a long list comes in a few batches instead of one per 50 rows (and the
    // table lays its rows out once a batch). With the list's end in view, batches stay as small
    // as the first.
    const bool endInView = isVisible() && verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    if (!m_topicInfoList.isEmpty() && !endInView)
        limit = 1000;
    auto reload = [&] {
        // Later batches of one search only add rows below the ones shown.
        if (m_shownGeneration == m_generation && m_topicItemOffset >= 0 && m_shownTopicRows <= m_topicInfoList.size()) {
            appendTopicRows();
            return;
        }
        m_searchBarEditing2 = searchEdit;
        reloadTable();
        m_searchBarEditing2 = false;
    };
    QList<BoardTopicRow> &rows = list->rows;
    // The rows before `end` become the published ones, moved: the list is the panel's own.
    auto publish = [&](qsizetype end) {
        if (m_topicInfoList.capacity() < rows.size())
            m_topicInfoList.reserve(rows.size());
        for (qsizetype k = m_topicInfoList.size(); k < end; ++k)
            m_topicInfoList << std::move(rows[k]);
        ++m_batches;
        reload();
    };
    // A batch goes on from the row that began it, which begins no document of its own.
    qsizetype i = m_lastTopicOff;
    const qsizetype start = i;
    while (i < rows.size()) {
        if (i != start && list->startsDocument[size_t(i)]) {
            m_lastTopicCount = 0;
            m_lastTopicOff = int(i);
            // A run boundary: publish what is ready and go on 0.1 s later.
            if (i > m_topicInfoList.size() + limit) {
                publish(i);
                const int gen = generation;
                if (!whole)
                    m_nextBatch = [this, gen] { loadWholeTopicList(gen); };
                else
                    m_nextBatch = [this, list, searchEdit, gen] { loadTopicsObjects(list, searchEdit, gen, true); };
                m_batchPause->start();
                return;
            }
        }
        ++m_lastTopicCount;
        ++i;
    }
    if (!whole) {
        // A short first read that cannot say where its first batch ends: the whole list now.
        loadWholeTopicList(generation);
        return;
    }
    if (m_lastTopicCount == 0 && i == m_topicInfoList.size()) {
        reload();
        return;
    }
    publish(i);
    m_lastTopicOff += m_lastTopicCount;
}

QString QlUIBookBoardView::getOpenBookOfTopic(const QString &topicid) const
{
    auto tool = QlModelTool::globalInstance();
    QlTopic *t = tool ? tool->getTopicFromId(topicid) : nullptr;
    if (!t)
        return {};
    if (tool->hasBook(t->localbookmd5()))
        return t->localbookmd5();
    for (const QString &md5 : t->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (QlBook *book = tool->getBookFromMd5(md5))
            return book->md5real();
    }
    return t->localbookmd5();
}

int QlUIBookBoardView::bookIndexInTopic(const QString &md5, QlTopic *topic)
{
    if (!topic)
        return -1;
    if (boardSameMd5(md5, topic->localbookmd5()))
        return 0;
    const QStringList list = topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (int i = 0; i < list.size(); ++i) {
        if (boardSameMd5(list.at(i), md5))
            return i + 1;
    }
    return -1;
}

bool QlUIBookBoardView::isSectionCheck(int kind)
{
    if (m_host->sideNotesReviewing())
        return kind == 3;
    const int mode = m_host->displayMode();
    if (mode == 2)
        return kind == 0;
    if (mode <= 1 && kind == 1)
        return m_host->notesSwitchSegment() == 0;
    if (mode <= 1 && kind == 2)
        return m_host->notesSwitchSegment() == 1;
    return false;
}

void QlUIBookBoardView::reloadTable()
{
    auto tool = QlModelTool::globalInstance();
    if (m_searchBar) {
        m_searchBar->removeEventFilter(this);
        m_searchBar->clearFocus();
    }
    m_topicItemOffset = -1;
    m_viewportFilled = false;
    const QString theme = AppDelegate::sharedInstance() ? AppDelegate::sharedInstance()->currentTheme() : QString();
    const QString background = QlTheme::color(QlTheme::Role::Notebook, theme).name();
    if (background != m_background) {
        // By palette, not a style sheet: under one every row's controls are polished by it.
        m_background = background;
        viewport()->setBackgroundRole(QPalette::Window);
        QPalette p = viewport()->palette();
        p.setColor(QPalette::Window, QColor(background));
        viewport()->setPalette(p);
    }
    // The header rows leave their places, which the table deletes as it is made anew.
    for (QWidget *row : {static_cast<QWidget *>(m_booksHeader), static_cast<QWidget *>(m_notebooksHeader)}) {
        if (row) {
            row->hide();
            row->setParent(this);
        }
    }
    std::vector<BoardRows::Fixed> fixed;
    fixed.push_back({0, 0, boardText("Library"), 80, false, boardPicture(QStringLiteral("back50"))});
    if (!m_loaded) {
        m_rows->reset(std::move(fixed), 0, 0, QString());
        return;
    }
    QlTopic *current = tool ? currentTopicRecord(*tool) : nullptr;
    const QString booksTitle = boardText("BooksOfZizidozevu").arg(current ? current->title() : QString());
    const int booksHeader = int(fixed.size());
    // A header's text is its accessible name only: its row widget draws it.
    fixed.push_back({-1, -1, booksTitle, 40, false});
    const char *kinds[] = {"Reading & Notetaking", "Organizing by outline", "Thinking by mindmap",
                           "Reviewing by flashcards", nullptr, "Export"};
    const char *kindPictures[] = {"literature50", "list50", "active_directory50", "flashcards50",
                                  "speaker50", "upload50"};
    const QString reader = m_host->readerBookMd5();
    for (int i = 0; i < m_menuIndexList.size(); ++i) {
        const QPoint entry = m_menuIndexList.at(i);
        const int r = entry.x(), k = entry.y();
        BoardRows::Fixed row{1, i, QString(), 60, false};
        if (r == 0) {
            row.text = k == 4 ? boardText(m_host->speaking() ? "StopSpeech" : "CardsToSpeech") : boardText(kinds[k]);
            row.checked = isSectionCheck(k);
            if (k >= 0 && k < int(std::size(kindPictures)))
                row.picture = boardPicture(QString::fromLatin1(kindPictures[k]));
        } else if (r <= m_books.size()) {
            const QString md5 = m_books.at(r - 1);
            row.text = tool ? documentTitle(*tool, md5) : md5;
            const int index = bookIndexInTopic(md5, current);
            if (index > 0)
                row.text = QStringLiteral("(%1) %2").arg(index).arg(row.text);
            row.checked = boardSameMd5(md5, reader) && isSectionCheck(0);
            row.picture = boardDocumentPicture(tool.get(), md5, devicePixelRatioF());
            row.thumbnail = !row.picture.isNull();
            if (row.picture.isNull())
                row.picture = boardPicture(QStringLiteral("literature50"));
            row.nested = true;
        } else {
            row.text = boardText("Create new reference");
            row.picture = boardPicture(QStringLiteral("plus50"));
            row.nested = true;
        }
        fixed.push_back(std::move(row));
    }
    const int notebooksHeader = int(fixed.size());
    fixed.push_back({-1, -1, boardText("Zizidozevus"), 50, false});
    m_topicItemOffset = int(fixed.size());
    m_shownTopicRows = 0;
    m_shownGeneration = m_generation;
    m_rows->reset(std::move(fixed), 0, m_insetBottom, m_host->currTopic());
    auto *books = static_cast<BoardHeaderRow *>(m_booksHeader.data());
    if (books)
        books->setTitle(booksTitle);
    else
        m_booksHeader = books = new BoardHeaderRow(booksTitle);
    setIndexWidget(m_rows->index(booksHeader), new BoardHeaderSlot(books));
    // The notebooks' header with its controls is made once and kept.
    if (!m_notebooksHeader) {
        auto *row = new BoardHeaderRow(boardText("Zizidozevus"));
        auto *create = new QToolButton;
        create->setObjectName(QStringLiteral("boardNewNotebook"));
        create->setText(QStringLiteral("+"));
        create->setAccessibleName(tr("New notebook"));
        create->setToolTip(tr("New notebook"));
        create->setAutoRaise(true);
        connect(create, &QToolButton::clicked, this, [this] {
            // After the press has returned: the dialog may close the panel.
            DelayedCall::perform(this, QStringLiteral("createNewNotebook"), 0, [this] { createNewNotebook(); });
        });
        row->addTrailing(create);
        auto *field = new QLineEdit;
        field->setObjectName(QStringLiteral("boardSearch"));
        field->setAccessibleName(tr("Search notebooks"));
        field->setPlaceholderText(tr("Search"));
        field->setMaximumWidth(195);
        field->setMinimumWidth(120);
        connect(field, &QLineEdit::textEdited, this, [this] { searchTextChanged(); });
        // The search button ends editing.
        connect(field, &QLineEdit::returnPressed, field, [field] { field->clearFocus(); });
        row->addTrailing(field);
        m_notebooksHeader = row;
        m_searchBar = field;
    }
    QLineEdit *field = m_searchBar;
    if (field->text() != m_searchText)
        field->setText(m_searchText);
    field->installEventFilter(this);
    setIndexWidget(m_rows->index(notebooksHeader), new BoardHeaderSlot(m_notebooksHeader));
    appendTopicRows();
    if (!m_bookmd5.isEmpty() && (m_searchBarEditing || m_searchBarEditing2 || m_searchBarEditing0)) {
        field->setFocus();
        QPointer<QLineEdit> later(field);
        DelayedCall::perform(this, QStringLiteral("refreshFocus"), 200, [later] {
            if (later)
                later->setFocus();
        });
    }
    askVisibleThumbnails();
}

void QlUIBookBoardView::appendTopicRows()
{
    if (m_topicItemOffset < 0 || m_shownTopicRows >= m_topicInfoList.size())
        return;
    m_shownTopicRows = int(m_topicInfoList.size());
    m_rows->showTopics(m_shownTopicRows, m_host->currTopic());
    // Rows added below a full viewport show nothing new until it scrolls or grows.
    if (!m_viewportFilled)
        askVisibleThumbnails();
}

QModelIndex QlUIBookBoardView::topicIndex(int row) const
{
    if (m_topicItemOffset < 0 || row < 0 || row >= m_topicInfoList.size() || row >= m_rows->topics())
        return {};
    return m_rows->index(m_topicItemOffset + row);
}

void QlUIBookBoardView::setRowPicture(int row, const QImage *image)
{
    const QModelIndex index = topicIndex(row);
    if (!index.isValid())
        return;
    m_rows->setPicture(index, m_topicInfoList.at(row).topicid, image);
}

QImage QlUIBookBoardView::cachedThumbnail(const QString &topicid) const
{
    const QImage *image = m_thumbCache ? m_thumbCache->object(topicid) : nullptr;
    return image ? *image : QImage();
}

QImage QlUIBookBoardView::rowThumbnail(int row) const
{
    const QModelIndex index = topicIndex(row);
    const QIcon *icon = index.isValid() ? m_rows->picture(m_topicInfoList.at(row).topicid) : nullptr;
    return icon ? icon->pixmap(kBoardThumbSize, kBoardThumbSize).toImage() : QImage();
}

void QlUIBookBoardView::requestVisibleThumbnails()
{
    if (!isVisible() || !m_thumbCache || m_topicItemOffset < 0 || m_topicInfoList.isEmpty())
        return;
    const int bottom = viewport()->height();
    m_viewportFilled = false;
    for (QModelIndex index = indexAt(QPoint(1, 1)); index.isValid(); index = indexBelow(index)) {
        if (visualRect(index).top() > bottom) {
            m_viewportFilled = true;
            break;
        }
        const int row = index.row() - m_topicItemOffset;
        if (row < 0 || row >= m_rows->topics() || row >= m_topicInfoList.size())
            continue;
        const QString id = m_topicInfoList.at(row).topicid;
        if (const QImage *image = m_thumbCache->object(id)) {
            if (!m_rows->picture(id))
                setRowPicture(row, image);
            continue;
        }
        if (m_rows->picture(id))
            setRowPicture(row, nullptr);
        if (id.isEmpty() || m_thumbWait.contains(id))
            continue;
        auto render = std::make_shared<mindmap::MindMapThumbnailRender>(
            id, QString(), QString(), QSizeF(320, 320), 0.3, QlModelTool::globalInstance(),
            mindmap::MapEnvironment::fromApplication());
        render->setTokenId(kBoardThumbToken);
        auto job = [render, id](const SerialJob &j) {
            if (j.isCancelled())
                return;
            render->run();
            // A map with nothing to draw posts nothing: say the render is over so it can be
            // asked again later.
            AsyncTaskManager::performBlockOnMain([id] {
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("SaveMindMapThumbnail"), nullptr,
                    {{QStringLiteral("tokenId"), kBoardThumbToken},
                     {QStringLiteral("topicid"), id},
                     {QStringLiteral("renderEnded"), true}});
            });
        };
        if (std::shared_ptr<SerialJob> handle = m_host->runThumbnailJob(std::move(job)))
            m_thumbWait.insert(id, handle);
    }
}

void QlUIBookBoardView::saveMindMapThumbnail(const Notification &n)
{
    const QVariantMap &info = n.userInfo;
    const QString id = info.value(QStringLiteral("topicid")).toString();
    if (id.isEmpty() || !m_thumbCache)
        return;
    auto retryLater = [this, id] {
        // A render that gave no picture may be asked again 5 s later.
        const std::shared_ptr<SerialJob> job = m_thumbWait.value(id);
        if (!job)
            return;
        QPointer<QlUIBookBoardView> self(this);
        DelayedCall::perform(this, QStringLiteral("thumbRetry:") + id, 5000, [self, id, job] {
            if (self && self->m_thumbWait.value(id) == job)
                self->m_thumbWait.remove(id);
        });
    };
    if (info.value(QStringLiteral("renderEnded")).toBool()) {
        if (!m_thumbCache->contains(id))
            retryLater();
        return;
    }
    const QImage image = info.value(QStringLiteral("image")).value<QImage>();
    QImage shown;
    if (!image.isNull()) {
        // In the screen's pixels, and said so, so the row's icon draws it sharp on a dense screen.
        shown = WidgetImages::fittedImage(image, QSize(kBoardThumbSize, kBoardThumbSize), Qt::KeepAspectRatio,
                                          devicePixelRatioF());
        m_thumbCache->insert(id, new QImage(shown));
        m_thumbWait.remove(id);
    } else {
        retryLater();
    }
    // The first row on screen showing that notebook takes the picture (or loses its old one).
    const int bottom = viewport()->height();
    for (QModelIndex index = indexAt(QPoint(1, 1)); index.isValid(); index = indexBelow(index)) {
        if (visualRect(index).top() > bottom)
            break;
        const int row = index.row() - m_topicItemOffset;
        if (row < 0 || row >= m_rows->topics() || row >= m_topicInfoList.size())
            continue;
        if (m_topicInfoList.at(row).topicid == id) {
            setRowPicture(row, shown.isNull() ? nullptr : &shown);
            break;
        }
    }
}

void QlUIBookBoardView::deleteTopicRowLater(int row)
{
    DelayedCall::perform(this, QStringLiteral("deleteTopicRow"), 0, [this, row] { deleteTopicRow(row); });
}

QMenu *QlUIBookBoardView::topicRowMenu(const QModelIndex &index, QWidget *parent)
{
    if (!index.isValid() || index.data(kSectionRole).toInt() != 2 || !index.data(kRowRole).isValid())
        return nullptr;
    const int row = index.data(kRowRole).toInt();
    auto *menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *remove = menu->addAction(tr("Delete Notebook"));
    remove->setObjectName(QStringLiteral("deleteNotebook"));
    connect(remove, &QAction::triggered, this, [this, row] { deleteTopicRowLater(row); });
    return menu;
}

void QlUIBookBoardView::contextMenuEvent(QContextMenuEvent *event)
{
    // Where a touch screen swipes a notebook row away, the mouse asks its menu.
    if (QMenu *menu = topicRowMenu(indexAt(event->pos()), this)) {
        menu->popup(event->globalPos());
        event->accept();
        return;
    }
    QTreeView::contextMenuEvent(event);
}

void QlUIBookBoardView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex index = currentIndex();
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && index.data(kSectionRole).toInt() == 2
        && index.data(kRowRole).isValid()) {
        deleteTopicRowLater(index.data(kRowRole).toInt());
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

bool QlUIBookBoardView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_searchBar) {
        if (event->type() == QEvent::FocusIn)
            searchBarDidBeginEditing();
        else if (event->type() == QEvent::FocusOut)
            searchBarDidEndEditing();
    }
    return QTreeView::eventFilter(watched, event);
}

void QlUIBookBoardView::searchBarDidBeginEditing()
{
    DelayedCall::cancel(this, QStringLiteral("clearEditing0"));
    m_searchBarEditing0 = true;
    DelayedCall::cancel(this, QStringLiteral("refreshContentInset"));
    refreshContentInset();
}

void QlUIBookBoardView::searchBarDidEndEditing()
{
    DelayedCall::perform(this, QStringLiteral("clearEditing0"), 200, [this] { m_searchBarEditing0 = false; });
    DelayedCall::perform(this, QStringLiteral("refreshContentInset"), 300, [this] { refreshContentInset(); });
}

void QlUIBookBoardView::refreshContentInset()
{
    int inset = 0;
    if (m_searchBarEditing0) {
        const QWidget *root = window();
        inset = root && root->width() > root->height() ? 452 : 364;
    }
    if (inset == m_insetBottom)
        return;
    m_insetBottom = inset;
    // The room is an empty last row, so the rows above can still be scrolled clear of the
    // keyboard without the table shrinking.
    m_rows->setSpacer(m_loaded && m_topicItemOffset >= 0 ? inset : 0);
}

void QlUIBookBoardView::searchTextChanged()
{
    DelayedCall::perform(this, QStringLiteral("delayTextChange"), 500, [this] {
        m_searchBarEditing = true;
        const QString text = m_searchBar ? m_searchBar->text() : m_searchText;
        if (text != m_searchText) {
            m_searchText = text;
            loadTopics(text);
        }
        m_searchBarEditing = false;
    });
}

void QlUIBookBoardView::didSelectRow(int section, int row)
{
    if (section == 0) {
        m_host->goRoot();
        return;
    }
    if (section == 1) {
        if (row < 0 || row >= m_menuIndexList.size())
            return;
        m_host->closeNoteEdit();
        const QPoint entry = m_menuIndexList.at(row);
        const int r = entry.x(), k = entry.y();
        if (k == 0) {
            const int m = std::max(r - 1, 0);
            if (m < m_books.size()) {
                m_host->setDisplayMode(2);
                post(QStringLiteral("ChangeCurrentTopic"),
                     {{QStringLiteral("topicid"), m_host->currTopic()}, {QStringLiteral("bookmd5"), m_books.at(m)}});
            } else if (m == m_books.size()) {
                m_host->popAddDocument(this, m_host->currTopic());
                return; // the panel stays open
            }
        } else {
            if ((k == 1 || k == 2) && m_host->displayMode() == 2)
                m_host->setDisplayMode(0);
            if (k == 5)
                m_host->setDisplayMode(0);
            m_host->runKind(k);
        }
        m_host->dismissGuidance();
        return;
    }
    if (section == 2 && row >= 0 && row < m_topicInfoList.size()) {
        const QString topicid = m_topicInfoList.at(row).topicid;
        post(QStringLiteral("ChangeCurrentTopic"),
             {{QStringLiteral("topicid"), topicid}, {QStringLiteral("bookmd5"), getOpenBookOfTopic(topicid)}});
        m_host->dismissGuidance();
    }
}

void QlUIBookBoardView::createNewNotebook()
{
    if (m_searchBar)
        m_searchBar->clearFocus();
    auto tool = QlModelTool::globalInstance();
    store::Context *context = tool ? tool->managedObjectContext() : nullptr;
    if (!context)
        return;
    const std::optional<QString> title = m_host->askText(boardText("InputNotebookTitle"), boardText("InputNotebookName"));
    if (!title || title->isEmpty())
        return;
    auto *topic = dynamic_cast<QlTopic *>(context->insertNewObject(QlTopic::entityName()));
    if (!topic)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString topicid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    topic->setTopicid(topicid);
    topic->setDate(now);
    // A notebook of its own: its document identity is made from the title and names no file.
    topic->setLocalbookmd5(QlDocIdentity::dataMD5(title->toUtf8()));
    topic->setTitle(*title);
    topic->setSyncdirty(true);
    topic->setLastvisit(now);
    tool->setTopicDirty(topicid);
    const QString md5 = topic->localbookmd5();
    post(QStringLiteral("saveDatabase"));
    post(QStringLiteral("RefreshHomeWebView"));
    std::shared_ptr<BookBoardHost> host = m_host; // the panel is cleared when it closes
    host->dismissGuidance();
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ChangeCurrentTopic"), this, {{QStringLiteral("topicid"), topicid}, {QStringLiteral("bookmd5"), md5}});
    // Reopened, the panel offers to add a document to the new notebook.
    host->popupGuidanceLater(500);
}

bool QlUIBookBoardView::deleteTopicRow(int row)
{
    auto tool = QlModelTool::globalInstance();
    AppPrompts *prompts = m_host->prompts();
    if (!tool || row < 0 || row >= m_topicInfoList.size())
        return false;
    if (row == 0) {
        if (prompts)
            prompts->runAlert({QString(), boardText("CannotDeleteCurrent"), QString(), {bsText("OKButton")}});
        return false;
    }
    const QString topicid = m_topicInfoList.at(row).topicid;
    QlTopic *t = tool->getTopicFromId(topicid);
    if (!t)
        return false;
    const int answer = prompts ? prompts->runAlert({boardText("DeleteNoteBookAlertTitle"),
                                                    boardText("DeleteNoteBookAlertMsg").arg(t->title()), QString(),
                                                    {bsText("OKButton"), bsText("CancelButton")}})
                               : 1;
    if (answer != 0)
        return false;
    // Other devices learn of the deletion through the settings record.
    if (store::Record *setting = tool->getSetting()) {
        QVariantMap status = setting->valueForKey(QStringLiteral("uistatus")).toMap();
        QStringList deleted = status.value(QStringLiteral("deltopics")).toStringList();
        deleted << topicid;
        status.insert(QStringLiteral("deltopics"), deleted);
        setting->setValueForKey(QStringLiteral("uistatus"), status);
    }
    if (tool->getTopicsOfBook(t->localbookmd5()).size() == 1)
        post(QStringLiteral("PopulateShelf"));
    tool->deleteTopic(topicid);
    m_host->removeLocalCacheOfTopic(topicid);
    post(QStringLiteral("saveDatabase"));
    post(QStringLiteral("RefreshHomeWebView"));
    return true;
}
