// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUIMenuController.h"

#include "QlMenuCommands.h"
#include "QlMenuTableView.h"
#include "QlUIMenuCell.h"
#include "ShellUiLook.h"

#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/Button.h>
#include <platform/ui/NavigationController.h>
#include <widgets/FlatLook.h>
#include <widgets/QlWidgetHost.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

// Serves a menu table from row dictionaries held as plain variants and carries out the rows'
// commands. The table asks for its shape, heights, headers and cell contents, and each answer is
// worked out from the command table and sections at the moment of the call, so changed data shows
// after a reload. A chosen row either sends its command or, when it has segments, opens a second
// controller of the same class whose rows send their choice back here. That choice is written into
// this controller's table before the row's own command goes out.
const QString kSegmentValueChanged = QStringLiteral("segmentValueChanged:");

// An index out of range gives an empty map, so lookups on it fall back to false, 0 or an invalid
// variant and callers need no check of their own.
QVariantMap sectionAt(const QVariantList &sections, int s)
{
    return s >= 0 && s < sections.size() ? sections.at(s).toMap() : QVariantMap();
}

// Draws in a 36 by 36 point square centred on (18, 18). The offset o centres the disc: a diameter
// of 18 gives 18 - 9 = 9, so the disc runs from 9 to 27.
QImage circleImage(double diameter, const QColor &fill, bool selected)
{
    const double scale = FlatLook::screenScale();
    // The pixel buffer grows with the screen scale while the device pixel ratio keeps the
    // painter's coordinates in points: at scale 2 the image has 72 pixels a side, and the numbers
    // below stay the same.
    QImage image(QSize(36, 36) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double o = 18 - diameter / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(o, o, diameter, diameter));
    if (selected) {
        QColor ring;
        ring.setRgbF(1, 0.5f, 1, 1);
        p.setPen(QPen(ring, 3));
        p.setBrush(Qt::NoBrush);
        // The ring's centre line lies 2 points outside the disc. With a 3 point pen it covers 0.5
        // to 3.5 points beyond the disc's edge, which leaves a thin gap between the two.
        const double d = diameter + 4;
        p.drawEllipse(QRectF(18 - d / 2, 18 - d / 2, d, d));
    }
    return image;
}

} // namespace

// Every instance registers the command, submenus too, since they are built from this same class.
QlUIMenuController::QlUIMenuController(QObject *parent)
    : ViewController(parent)
{
    // The one command submenu rows send back to their parent menu.
    QlMenuCommands::registerCommand(this, kSegmentValueChanged, [this](const QVariant &param) {
        segmentValueChanged(param.toMap());
    });
}

QlUIMenuController::~QlUIMenuController() = default;

void QlUIMenuController::loadView()
{
    auto *root = new QWidget;
    root->resize(300, 400);
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new QlMenuTableView(this, root);
    layout->addWidget(m_table);
    setView(root);
    // A menu left open while the colours change (from the menu bar) takes them at once.
    NotificationCenter::defaultCenter()->addObserver(this, kRefreshThemeNotification, nullptr,
                                                     [this](const Notification &) {
                                                         // Appearing is also what applies the colours, so it
                                                         // is reused here for a menu on screen. A hidden one
                                                         // is skipped and picks up the new colours when it
                                                         // next appears.
                                                         if (view()->isVisible())
                                                             viewWillAppear(false);
                                                     });
}

QlMenuTableView *QlUIMenuController::menuTableView()
{
    // Called for its effect: the table is created in loadView(), so the view has to exist before
    // m_table is read.
    view();
    return m_table;
}

