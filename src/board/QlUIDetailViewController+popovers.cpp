// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebook summary request, the summary overlay, the reading-style popover and the
// closing of the pane's popovers when the notebook view takes over.
#include "QlUIDetailViewController.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <app/ui/QlUINavigationBar.h>
#include <app/ui/QlUIView.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/ViewController.h>
#include <reader/BookViewController.h>
#include <widgets/QlUIPopoverController.h>

#include <QGraphicsOpacityEffect>
#include <QLoggingCategory>
#include <QPropertyAnimation>

Q_DECLARE_LOGGING_CATEGORY(lcDocumentPane)

namespace {
// The desktop reports the pad interface idiom (the shell's widget host is tablet-sized).
constexpr int kInterfaceIdiom = 1;
} // namespace

void QlUIDetailViewController::observePopoverNotifications()
{
    observeOwnWindow("GoMindMap", [this](const QVariantMap &) { popSummary(m_navigationBar->booksBtn()); });
    observeOwnWindow("GoNotebook", [this](const QVariantMap &) { popSummary(m_navigationBar->booksBtn()); });
    observeOwnWindow("PopNotebook", [this](const QVariantMap &) { popNotebook(); });
    observeOwnWindow("ZoomNotebookView", [this](const QVariantMap &) { zoomNotebookView(); });
    // The reader's "copy the note to…" command: the notebook picker, offering its notes.
    observeOwnWindow("SelectTopicToCopyNotes", [this](const QVariantMap &info) {
        PickerRequest r;
        r.topicid = info.value(QStringLiteral("topicid")).toString();
        for (QlBookNote *note : info.value(QStringLiteral("notes")).value<QList<QlBookNote *>>())
            if (note)
                r.notes << note->noteid();
        if (!r.notes.isEmpty())
            selectTopic(r);
    });
    observeOwnWindow("DismissSummary", [this](const QVariantMap &) { dismissSummary(); });
    observeOwnWindow("ClearContentsView", [this](const QVariantMap &) { clearContentsView(); });
    observeOwnWindow("RefreshPopoverSize", [this](const QVariantMap &) { refreshPopoverSize(); });
    if (Button *font = m_navigationBar->fontBtn())
        connect(font, &QAbstractButton::clicked, this, [this, font] { fontChanged(font); });
}

void QlUIDetailViewController::refreshPopoverSize()
{
    // A content that asked for another size (the documents list as its rows change) gets it;
    // inside a navigation stack the controller on top decides.
    for (QlUIPopoverController *popover : {m_popover.data(), m_popoverTopicSwitch.data()}) {
        if (!popover)
            continue;
        ViewController *content = popover->contentViewController();
        if (auto *nav = qobject_cast<NavigationController *>(content))
            content = nav->topViewController();
        if (content && !content->preferredContentSize().isEmpty())
            popover->setPopoverContentSize(content->preferredContentSize());
    }
}

void QlUIDetailViewController::popSummary(QWidget *sender)
{
    const QString topic = m_active ? m_active->currTopicId() : QString();
    if (!topic.isEmpty())
        post(QStringLiteral("BookTopicSwitch"));
    // Built key by key; it ends at the first missing value.
    QVariantMap request{{QStringLiteral("sender"), QVariant::fromValue<QObject *>(sender)},
                        {QStringLiteral("arrow"), 1}};
    if (!topic.isEmpty()) {
        request.insert(QStringLiteral("topicid"), topic);
        if (m_active->isOpen())
            request.insert(QStringLiteral("bookmd5"), m_active->currBookMd5Real());
    }
    post(QStringLiteral("PopNotebook"), request);
}

void QlUIDetailViewController::rePopSummary()
{
    post(QStringLiteral("PopNotebook"));
}

void QlUIDetailViewController::releasePopover(QPointer<QlUIPopoverController> &slot, bool animated)
{
    if (QlUIPopoverController *popover = slot) {
        slot = nullptr;
        QlUIPopoverController::dismissAndRelease(popover, animated);
    }
}

void QlUIDetailViewController::popNotebook()
{
    if (m_active) {
        m_active->closeHighlightEdit(false);
        m_active->dismissReference();
    }
    releasePopover(m_popover, false);
    if (m_fullScreenSummary)
        releasePopover(m_popoverTopicSwitch, false);
}

void QlUIDetailViewController::zoomNotebookView()
{
    const bool pad = kInterfaceIdiom == 1;
    m_fullScreenSummary = pad ? !m_fullScreenSummary : true;
    defaults()->setBoolForKey(m_fullScreenSummary, QStringLiteral("FullscreenSummary"));
    defaults()->synchronize();
    if (!m_fullScreenSummary) {
        rePopSummary();
        return;
    }
    releasePopover(m_popover, false);
    releasePopover(m_popoverTopicSwitch, false);
}

void QlUIDetailViewController::dismissSummary()
{
    releasePopover(m_popoverTopicSwitch, false);
    releasePopover(m_popover, false);
    dismissModalViewController();
}

void QlUIDetailViewController::clearContentsView()
{
    for (QWidget *w : {m_root->fSummaryView(), m_root->fGrayView()}) {
        if (!w)
            continue;
        auto *effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", w);
        fade->setDuration(250);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    if (QWidget *field = m_root->fSearchBar())
        field->clearFocus();
    releasePopover(m_popover, true);
}

QSize QlUIDetailViewController::bookStyleSize(bool video, bool pdf, int fonts)
{
    const int h = video ? 220 : pdf ? 310 : 30 * fonts + 423;
    return QSize(350, h - 63);
}

bool QlUIDetailViewController::fontChanged(QWidget *sender)
{
    releasePopover(m_popover, false);
    int fonts = 0;
    const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    ViewController *style = makers.bookStyle ? makers.bookStyle(&fonts) : nullptr;
    if (!style) {
        qCInfo(lcDocumentPane) << "the reading-style panel is not available";
        return false;
    }
    style->setTitle(tr("Styles"));
    // A video shows the theme alone, a PDF the layout too: their panels are shorter.
    const bool video = m_active && m_active->videoBookView();
    const bool pdf = !video && m_active && m_active->isPdf();
    const QSize size = bookStyleSize(video, pdf, fonts);
    // The panel takes the page's colour, as the pages it styles.
    // Its captions and buttons stay readable on the dark pages of the dark theme.
    style->view()->setPalette(QlTheme::windowPalette(
        style->view()->palette(), AppDelegate::themeColor(QlTheme::Role::BookPage)));
    style->view()->setAutoFillBackground(true);
    auto *popover = QlUIPopoverController::initWithContentViewController(style, this);
    popover->setPreferDialogPresent(kInterfaceIdiom == 0);
    style->setPreferredContentSize(size);
    popover->setPopoverPreferContentSize(size);
    m_popover = popover;
    popover->presentPopoverFromAnchor(sender, m_root, PopoverArrow::Up, true);
    return true;
}
