// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LibraryDialogs.h"

#include <platform/ui/NavigationBar.h>
#include <platform/ui/ViewController.h>
#include <widgets/QlWidgetHost.h>

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace librarydialogs {

namespace {

// Keeps a notice the size of the area it covers.
class CoverFilter final : public QObject
{
public:
    // The filter is a child of the cover and dies with it, so m_cover does not outlive its widget.
    // The geometry is set once here because no resize may follow.
    CoverFilter(QWidget *cover, QWidget *area) : QObject(cover), m_cover(cover)
    {
        area->installEventFilter(this);
        cover->setGeometry(area->rect());
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter is installed on `area` alone, so `watched` is that widget. rect() is in the
        // area's own coordinates, which fit a cover that is its child. Returning false lets the
        // area handle the event as well.
        if (event->type() == QEvent::Resize)
            m_cover->setGeometry(static_cast<QWidget *>(watched)->rect());
        return false;
    }

private:
    QWidget *m_cover;
};

} // namespace

QDialog *makeDialog(QWidget *parent, const QString &objectName, QSize size)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->resize(size);
    return dialog;
}

void open(QDialog *dialog, ViewController *screen)
{
    dialog->setWindowTitle(screen->title());
    // Call this once per dialog, since a widget accepts only one layout. Adding the view makes it
    // a child of the dialog, so it is destroyed along with it.
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen->view());
    dialog->open();
}

void close(ViewController *screen)
{
    QWidget *view = screen->view();
    // window() answers the view itself when it has no window above it, hence the second test. A
    // view placed in an ordinary window fails the cast, and that window stays open.
    if (auto *dialog = qobject_cast<QDialog *>(view->window()); dialog && dialog != view)
        dialog->close();
}

QWidget *notebookView(const QString &objectName)
{
    auto *view = new QWidget;
    view->setObjectName(objectName);
    // Without this a child widget does not paint its palette's Window colour. The view has no
    // parent yet, so the caller owns it until it is placed.
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QlWidgetHost::shared()->defaultNotebookColor());
    view->setPalette(palette);
    return view;
}

NavigationBar *sheetBar(ViewController *screen, QWidget *parent, QAction *close)
{
    auto *bar = new NavigationBar(parent);
    bar->setObjectName(QStringLiteral("sheetBar"));
    bar->setTitle(screen->title());
    bar->setAccessibleName(screen->title());
    if (close)
        bar->setLeftItems({close});
    QlWidgetHost *theme = QlWidgetHost::shared();
    bar->setBarTintColor(theme->defaultBookHeaderColor());
    bar->setTitleTextColor(theme->defaultTextColor());
    bar->setTintColor(theme->defaultTintColor());
    return bar;
}

QLabel *emptyNotice(const QString &objectName, QWidget *parent)
{
    auto *notice = new QLabel(parent);
    notice->setObjectName(objectName);
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    // Matches the markup setEmptyNotice writes, which would otherwise depend on Qt guessing the
    // format.
    notice->setTextFormat(Qt::RichText);
    notice->setContentsMargins(40, 40, 40, 40);
    notice->setAutoFillBackground(false);
    QPalette palette = notice->palette();
    palette.setColor(QPalette::WindowText, QlWidgetHost::shared()->defaultTextColor());
    notice->setPalette(palette);
    notice->hide();
    return notice;
}

void setEmptyNotice(QLabel *notice, const QString &headline, const QString &detail)
{
    // Rich text for the larger headline; the words are the program's own, escaped all the same.
    notice->setText(QStringLiteral("<p style=\"font-size:large; font-weight:bold\">%1</p><p>%2</p>")
                        .arg(headline.toHtmlEscaped(), detail.toHtmlEscaped()));
    notice->setAccessibleName(headline);
    notice->setAccessibleDescription(detail);
}

void coverWith(QLabel *notice, QWidget *area)
{
    // Read before setParent(), which hides the widget and would lose the flag. Asking relative to
    // the parent gives the notice's own setting even while the window is not on screen yet.
    const bool shown = notice->isVisibleTo(notice->parentWidget());
    notice->setParent(area);
    // Comes after setParent(), since the filter sizes the notice in the area's coordinates.
    new CoverFilter(notice, area);
    notice->setVisible(shown);
    notice->raise();
}

} // namespace librarydialogs