void QlUIMenuController::viewWillAppear(bool)
{
    if (!m_table)
        return;
    QPalette p = m_table->palette();
    p.setColor(QPalette::Window, ShellUiLook::color(QlTheme::Role::BookPage));
    p.setColor(QPalette::Base, ShellUiLook::color(QlTheme::Role::BookPage));
    m_table->setPalette(p);
    // The viewport is a widget of its own and covers the scroll area's middle, so it needs the
    // palette and the background fill as well.
    m_table->viewport()->setAutoFillBackground(true);
    m_table->viewport()->setPalette(p);
    m_table->setSeparatorColor(FlatLook::mix(ShellUiLook::color(QlTheme::Role::Text),
                                                  ShellUiLook::color(QlTheme::Role::HighlightBlend),
                                                  0.2));
    // Comes last because header colours are read when a header is built; headers already made
    // would otherwise keep the old ones.
    m_table->reloadData();
}

// Without sections the whole command table counts as one section, numbered 0.
int QlUIMenuController::numberOfSections() const
{
    return m_sections.isEmpty() ? 1 : int(m_sections.size());
}

int QlUIMenuController::numberOfRowsInSection(int section) const
{
    if (section >= 0 && section < m_sections.size())
        return sectionAt(m_sections, section).value(QStringLiteral("count")).toInt();
    // Reached for the single implied section, and for any section number outside the list; the
    // answer is then the length of the whole table.
    return int(m_commandTable.size());
}

// Turns a table position into an index of the flat command table. In a section with offset 3, row
// 2 is entry 5; without sections the offset is 0 and the row is the index. The result isn't range
// checked, so callers test it before use.
int QlUIMenuController::commandIndex(int section, int row) const
{
    const int offset = section >= 0 && section < m_sections.size()
                           ? sectionAt(m_sections, section).value(QStringLiteral("offset")).toInt()
                           : 0;
    return offset + row;
}

QVariantMap QlUIMenuController::rowAt(int section, int row) const
{
    const int i = commandIndex(section, row);
    return i >= 0 && i < m_commandTable.size() ? m_commandTable.at(i).toMap() : QVariantMap();
}

double QlUIMenuController::heightForRow(int section, int row) const
{
    const double own = rowAt(section, row).value(QStringLiteral("height")).toDouble();
    // A missing, zero or negative height means the menu's common row height.
    return own > 0 ? own : m_rowHeight;
}

double QlUIMenuController::heightForHeader(int section) const
{
    // The implied section of a menu without sections has no entry in the list, and so no header.
    if (section < 0 || section >= m_sections.size())
        return 0;
    if (sectionAt(m_sections, section).value(QStringLiteral("noheader")).toBool())
        return 0;
    return m_secHeight;
}

// Adds up the same height methods the table uses. Three plain rows at the default height of 80
// give 240; a section with a 30 point header and two rows of height 50 gives 130.
double QlUIMenuController::contentHeight() const
{
    double total = 0;
    for (int s = 0; s < numberOfSections(); ++s) {
        total += heightForHeader(s) + heightForFooter(s);
        for (int r = 0; r < numberOfRowsInSection(s); ++r)
            total += heightForRow(s, r);
    }
    return total;
}

