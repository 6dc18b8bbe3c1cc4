// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/ReaderCoachMarks.h"

#include <app/AppDelegate.h>
#include <app/QlCoachTaskManager.h>
#include <app/QlTheme.h>

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QVBoxLayout>

namespace ReaderCoachMarks {

namespace {

// Builds the reader's tip sheets and answers how long the user has been idle. A sheet is first
// described as plain data by layoutOf, with pictures and captions placed in a 500 pixel wide area,
// and show then turns that data into a window-modal dialog coloured from the current theme. The
// idle query is independent of the sheets: it reads a replaceable function shared through
// idleSource, and falls back to the application's own timer.
constexpr int kWidth = 500;

// The static lives inside the function, so it is built on first use, and the reference lets
// setIdleSource and idleSeconds work on the same object. It starts empty, which idleSeconds takes
// as "use the application".
std::function<double()> &idleSource()
{
    static std::function<double()> source;
    return source;
}

Tip tip(int w, int y, int h, int captionAbove, int captionHeight, const QString &text, int lines,
        const char *movie)
{
    // Centres the picture: a width of 384 gives x = (500 - 384) / 2 = 58. The caption shares its
    // left edge and width. With y = 200, captionAbove = 60 and captionHeight = 40 the caption
    // covers 140 to 180 and leaves a gap of 20 above the picture.
    const QRect picture((kWidth - w) / 2, y, w, h);
    return Tip{picture, QRect(picture.x(), picture.y() - captionAbove, picture.width(), captionHeight),
               text, lines, QStringLiteral(":/reader/coach/%1.gif").arg(QLatin1String(movie))};
}

QString themeName()
{
    const AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->currentTheme() : QString();
}

} // namespace

SheetLayout layoutOf(Sheet sheet)
{
    switch (sheet) {
    case Sheet::Pdf:
        return {QStringLiteral("showPDFHighlightCoachMark"), QObject::tr("Excerpts from PDF pages"),
                {tip(384, 100, 163, 40, 20, QObject::tr("Drag over text to excerpt it."), 1, "Corvanelle"),
                 tip(383, 400, 134, 40, 20, QObject::tr("Or hold on a word, then drag."), 1, "Corvanelle3")}};
    case Sheet::Epub:
        return {QStringLiteral("showEPUBHighlightCoachMark"), QObject::tr("Excerpts from EPUB books"),
                {tip(384, 200, 134, 60, 40,
                     QObject::tr("Select text, then choose a highlight colour in the menu that appears."), 0,
                     "Corvanelle3")}};
    case Sheet::NoteService:
        return {QStringLiteral("showEvernoteCoachMark"), QObject::tr("Notes in Evernote"),
                {tip(286, 100, 264, 40, 40, QObject::tr("Connect a notebook to Evernote in the notebook's settings."),
                     0, "Corvanelle4"),
                 tip(288, 420, 162, 40, 40, QObject::tr("Sync it to keep the notes on both sides up to date."), 0,
                     "Corvanelle5")}};
    }
    // Reached just for a value outside the enumerators; the layout then has no tips.
    return {};
}

QDialog *show(Sheet sheet, QWidget *parent)
{
    const SheetLayout s = layoutOf(sheet);
    QlCoachTaskManager::sharedInstance()->showCoachMark(s.key);
    const QString theme = themeName();

    auto *dialog = new QDialog(parent);
    // The dialog frees itself on close, so a caller that keeps the returned pointer needs a
    // QPointer or must drop it by then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(s.title);
    dialog->setAccessibleName(s.title);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The bar: Close on the left, the title in the middle.
    auto *bar = new QWidget(dialog);
    // A plain child widget does not paint its Window colour unless it fills its own background;
    // without this the palette below would not show.
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, QlTheme::color(QlTheme::Role::BookHeader, theme));
    bar->setPalette(barPalette);
    auto *barLayout = new QHBoxLayout(bar);
    auto *close = new QPushButton(QObject::tr("Close"), bar);
    close->setFlat(true);
    close->setAccessibleName(QObject::tr("Close"));
    QPalette closePalette = close->palette();
    closePalette.setColor(QPalette::ButtonText, QlTheme::color(QlTheme::Role::Tint, theme));
    close->setPalette(closePalette);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    auto *title = new QLabel(s.title, bar);
    title->setAlignment(Qt::AlignCenter);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, QlTheme::color(QlTheme::Role::Text, theme));
    title->setPalette(titlePalette);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    barLayout->addWidget(close);
    barLayout->addWidget(title, 1);
    // An empty stretch as wide as the button balances it, so the title is centred on the sheet and
    // not on the space left beside the button.
    barLayout->addSpacing(close->sizeHint().width());
    layout->addWidget(bar);

    // The tips at their fixed places on a page-coloured sheet.
    auto *content = new QWidget(dialog);
    content->setObjectName(QStringLiteral("coachContent"));
    // The tips have absolute positions, so the area must hold the lowest of them: 420 + 162 = 582
    // fits in 600.
    content->setFixedSize(kWidth, 600);
    content->setAutoFillBackground(true);
    QPalette contentPalette = content->palette();
    contentPalette.setColor(QPalette::Window, QlTheme::color(QlTheme::Role::BookPage, theme));
    contentPalette.setColor(QPalette::WindowText, QlTheme::color(QlTheme::Role::Text, theme));
    content->setPalette(contentPalette);
    QFont captionFont = content->font();
    captionFont.setPixelSize(16);
    for (const Tip &t : s.tips) {
        auto *picture = new QLabel(content);
        picture->setGeometry(t.picture);
        picture->setFrameShape(QFrame::Box);
        picture->setLineWidth(1);
        // QLabel does not take ownership of a movie; with the picture as its parent it is deleted
        // together with the sheet.
        auto *movie = new QMovie(t.movie, QByteArray(), picture);
        movie->setScaledSize(t.picture.size());
        picture->setMovie(movie);
        movie->start();
        picture->setAccessibleName(t.text);
        auto *caption = new QLabel(t.text, content);
        caption->setGeometry(t.caption);
        caption->setFont(captionFont);
        // A caption of one line must not wrap; 0 lets the text break inside its rectangle.
        caption->setWordWrap(t.lines != 1);
        caption->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    }
    layout->addWidget(content);
    dialog->show();
    return dialog;
}

double idleSeconds()
{
    if (idleSource())
        return idleSource()();
    const AppDelegate *app = AppDelegate::sharedInstance();
    // Without an application object the answer is a huge idle time, so a caller waiting for a
    // pause is not held up.
    return app ? app->timerIntervalFromLastTouch() : 1e9;
}

void setIdleSource(std::function<double()> source)
{
    // Setting an empty function brings back the application's timer.
    idleSource() = std::move(source);
}

} // namespace ReaderCoachMarks
