// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUIFileImportViewController.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlWindow.h>
#include <app/DocumentImport.h>
#include <app/QlTheme.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/WidgetImages.h>
#include <widgets/ButtonLooks.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Holds the importer in a function-local static, so it is built on first use and shared by all
// controllers in the process. setFileImporter writes it and the files row reads it. An empty
// function counts as false there, which selects the application's open panel.
QlUIFileImportViewController::Importer &fileImporterHook()
{
    static QlUIFileImportViewController::Importer importer;
    return importer;
}

// Linear mix in which share is the weight of a: 1 gives a, 0 gives b. Alpha is mixed like the
// colour channels. With share 0.9, a red of 1.0 in a and 0.0 in b comes out as 0.9.
QColor importMix(const QColor &a, double share, const QColor &b)
{
    auto mix = [share](double x, double y) { return x * share + y * (1.0 - share); };
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                            float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
}

const char *const kImportIcons[QlUIFileImportViewController::kRowCount] = {"explorer", "evernote64", "domain"};

// Fitted into 32 points in the screen's pixels, and said so, lest it blur on a high-density screen.
QPixmap importIcon(int row, const QColor &tint, qreal dpr)
{
    QImage image = ButtonLooks::imageNamed(QString::fromLatin1(kImportIcons[row]));
    if (image.isNull()) {
        // Without the named pictures: a folder, a notebook and a globe in outline.
        image = QImage(64, 64, QImage::Format_ARGB32_Premultiplied);
        // A QImage made from a size starts with undefined pixels. The loop below keeps the alpha
        // as the icon's shape, so anything left over here would show as specks.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The black is arbitrary, since the recolouring below keeps alpha alone. Pen width and
        // antialiasing do matter, because they end up in that alpha.
        p.setPen(QPen(Qt::black, 4));
        p.setBrush(Qt::NoBrush);
        if (row == 0) {
            p.drawRoundedRect(QRectF(6, 16, 52, 38), 4, 4);
            p.drawLine(QPointF(6, 24), QPointF(26, 24));
        } else if (row == 1) {
            p.drawRoundedRect(QRectF(14, 6, 38, 52), 4, 4);
            for (int y : {20, 30, 40})
                p.drawLine(QPointF(22, y), QPointF(44, y));
        } else {
            p.drawEllipse(QRectF(8, 8, 48, 48));
            p.drawEllipse(QRectF(22, 8, 20, 48));
            p.drawLine(QPointF(8, 32), QPointF(56, 32));
        }
    }
    // The loop reads each scan line as 32-bit QRgb and writes premultiplied values, so the image
    // must be in exactly this format first, whatever the lookup returned.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Monochrome icons: keep the shape, take the text colour.
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(line[x]);
            // Colour channels must be scaled by alpha in this format: a tint red of 200 at alpha
            // 128 is stored as about 100. The tint's own alpha is ignored. A picture without
            // transparency would turn into a solid block.
            line[x] = qPremultiply(qRgba(tint.red(), tint.green(), tint.blue(), a));
        }
    }
    return WidgetImages::fittedPixmap(image, QSize(32, 32), Qt::KeepAspectRatio, dpr);
}

} // namespace