QWidget *QlUIMenuController::viewForHeaderInSection(int section, int width)
{
    const double h = heightForHeader(section);
    if (h <= 0)
        return nullptr;
    const QColor background = ShellUiLook::color(QlTheme::Role::Background);
    const QColor text = ShellUiLook::color(QlTheme::Role::Text);
    auto *header = new QWidget;
    header->resize(width, int(h));
    // A header of 16 points or less is a plain strip: it gets a mixed fill here and no text
    // further down.
    QColor fill = h <= 16 ? FlatLook::mix(background, text, 0.8) : background;
    fill.setAlphaF(0.8f);
    header->setAutoFillBackground(true);
    QPalette pal = header->palette();
    pal.setColor(QPalette::Window, fill);
    header->setPalette(pal);

    const QRect frame(10, 0, width - 20, int(h));
    auto *caption = new Button(header);
    caption->setObjectName(QStringLiteral("headerCaption"));
    caption->setGeometry(frame);
    QFont light(QlTheme::installedFamily(QStringLiteral("HelveticaNeue-Light")));
    light.setPixelSize(12);
    caption->setTitleFont(light);
    caption->setTitleColor(text, Button::State::Normal);
    caption->setTitleColor(
        FlatLook::mix(text, ShellUiLook::color(QlTheme::Role::HighlightBlend), 0.5),
        Button::State::Highlighted);
    caption->setTitleColor(ShellUiLook::color(QlTheme::Role::Disable), Button::State::Disabled);

    auto *label = new QLabel(header);
    label->setObjectName(QStringLiteral("headerLabel"));
    label->setGeometry(frame);
    QFont labelFont = light;
    labelFont.setPixelSize(m_fontSize == 0 ? 16 : m_fontSize);
    label->setFont(labelFont);
    QPalette lp = label->palette();
    lp.setColor(QPalette::WindowText, text);
    label->setPalette(lp);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The label is created after the caption button and has the same frame, so it lies on top.
    // Letting mouse events through is what keeps the button clickable.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);

    const QVariantMap sec = sectionAt(m_sections, section);
    if (h > 16) {
        label->setText(sec.value(QStringLiteral("title")).toString());
        caption->setTitle(sec.value(QStringLiteral("comment")).toString());
        // The caption sits at the right of the header.
        const double w = caption->fittingSize().width();
        if (w < frame.width())
            caption->setContentEdgeInsets(QMarginsF(frame.width() - w, 0, 0, 0));
    }
    // Without "commentEnabled" the button is disabled and emits no clicks, even when a command is
    // connected below.
    caption->setEnabled(sec.value(QStringLiteral("commentEnabled")).toBool());
    const QVariant object = sec.value(QStringLiteral("object"));
    const QVariant selector = sec.value(QStringLiteral("selector"));
    if (QlMenuCommands::targetOf(object) && !QlMenuCommands::resolveSelector(selector).isEmpty()) {
        // The caption is the connection's context, so the connection ends with the header. Object
        // and selector are captured as copies, which keeps the click independent of later changes
        // to the sections. The command receives the caption button as its argument.
        QObject::connect(caption, &QAbstractButton::clicked, caption, [object, selector, caption] {
            QlMenuCommands::send(object, selector, QVariant::fromValue<QObject *>(caption));
        });
    }
    return header;
}

void QlUIMenuController::configureCell(QlUIMenuCell *cell, int section, int row, int width)
{
    // Passes the row as a copy together with its position, which performFromCell() later uses to
    // find the row again. A fractional height is cut to whole points, so 44.5 becomes 44.
    cell->configure(this, rowAt(section, row), section, row, width,
                    int(heightForRow(section, row)));
}

void QlUIMenuController::markRow(int section, int row)
{
    QlMenuTableView *table = menuTableView();
    if (!table)
        return;
    for (QlUIMenuCell *cell : table->visibleCells()) {
        // Cells that don't match are unmarked in the same pass, so a mark moves without the old
        // position being remembered.
        const bool on = cell->section() == section && cell->row() == row;
        cell->setMarked(on);
        if (on)
            table->ensureWidgetVisible(cell, 0, 0);
    }
}