// Builds the widgets once and leaves texts, colours and icons to reload, which later runs on the
// same buttons. The object names given here are the link between the two: reload and eventFilter
// find the labels and the highlight by name, so a rename must be made in all these places.
QlUIFileImportViewController::QlUIFileImportViewController(QObject *parent)
    : QlUIViewController(parent)
{
    setObjectName(QStringLiteral("fileImportController"));
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("importMenu"));
    view->setAccessibleName(tr("Import"));
    view->resize(kWidth, kRowHeight * kRowCount);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    static const char *const names[kRowCount] = {"importFiles", "importEvernote", "importWeb"};
    for (int i = 0; i < kRowCount; ++i) {
        auto *b = new QPushButton(view);
        b->setObjectName(QString::fromLatin1(names[i]));
        b->setFlat(true);
        b->setFixedHeight(kRowHeight);
        b->setMinimumWidth(120);
        // Makes Qt send hover events to the button, which eventFilter handles alongside Enter and
        // Leave.
        b->setAttribute(Qt::WA_Hover);
        b->setFocusPolicy(Qt::StrongFocus);
        auto *rowLayout = new QHBoxLayout(b);
        rowLayout->setContentsMargins(16, 0, 12, 0);
        rowLayout->setSpacing(12);
        auto *icon = new QLabel(b);
        icon->setObjectName(QStringLiteral("icon"));
        icon->setFixedSize(32, 32);
        // The labels and the highlight cover the button. Letting the mouse through them makes a
        // press anywhere in the row reach the button itself.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *text = new QLabel(b);
        text->setObjectName(QStringLiteral("text"));
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont f = text->font();
        f.setPixelSize(16);
        text->setFont(f);
        rowLayout->addWidget(icon);
        rowLayout->addWidget(text, 1);
        // The pointer's highlight: its own view over the row, never a second one.
        auto *hover = new QWidget(b);
        hover->setObjectName(QStringLiteral("focusBackView"));
        hover->setAttribute(Qt::WA_TransparentForMouseEvents);
        hover->setAutoFillBackground(true);
        hover->hide();
        // eventFilter compares the sender with m_rows, so a button's events have an effect there
        // once it has been stored at the end of this pass.
        b->installEventFilter(this);
        // i is captured by value, so each button keeps its own row number after the loop has moved
        // on.
        connect(b, &QPushButton::clicked, this, [this, i] { chooseRow(i); });
        column->addWidget(b);
        m_rows[i] = b;
    }
    column->addStretch(1);
    m_table = view;
    setView(view);
    // Must come last: reload goes through all of m_rows and looks up the children made above.
    reload();
}

QlUIFileImportViewController::~QlUIFileImportViewController() = default;

// Applies to every controller, also those already built, because the hook is read when the files
// row runs. Passing an empty function brings back the application's open panel.
void QlUIFileImportViewController::setFileImporter(Importer importer)
{
    fileImporterHook() = std::move(importer);
}

// Puts the list of kinds in place of %1. With the extensions mov and mp4, "Files (%1)" becomes
// "Files (PDF,EPUB,MOV,MP4)". A format without %1 is returned unchanged, since arg would have
// nothing to replace and would log a warning.
QString QlUIFileImportViewController::fileTypesText(const QString &format)
{
    if (!format.contains(QLatin1String("%1")))
        return format;
    QStringList media(DocumentImport::supportedVideoExtSet().begin(), DocumentImport::supportedVideoExtSet().end());
    // Sorting keeps the text the same from one call to the next, whatever order the set is walked
    // in. PDF and EPUB are put in front afterwards and take no part in it.
    std::sort(media.begin(), media.end());
    QStringList kinds{QStringLiteral("PDF"), QStringLiteral("EPUB")};
    for (const QString &ext : std::as_const(media))
        kinds << ext.toUpper();
    return format.arg(kinds.join(QLatin1Char(',')));
}

// Translates at each call, so a reload picks up the language in force. A row outside 0 to 2 gives
// an empty string.
QString QlUIFileImportViewController::rowText(int row)
{
    switch (row) {
    case 0:
        return fileTypesText(tr("Files from the file manager (%1)"));
    case 1:
        return tr("Notebooks from Evernote");
    case 2:
        return tr("Web page as a document");
    default:
        return {};
    }
}

QPushButton *QlUIFileImportViewController::row(int index) const
{
    return index >= 0 && index < kRowCount ? m_rows[index] : nullptr;
}