void QlUIMenuController::didSelectRow(int section, int row)
{
    const int index = commandIndex(section, row);
    if (index < 0 || index >= m_commandTable.size())
        return;
    const QVariantMap r = m_commandTable.at(index).toMap();
    // A missing key reads as false.
    auto flag = [&r](const char *key) { return r.value(QLatin1String(key)).toBool(); };
    // Colour and width rows act through the buttons inside them, so pressing the row itself does
    // nothing.
    if (flag("disabled") || flag("colorpicker") || flag("widthpicker"))
        return;
    if (!r.contains(QStringLiteral("segments"))) {
        // A switch row reports through its switch. The test applies to rows without segments only;
        // a row that has "segments" opens the submenu whatever its switch flag says.
        if (flag("switch"))
            return;
        // The row is a local copy and no member is used after the send, so the command may replace
        // the table or close the menu.
        QlMenuCommands::send(r.value(QStringLiteral("object")), r.value(QStringLiteral("selector")),
                             r.value(QStringLiteral("param")));
        return;
    }

    // The segment submenu.
    auto *sub = new QlUIMenuController;
    sub->setRowHeight(50);
    sub->setTitle(r.value(QStringLiteral("title")).toString());
    const QVariantList segments = r.value(QStringLiteral("segments")).toList();
    // A missing "segmentIndex" reads as 0, which checks the first segment.
    const int chosen = r.value(QStringLiteral("segmentIndex")).toInt();
    const QColor text = ShellUiLook::color(QlTheme::Role::Text);
    QVariantList rows;
    for (int i = 0; i < segments.size(); ++i) {
        const QVariantMap seg = segments.at(i).toMap();
        // Each submenu row targets this controller, not the submenu. The param carries the index
        // into the whole command table, so the parent row is found without its section: for
        // section offset 3 and row 2, pressing the third segment sends commandIndex 5 and segIndex
        // 2.
        QVariantMap item{
            {QStringLiteral("title"), seg.value(QStringLiteral("title")).toString()},
            {QStringLiteral("object"), QlMenuCommands::object(this)},
            {QStringLiteral("selector"), QlMenuCommands::boxedSelector(kSegmentValueChanged)},
            {QStringLiteral("checked"), i == chosen},
            {QStringLiteral("param"),
             QVariantMap{{QStringLiteral("commandIndex"), index},
                         {QStringLiteral("segIndex"), i},
                         {QStringLiteral("menuController"), QlMenuCommands::object(sub)}}},
        };
        const QVariant image = seg.value(QStringLiteral("image"));
        // A segment's image may be a picture or the name of one. If neither yields an image, the
        // "image" key is left out of the row.
        QImage picture = image.typeId() == QMetaType::QImage
                             ? image.value<QImage>()
                             : ShellUiLook::imageNamed(image.toString());
        if (!picture.isNull())
            item.insert(QStringLiteral("image"), FlatLook::shape(picture, text));
        rows << item;
    }
    sub->setCommandTable(rows);
    QWidget *subView = sub->view();
    QPalette p = subView->palette();
    p.setColor(QPalette::Window, ShellUiLook::color(QlTheme::Role::Background));
    subView->setPalette(p);
    subView->setAutoFillBackground(true);
    const int w = isViewLoaded() ? view()->width() : 300;
    // contentHeight() is this menu's, not the submenu's, so the size follows the parent and not
    // the number of segments: three rows of 80 give 44 + 240 = 284.
    const QSize size(w, int(44 + contentHeight()));
    sub->setPreferredContentSize(size);
    m_submenu = sub;
    if (NavigationController *nav = navigationController()) {
        nav->pushViewController(sub, true);
    } else {
        // Without a navigation controller there is nowhere to push: a builder's mistake.
        qWarning("menu: a segment row needs the menu inside a navigation controller");
        // Deletion is deferred, so the tracked pointer would stay set until the event loop runs;
        // it is cleared by hand so that openSubmenu() returns nullptr at once.
        sub->deleteLater();
        m_submenu = nullptr;
    }
}

void QlUIMenuController::performFromCell(QlUIMenuCell *cell, const QVariant &param)
{
    if (!cell)
        return;
    // The row is looked up again at the time of the call, so the current "disabled" flag decides.
    // The control's value is sent in place of the row's own "param".
    const QVariantMap r = rowAt(cell->section(), cell->row());
    if (r.value(QStringLiteral("disabled")).toBool())
        return;
    QlMenuCommands::send(r.value(QStringLiteral("object")), r.value(QStringLiteral("selector")),
                         param);
}