// Restyles the existing buttons and makes no new ones, so pointers handed out by row() stay valid.
// Runs at the end of construction and again whenever the first row is shown.
void QlUIFileImportViewController::reload()
{
    const QColor page = AppDelegate::themeColor(QlTheme::Role::BookPage);
    const QColor text = AppDelegate::themeColor(QlTheme::Role::Text);
    const QColor pressed = importMix(page, 0.9, text);
    const QColor background = AppDelegate::themeColor(QlTheme::Role::Notebook);
    QColor hoverColor = AppDelegate::themeColor(QlTheme::Role::DarkBookHeader);
    hoverColor.setAlphaF(0.05f);
    for (int i = 0; i < kRowCount; ++i) {
        QPushButton *b = m_rows[i];
        const QString t = rowText(i);
        // The accessible name and the tooltip take the text as it is. The label below gets a copy
        // with zero-width spaces after the commas, which are there for line breaking alone.
        b->setAccessibleName(t);
        b->setToolTip(t);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; text-align: left; }"
                                        "QPushButton:pressed { background: %2; }")
                             .arg(background.name(QColor::HexArgb), pressed.name(QColor::HexArgb)));
        auto *label = b->findChild<QLabel *>(QStringLiteral("text"));
        // The list of kinds has no blanks; it may break after each comma on screen.
        label->setText(QString(t).replace(QLatin1Char(','), QStringLiteral(",\u200B")));
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, text);
        label->setPalette(p);
        // The icon is drawn anew because its tint and its pixel density are both baked into the
        // pixmap.
        b->findChild<QLabel *>(QStringLiteral("icon"))->setPixmap(importIcon(i, text, b->devicePixelRatioF()));
        auto *hover = b->findChild<QWidget *>(QStringLiteral("focusBackView"));
        QPalette hp = hover->palette();
        hp.setColor(QPalette::Window, hoverColor);
        hover->setPalette(hp);
        hover->setGeometry(b->rect());
        // The pointer may already rest on the row when the menu is restyled, and no new Enter
        // event would follow, so the state is taken from the button.
        hover->setVisible(b->underMouse());
        // Puts the highlight beneath the icon and text labels; as a child of the button it still
        // lies over the button's background.
        hover->lower();
    }
}

// Follows the row buttons to drive their highlight and to restyle the menu on showing. It passes
// the base class's answer on, so handling an event here does not keep it from the button.
bool QlUIFileImportViewController::eventFilter(QObject *watched, QEvent *event)
{
    auto *b = qobject_cast<QPushButton *>(watched);
    if (b && std::find(std::begin(m_rows), std::end(m_rows), b) != std::end(m_rows)) {
        auto *hover = b->findChild<QWidget *>(QStringLiteral("focusBackView"));
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
            hover->setGeometry(b->rect());
            hover->show();
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
            hover->hide();
            break;
        // The highlight is in no layout, so it has to be sized by hand whenever the row changes
        // width.
        case QEvent::Resize:
            hover->setGeometry(b->rect());
            break;
        case QEvent::Show:
            // Every row gets its own Show event, while reload treats all rows at once. Reacting to
            // the first row makes that one reload per showing.
            if (b == m_rows[0])
                reload();
            break;
        default:
            break;
        }
    }
    return QlUIViewController::eventFilter(watched, event);
}

// Closes the menu and starts the row's import. A row outside the list does nothing, so the menu
// stays open too.
void QlUIFileImportViewController::chooseRow(int row)
{
    if (row < 0 || row >= kRowCount)
        return;
    NotificationCenter *center = NotificationCenter::defaultCenter();
    // The panel goes over the window the menu was opened from, found before the menu goes.
    QPointer<QWidget> asking = CheckNotify::windowOfController(this);
    // The menu closes first; the open panel is modal and comes after it.
    center->postNotificationName(QStringLiteral("PopDropboxFolderList"), this);
    switch (row) {
    case 0: {
        // With a delay of zero this runs from the event loop, after the current call has returned.
        // Qt drops it if the controller is destroyed before then. asking is a QPointer, so a
        // window that has gone by that time arrives as null and not as a dangling pointer.
        QTimer::singleShot(0, this, [asking] {
            if (fileImporterHook())
                fileImporterHook()();
            else
                DocumentImport::importBooks(asking);
        });
        break;
    }
    case 1:
        center->postNotificationName(QStringLiteral("BookImportFromEvernote"), this);
        break;
    case 2:
        center->postNotificationName(QStringLiteral("WebDownload"), this, {{QStringLiteral("Web2Doc"), true}});
        break;
    }
}