// Runs on the parent menu when a submenu row is pressed, in three steps: move the check mark,
// store the choice, send the parent row's command.
void QlUIMenuController::segmentValueChanged(const QVariantMap &param)
{
    const int segIndex = param.value(QStringLiteral("segIndex")).toInt();
    const int index = param.value(QStringLiteral("commandIndex")).toInt();
    // The submenu's check marks.
    if (auto *sub = qobject_cast<QlUIMenuController *>(
            QlMenuCommands::targetOf(param.value(QStringLiteral("menuController"))))) {
        // The rows are nested values inside variants, so each map is taken out, changed and
        // written back, and the list is then handed to the submenu again.
        QVariantList rows = sub->commandTable();
        for (int i = 0; i < rows.size(); ++i) {
            QVariantMap row = rows.at(i).toMap();
            row.insert(QStringLiteral("checked"), i == segIndex);
            rows[i] = row;
        }
        sub->setCommandTable(rows);
        if (sub->isViewLoaded())
            sub->menuTableView()->reloadData();
    }
    // The index was recorded when the submenu opened, and the table may have been replaced by a
    // shorter one since then.
    if (index < 0 || index >= m_commandTable.size())
        return;
    // The parent row's chosen segment (the table is replaced by a copy).
    QVariantList table = m_commandTable;
    QVariantMap row = table.at(index).toMap();
    row.insert(QStringLiteral("segmentIndex"), segIndex);
    table[index] = row;
    // Stored before the command is sent, so a command that reads the table already finds the new
    // choice.
    m_commandTable = table;
    // The row's own command.
    QPointer<QlUIMenuController> self = this;
    QlMenuCommands::send(row.value(QStringLiteral("object")), row.value(QStringLiteral("selector")),
                         QVariant(segIndex));
    if (self && isViewLoaded())
        m_table->reloadData();
}

void QlUIMenuController::reloadData()
{
    // Doesn't load the view just to refill it; a menu that has not been shown yet fills its table
    // when it appears.
    if (isViewLoaded() && m_table)
        m_table->reloadData();
}

QSizeF QlUIMenuController::heightFromString(const QString &text, const QFont &font, double width)
{
    // Empty text takes no height but reports the full width.
    if (text.isEmpty())
        return {width, 0};
    const QString trimmed = text.trimmed();
    const QFontMetricsF metrics(font);
    const QRectF r = metrics.boundingRect(QRectF(0, 0, qMax(1.0, width), 1000),
                                          Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, trimmed);
    // Wrapping is measured in a box at least 1 wide and 1000 high; the result is capped at the
    // caller's width and at 1000.
    return {qMin(r.width(), width), qMin(r.height(), 1000.0)};
}

QSizeF QlUIMenuController::boundingHeightForWidth(double width, const QTextDocument &text)
{
    // Margin and text width are changed on a clone, so the caller's document keeps its own layout.
    std::unique_ptr<QTextDocument> copy(text.clone());
    copy->setDocumentMargin(0);
    copy->setTextWidth(width);
    double h = std::ceil(copy->size().height());
    // The height is rounded up to an even number and 4 is added: 37.2 becomes 38 and returns 42,
    // while 38.2 becomes 39, then 40, and returns 44.
    if (int(h) % 2)
        h += 1;
    return {width, h + 4};
}

QImage QlUIMenuController::getWidthImage(float width, bool selected)
{
    // Scales from a 44 unit square to the 36 point picture: a width of 22 gives a disc 18 points
    // across.
    return circleImage(width / 44.0 * 36.0, Qt::black, selected);
}

QImage QlUIMenuController::getColorImage(const QColor &color, bool selected)
{
    return circleImage(25.0 / 44.0 * 36.0, color, selected);
}

QColor QlUIMenuController::getOpaqueColor(const QColor &color)
{
    const float a = color.alphaF();
    if (a <= 0) // no opaque form: shown as it is
        return color;
    QColor out;
    // Each channel is divided by the alpha and capped at 1. At alpha 0.5 a red of 0.4 becomes 0.8,
    // and a red of 0.7 would be 1.4 and is held at 1.
    out.setRgbF(qMin(1.0f, color.redF() / a), qMin(1.0f, color.greenF() / a),
                qMin(1.0f, color.blueF() / a), 1.0f);
    return out;
}
