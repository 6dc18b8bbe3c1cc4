// SPDX-License-Identifier: AGPL-3.0-or-later
#include "sidenotes/NoteLineViewController.h"
#include <platform/foundation/ProviderSlot.h>

#include "sidenotes/FootNoteEntryViews.h"
#include "sidenotes/FootNoteView.h"
#include "sidenotes/FootNoteView_p.h"
#include "sidenotes/NoteLineListing.h"
#include "sidenotes/SideNotesSettings.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlPanes.h>
#include <app/QlTheme.h>
#include <app/QlWindow.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <editor/NoteEditView.h>
#include "sidenotes/NoteLineInput.h"
#include "sidenotes/NoteLinePopups.h"
#include "sidenotes/NoteLineRecolour.h"
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRouter.h>
#include <platform/web/WebBrowsing.h>
#include <reader/BookViewController.h>
#include <reader/ReaderServices.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSwitchWidth = 24;
// The list's rows start this far inside the column and end kRowRight inside its right edge.
constexpr int kRowLeft = 16;
constexpr int kRowRight = 0;

QList<QPointer<NoteLineViewController>> &allControllers()
{
    static QList<QPointer<NoteLineViewController>> list;
    return list;
}

std::shared_ptr<NoteLineEntryViews> &installedViews()
{
    static std::shared_ptr<NoteLineEntryViews> views;
    return views;
}

std::function<void(NoteLineViewController *)> &listNotesHook()
{
    static std::function<void(NoteLineViewController *)> hook;
    return hook;
}

QlStudyBoard *studyBoardOf(const QWidget *view)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app || !view)
        return nullptr;
    return app->zizidozevuController(view->window());
}

void post(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// The root view: touches on its empty parts fall through to the views behind it, which in
// Qt terms means it takes no mouse input itself while its children do.
class NoteLineFrameView final : public QWidget
{
public:
    explicit NoteLineFrameView(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sideNotesColumn"));
        setAttribute(Qt::WA_NoSystemBackground);
    }
};

// The container of the cards; it takes the column's taps.
class NoteLineView final : public QWidget
{
public:
    explicit NoteLineView(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("notelineView"));
    }
    bool grayMode = false;
};

// The connectors from each excerpt to its card, over the column's left edge; it takes no
// input so taps reach the cards and the column beneath.
class ConnectorLayer final : public QWidget
{
public:
    ConnectorLayer(QWidget *parent, std::function<void(QWidget *)> paint)
        : QWidget(parent), m_paint(std::move(paint))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("noteLineConnectors"));
    }

protected:
    void paintEvent(QPaintEvent *) override { m_paint(this); }

private:
    std::function<void(QWidget *)> m_paint;
};

// A row of the column's list: the frame an entry's view stands in while its card is shown.
// The connectors follow the rows while they slide.
class EntrySlot final : public QWidget
{
public:
    explicit EntrySlot(QWidget *connectors) : m_connectors(connectors)
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void moveEvent(QMoveEvent *) override
    {
        if (m_connectors)
            m_connectors->update();
    }

private:
    QPointer<QWidget> m_connectors;
};


} // namespace

// ---- Registry ----

NoteLineViewController *NoteLineViewController::forView(const QWidget *view)
{
    const QWidget *window = view ? view->window() : nullptr;
    for (const QPointer<NoteLineViewController> &c : std::as_const(allControllers())) {
        if (c && c->isViewLoaded() && c->view()->window() == window)
            return c;
    }
    return nullptr;
}

void NoteLineViewController::setEntryViews(std::shared_ptr<NoteLineEntryViews> views)
{
    installedViews() = std::move(views);
}

PROVIDER_SLOT("NoteLineViewController::setEntryViews", [] { return !installedViews(); });

NoteLineEntryViews *NoteLineViewController::entryViews()
{
    static FootNoteEntryViews footNotes;
    return installedViews() ? installedViews().get() : &footNotes;
}

void NoteLineViewController::setListNotesHook(std::function<void(NoteLineViewController *)> hook)
{
    listNotesHook() = std::move(hook);
}

QPushButton *NoteLineViewController::notesButton() const
{
    return m_notesButton;
}

QWidget *NoteLineViewController::paneSwitch() const
{
    return m_paneSwitch;
}

BookViewController *NoteLineViewController::reader() const
{
    return m_reader;
}

void NoteLineViewController::setReader(BookViewController *reader)
{
    m_reader = reader;
}

NoteEditView *NoteLineViewController::noteEditView() const
{
    return m_popups ? m_popups->noteEditView() : nullptr;
}

bool NoteLineViewController::noteEditorOpen() const
{
    return noteEditView() != nullptr;
}

QWidget *NoteLineViewController::linkPopupView() const
{
    if (!m_popups)
        return nullptr;
    if (QWidget *epub = m_popups->epubLinkPopup())
        return epub;
    return m_popups->linkPopupView();
}

QString NoteLineViewController::popupKey() const
{
    if (!m_popups || (!m_popups->noteEditView() && !m_popups->linkPopupView()))
        return {};
    return m_editorPopupKey.isEmpty() || !m_popups->noteEditView() ? m_popups->popupKey()
                                                                   : m_editorPopupKey;
}

bool NoteLineViewController::lockDigestPos() const
{
    return m_popups && m_popups->lockDigestPos();
}

QString NoteLineViewController::editingKey() const
{
    return m_input ? keyOfView(m_input->editingFootNoteView()) : QString();
}

void NoteLineViewController::endFootNoteEditing()
{
    if (m_input && m_input->editingFootNoteView())
        m_input->setEditingFootNoteView(nullptr);
}

double NoteLineViewController::marginPanelWidth() const
{
    return m_notelinePane && m_notelinePane->isHidden() ? 0 : columnWidth();
}

QWidget *NoteLineViewController::readerView() const
{
    return m_reader ? m_reader->view() : nullptr;
}

bool NoteLineViewController::hasWebDownloadController() const
{
    // The page badges go while the browser shows: the column is built again as it opens and
    // as it closes.
    const QWidget *v = readerView();
    return v && WebBrowsing::loaded().browserShownInWindow(v->window());
}

bool NoteLineViewController::setEditingFootNoteView(FootNoteView *view)
{
    if (!m_input || (view && keyOfView(view).isEmpty()))
        return false;
    m_input->setEditingFootNoteView(view);
    return true;
}

// ---- Creation ----

NoteLineViewController::NoteLineViewController(QObject *parent) : ViewController(parent)
{
    m_entries.reserve(1543);
    m_imageCache.setMaxCost(kImageCacheCount);
    allControllers() << this;
}

QImage NoteLineViewController::image(const QString &key) const
{
    const QImage *hit = m_imageCache.object(key);
    return hit ? *hit : QImage();
}

void NoteLineViewController::setImage(const QString &key, const QImage &image)
{
    if (key.isEmpty() || image.isNull())
        return;
    // Counted, not weighed: each image costs 1.
    m_imageCache.insert(key, new QImage(image), 1);
}

void NoteLineViewController::didReceiveMemoryWarning()
{
    clearImageCache();
}

NoteLineViewController::~NoteLineViewController()
{
    // A comment being typed is kept, as when input ends any other way.
    endFootNoteEditing();
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
    if (m_list)
        m_list->setSource(nullptr);
    for (NoteLineEntry &e : m_entries)
        delete e.view.data();
    m_entries.clear();
    // Popups and input go before the views they point at.
    m_popups.reset();
    m_input.reset();
    m_recolour.reset();
    allControllers().removeAll(this);
    allControllers().removeAll(nullptr);
}

void NoteLineViewController::loadView()
{
    auto *root = new NoteLineFrameView;
    root->resize(184, 1004);
    setView(root);

    m_paneSwitch = new Button(root);
    m_paneSwitch->setObjectName(QStringLiteral("paneSwitch"));
    m_paneSwitch->setAccessibleName(tr("Side notes"));
    m_paneSwitch->setCheckable(true);
    m_paneSwitch->setGeometry(0, 459, kSwitchWidth, 86);
    // The document pane shows its own round handle; the switch keeps the on/off state.
    m_paneSwitch->hide();
    connect(m_paneSwitch, &QAbstractButton::clicked, this, [this] { switchNoteLine(); });

    m_notelinePane = new QWidget(root);
    m_notelinePane->setObjectName(QStringLiteral("notelinePane"));
    m_notelinePane->setAccessibleName(tr("Side notes"));
    m_notelinePane->setAutoFillBackground(true);
    m_notelinePane->setGeometry(kSwitchWidth, 0, 160, 1004);
    // The lines to the cards lie left of the pane: whatever the pane shows or hides over its
    // cards (the board's outline among them) has them drawn again, or they would stay on
    // screen there after the cards went under it.
    m_notelinePane->installEventFilter(this);

    m_notelineView = new NoteLineView(m_notelinePane);
    m_notelineView->setGeometry(0, 0, 160, 1004);

    m_list = new VirtualTableView(m_notelineView);
    m_list->setObjectName(QStringLiteral("noteLineList"));
    m_list->setAccessibleName(tr("Side notes"));
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setAllowsSelection(false);
    m_list->setReusesRows(true);
    m_list->setContentInsets(QMargins(kRowLeft, 0, kRowRight, 0));
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    // Transparent through the palette: a style sheet here would be applied to every card
    // widget below it, and polishing by style sheet is most of what building a card costs.
    QPalette clear = m_list->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    clear.setColor(QPalette::Window, Qt::transparent);
    m_list->setPalette(clear);
    // The column follows the reader's scrolling; it never scrolls on its own.
    m_list->viewport()->installEventFilter(this);
    m_list->setPlacedMode(true);
    m_list->setSource(this);

    // Entry views wait here, hidden, while their cards are out of the visible band; inside the
    // column they still find the column as their host.
    m_parking = new QWidget(root);
    m_parking->setObjectName(QStringLiteral("noteLineParking"));
    m_parking->hide();

    m_connectors = new ConnectorLayer(root, [this](QWidget *on) { paintConnectors(on); });
    m_connectors->setObjectName(QStringLiteral("noteLineConnectors"));
    m_connectors->setGeometry(root->rect());
}

void NoteLineViewController::viewDidLoad()
{
    QWidget *root = view();
    // The list button: shows or hides the study board's outline of notes.
    m_notesButtonBack = new QWidget(m_notelinePane);
    m_notesButtonBack->setObjectName(QStringLiteral("notesButtonBack"));
    m_notesButtonBack->setAutoFillBackground(true);
    m_notesButton = new QPushButton(tr("List"), m_notelinePane);
    m_notesButton->setObjectName(QStringLiteral("notesButton"));
    m_notesButton->setAccessibleName(tr("List"));
    m_notesButton->setFlat(true);
    QFont bold = m_notesButton->font();
    bold.setBold(true);
    bold.setPixelSize(14);
    m_notesButton->setFont(bold);
    connect(m_notesButton, &QPushButton::clicked, this, [this] {
        if (m_listCommand)
            m_listCommand(m_notesButton);
    });

    observe();

    m_statusView = new QWidget(m_notelinePane);
    m_statusView->setObjectName(QStringLiteral("statusView"));
    m_statusView->setAutoFillBackground(true);
    m_statusViewBottom = new QWidget(m_notelinePane);
    m_statusViewBottom->setObjectName(QStringLiteral("statusViewBottom"));
    m_statusViewBottom->setAutoFillBackground(true);
    m_statusView->hide();
    m_statusViewBottom->hide();

    root->resize(columnWidth() + kSwitchWidth, root->height());
    if (UserDefaults::standardUserDefaults()->boolForKey(SideNotesSettings::kWidthButtons))
        makeWidthButtons();
    refreshButtons();

    m_tapG = new TapGestureRecognizer;
    m_dtapG = new TapGestureRecognizer;
    m_dtapG->setNumberOfTapsRequired(2);
    m_tapG->requireGestureRecognizerToFail(m_dtapG);
    for (TapGestureRecognizer *g : {m_tapG, m_dtapG})
        g->setShouldBegin([this](GestureRecognizer *r) { return gestureShouldBegin(r); });
    connect(m_tapG, &GestureRecognizer::triggered, this, [this] {
        if (m_tapG->state() == GestureRecognizer::State::Ended)
            handleTap();
    });
    connect(m_dtapG, &GestureRecognizer::triggered, this, [this] {
        if (m_dtapG->state() == GestureRecognizer::State::Ended)
            handleDoubleTap();
    });
    GestureRouter *router = GestureRouter::routerForView(m_list->viewport());
    router->addGestureRecognizer(m_tapG);
    router->addGestureRecognizer(m_dtapG);

    m_markMode = UserDefaults::standardUserDefaults()->boolForKey(
                     SideNotesSettings::kFlashcardsMarkMode)
                     ? 1
                     : 0;
    refreshTheme();
    updateNotesButtonHidden();
    root->installEventFilter(this);
    setContextView(root);
    FootNoteHost::attach(root, this);
    makeWindowParts();
}

void NoteLineViewController::viewWillLayoutSubviews()
{
    layoutColumn();
}

bool NoteLineViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (m_list && watched == m_list->viewport() && event->type() == QEvent::Wheel) {
        wheelThePages(*static_cast<QWheelEvent *>(event));
        return true;
    }
    if (m_notelinePane && (watched == m_notelinePane || watched->parent() == m_notelinePane)) {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (watched == m_notelinePane) {
                if (QObject *child = static_cast<QChildEvent *>(event)->child(); child && child->isWidgetType())
                    child->installEventFilter(this);
            }
            break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ChildRemoved:
            if (m_connectors)
                m_connectors->update();
            break;
        default:
            break;
        }
    }
    if (isViewLoaded() && watched == view() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        layoutColumn();
    }
    return ViewController::eventFilter(watched, event);
}

void NoteLineViewController::wheelThePages(const QWheelEvent &wheel)
{
    // The column never scrolls on its own; a wheel beside the pages moves the pages, as it
    // would over them at the same height, and the column follows them.
    QWidget *pages = readerView();
    if (!pages || !pages->isVisible() || pages->width() <= 0 || pages->height() <= 0)
        return;
    const int y = std::clamp(pages->mapFromGlobal(wheel.globalPosition()).toPoint().y(), 0,
                             pages->height() - 1);
    const QPoint at(pages->width() / 2, y);
    QWidget *under = pages->childAt(at);
    // A wheel sent by the program goes to one widget only: the walk up to the pages is the
    // one a wheel from the pointer takes.
    for (QWidget *target = under ? under : pages; target; target = target->parentWidget()) {
        const QPointF local = target->mapFrom(pages, at);
        QWheelEvent moved(local, target->mapToGlobal(local), wheel.pixelDelta(),
                          wheel.angleDelta(), wheel.buttons(), wheel.modifiers(), wheel.phase(),
                          wheel.inverted(), wheel.source());
        moved.setAccepted(false);
        QCoreApplication::sendEvent(target, &moved);
        if (moved.isAccepted() || target == pages)
            break;
    }
}

void NoteLineViewController::layoutColumn()
{
    if (!isViewLoaded())
        return;
    const QRect r = view()->rect();
    // The document pane may have placed the pane itself; the column follows its width.
    const int x = m_notelinePane->x() > 0 ? m_notelinePane->x() : kSwitchWidth;
    m_notelinePane->setGeometry(x, 0, std::max(0, r.width() - x), r.height());
    const QRect pane = m_notelinePane->rect();
    m_notelineView->setGeometry(pane);
    m_list->setGeometry(m_notelineView->rect());
    m_statusView->setGeometry(0, -50, pane.width(), 50);
    m_statusViewBottom->setGeometry(0, pane.height(), pane.width(), 50);
    const QRect button(16, pane.height() - 46, std::max(0, pane.width() - 32), 40);
    // Above the column's list, under the board's outline when that is shown in the pane.
    m_notesButtonBack->setGeometry(button);
    m_notesButton->setGeometry(button);
    if (m_listFacts) {
        const ListButtonFacts facts = m_listFacts();
        if (facts.outline && facts.outline->parentWidget() == m_notelinePane &&
            (facts.studyMode == 0 || facts.studyMode == 1))
            facts.outline->setGeometry(pane);
    }
    if (m_incWidthBtn && m_decWidthBtn) {
        // Side by side at the bottom, the widening one on the left.
        const int half = pane.width() / 2;
        m_incWidthBtn->setGeometry(0, pane.height() - 44, half, 44);
        m_decWidthBtn->setGeometry(half, pane.height() - 44, pane.width() - half, 44);
        m_incWidthBtn->raise();
        m_decWidthBtn->raise();
    }
    m_connectors->setGeometry(r);
    m_connectors->raise();
    if (std::abs(m_measuredWidth - columnWidth()) > 0.5 && !m_entries.isEmpty()) {
        // Cards are measured for a width: a new width makes every view anew when it next
        // takes part.
        for (NoteLineEntry &e : m_entries)
            dropView(e);
        m_measuredWidth = columnWidth();
        reLayoutAllFootviews();
    }
}

double NoteLineViewController::columnWidth() const
{
    if (m_notelinePane && m_notelinePane->width() > 0)
        return m_notelinePane->width();
    return SideNotesSettings::noteLineWidth();
}

void NoteLineViewController::setSwitchOpen(bool open)
{
    m_switchOpen = open;
    if (m_paneSwitch)
        m_paneSwitch->setChecked(open);
}

void NoteLineViewController::documentPaneLaidOut()
{
    if (NoteEditView *editor = noteEditView())
        editor->followDocumentPane();
}

void NoteLineViewController::updateNotesButtonHidden()
{
    if (!isViewLoaded())
        return;
    if (!m_listCommand || !m_listFacts) {
        // Nothing to run: a button that cannot act stays hidden.
        m_notesButtonBack->setHidden(true);
        m_notesButton->setHidden(true);
        return;
    }
    const ListButtonFacts f = m_listFacts();
    const int m = f.studyMode;
    // Out of the way of the bars of a narrow note-taking display, and of a comment being typed.
    const bool away = (m == 1 && f.narrowBookDisplay && f.barsShown) || !editingKey().isEmpty();
    // In the exercise mode the button has nothing to run, and its back goes with it.
    m_notesButtonBack->setHidden(away || m > 1 || f.presentationDisplay);
    m_notesButton->setHidden(away || m > 1 || f.presentationDisplay);
}

void NoteLineViewController::setListButton(std::function<void(QObject *)> command,
                                           std::function<ListButtonFacts()> facts)
{
    m_listCommand = std::move(command);
    m_listFacts = std::move(facts);
    updateNotesButtonHidden();
}

// ---- Notifications ----

bool NoteLineViewController::mine(const Notification &n) const
{
    return CheckNotify::checkNotifyObject(static_cast<const ViewController *>(this), &n);
}

void NoteLineViewController::observe()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    const auto on = [this, center](const char *name, std::function<void(const Notification &)> f) {
        center->addObserver(this, QString::fromLatin1(name), nullptr, std::move(f));
    };
    on("UpdateNoteline", [this](const Notification &n) {
        if (!mine(n))
            return;
        updateNoteline(n.userInfo, qobject_cast<BookViewController *>(n.object));
    });
    on("CloseAllFootBadge", [this](const Notification &n) {
        if (mine(n))
            closeAllFootBadge();
    });
    on("OpenAllFootBadge", [this](const Notification &n) {
        if (mine(n))
            openAllFootBadge();
    });
    on("ResetNoteline", [this](const Notification &n) {
        if (mine(n))
            resetNoteline();
    });
    on("EscapeCommand", [this](const Notification &n) {
        if (mine(n))
            escapeCommand();
    });
    // The study list follows the database and the filter.
    NoteLineListing::observe(this);
    // Theme and memory warnings concern every window.
    on("RefreshTheme", [this](const Notification &) { refreshTheme(); });
    on("UIApplicationDidReceiveMemoryWarningNotification",
       [this](const Notification &) { didReceiveMemoryWarning(); });
}

void NoteLineViewController::refreshTheme()
{
    // Kept images were drawn in the old colours.
    clearImageCache();
    if (!isViewLoaded())
        return;
    const QColor margin = AppDelegate::themeColor(QlTheme::Role::Margin);
    for (QWidget *w : {m_notelinePane.data(), m_statusView.data(), m_statusViewBottom.data()}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, margin);
        w->setPalette(p);
    }
    QPalette back = m_notesButtonBack->palette();
    back.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::Tint));
    m_notesButtonBack->setPalette(back);
    QPalette title = m_notesButton->palette();
    title.setColor(QPalette::ButtonText, AppDelegate::themeColor(QlTheme::Role::BookPage));
    title.setColor(QPalette::Disabled, QPalette::ButtonText,
                   AppDelegate::themeColor(QlTheme::Role::Disable));
    m_notesButton->setPalette(title);
    m_notelineView->update();
    styleWidthButtons();
    if (m_recolour)
        m_recolour->rebuildColorPicker();
    repostFloatingEditor();
    // Cards draw in the theme's colours: build the visible ones again.
    if (m_list)
        m_list->reloadData();
    applyPlacement();
}

void NoteLineViewController::switchNoteLine()
{
    post(QStringLiteral("SwitchNoteLine"), this);
    UserDefaults::standardUserDefaults()->setBoolForKey(m_switchOpen,
                                                        SideNotesSettings::kBackNoteMode);
}

void NoteLineViewController::escapeCommand()
{
    // Escape drops what was typed: the input is cleared before it ends.
    if (m_input && m_input->editingFootNoteView())
        m_input->cancelEditing();
}

void NoteLineViewController::resetNoteline()
{
    post(QStringLiteral("UpdateNoteline"), this, QVariantMap());
    post(QStringLiteral("CancelEditNote"), this);
    post(QStringLiteral("CancelPopupLink"), this);
    m_noteInfoLst.clear();
    m_searchFilter.clear();
    m_noteInfoParams.clear();
}

// ---- Width steps ----

void NoteLineViewController::refreshWidth(int index)
{
    static const int widths[] = {SideNotesSettings::kNarrowWidth, SideNotesSettings::kNormalWidth,
                                 SideNotesSettings::kWideWidth};
    if (index >= 0 && index <= 2) {
        UserDefaults *d = UserDefaults::standardUserDefaults();
        d->setDoubleForKey(widths[index], SideNotesSettings::kNoteLineWidth);
        d->synchronize();
    }
    post(QStringLiteral("SwitchNoteLine"), this, {{QStringLiteral("refreshmargin"), 1.0}});
}

namespace {
// The stored width as the steps read it: absent reads 0, so that the first step lands on a
// known width whatever was stored.
double storedWidth()
{
    const QVariant v =
        UserDefaults::standardUserDefaults()->objectForKey(SideNotesSettings::kNoteLineWidth);
    return v.isValid() ? v.toDouble() : 0;
}
} // namespace

void NoteLineViewController::incWidth()
{
    endFootNoteEditing();
    const double w = storedWidth();
    int index = 1;
    if (w >= 160 && w < 300)
        index = 1;
    else if ((w >= 300 && w < 450) || w == 450)
        index = 2;
    refreshWidth(index);
    refreshButtons();
}

void NoteLineViewController::decWidth()
{
    endFootNoteEditing();
    const double w = storedWidth();
    refreshWidth(w > 300 && w <= 450 ? 1 : 0);
    refreshButtons();
}

void NoteLineViewController::makeWidthButtons()
{
    const auto make = [this](const QString &title, const QString &name, const QString &spoken,
                             void (NoteLineViewController::*action)()) {
        auto *button = new QPushButton(title, m_notelinePane);
        button->setObjectName(name);
        button->setAccessibleName(spoken);
        button->setToolTip(spoken);
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        QFont font = button->font();
        font.setPixelSize(15);
        button->setFont(font);
        connect(button, &QPushButton::clicked, this, action);
        return button;
    };
    m_incWidthBtn = make(QStringLiteral("W+"), QStringLiteral("incWidthButton"),
                         tr("Widen the side notes"), &NoteLineViewController::incWidth);
    m_decWidthBtn = make(QStringLiteral("W-"), QStringLiteral("decWidthButton"),
                         tr("Narrow the side notes"), &NoteLineViewController::decWidth);
    styleWidthButtons();
}

void NoteLineViewController::styleWidthButtons()
{
    if (!m_incWidthBtn || !m_decWidthBtn)
        return;
    // Only these two buttons carry the sheet; the cards' widgets are not below them.
    const QColor pressed =
        footnote::mix(AppDelegate::themeColor(QlTheme::Role::TintForSelected),
                      AppDelegate::themeColor(QlTheme::Role::HighlightBlend), 0.5);
    const QString sheet =
        QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }"
                       "QPushButton:disabled { color: %2; }"
                       "QPushButton:pressed { color: %3; }")
            .arg(AppDelegate::themeColor(QlTheme::Role::Tint).name(QColor::HexArgb),
                 AppDelegate::themeColor(QlTheme::Role::Disable).name(QColor::HexArgb),
                 pressed.name(QColor::HexArgb));
    m_incWidthBtn->setStyleSheet(sheet);
    m_decWidthBtn->setStyleSheet(sheet);
}

void NoteLineViewController::refreshButtons()
{
    if (!m_incWidthBtn || !m_decWidthBtn)
        return;
    const QVariant v =
        UserDefaults::standardUserDefaults()->objectForKey(SideNotesSettings::kNoteLineWidth);
    const double w = v.isValid() ? v.toDouble() : 300;
    m_incWidthBtn->setEnabled(w != 450);
    m_decWidthBtn->setEnabled(w != 160);
}

QPushButton *NoteLineViewController::incWidthButton() const
{
    return m_incWidthBtn;
}

QPushButton *NoteLineViewController::decWidthButton() const
{
    return m_decWidthBtn;
}

void NoteLineViewController::setWidthButtonsHidden(bool hidden)
{
    m_widthButtonsHidden = hidden;
    for (QPushButton *b : {m_incWidthBtn.data(), m_decWidthBtn.data()})
        if (b)
            b->setHidden(hidden);
}

// ---- Modes ----

void NoteLineViewController::setMarkMode(int mode)
{
    m_markMode = mode;
    UserDefaults::standardUserDefaults()->setIntegerForKey(mode,
                                                           SideNotesSettings::kFlashcardsMarkMode);
}

QVariantMap NoteLineViewController::reviewNoteState(const QString &noteid) const
{
    return m_reviewNoteStates.value(noteid);
}

void NoteLineViewController::setReviewNoteState(const QString &noteid, const QVariantMap &state)
{
    if (m_reviewMode)
        m_reviewNoteStates.insert(noteid, state);
}

void NoteLineViewController::setReviewMode(int mode)
{
    m_reviewMode = mode;
    UserDefaults *d = UserDefaults::standardUserDefaults();
    QlStudyBoard *board = isViewLoaded() ? studyBoardOf(view()) : nullptr;
    if (mode) {
        d->setIntegerForKey(board ? board->displayMode() : 0, SideNotesSettings::kSplitModeBackup);
        m_reviewStartDate = QDateTime::currentDateTime();
        m_reviewNoteStates.clear();
        if (board)
            board->setBookSplitMode(2);
        return;
    }
    if (m_reader && m_reader->view())
        m_reader->view()->show();
    d->setIntegerForKey(board ? board->displayMode() : 0,
                        SideNotesSettings::kSplitModeBackupReview);
    setTempReviewNoteIds({});
    if (m_dbDirtyInReview) {
        m_dbDirtyInReview = false;
        listNotes();
        if (NoteEditView *editor = noteEditView())
            editor->refreshNoteList(m_noteInfoLst);
    }
    if (m_reviewStartDate.isValid()) {
        const double seconds = m_reviewStartDate.msecsTo(QDateTime::currentDateTime()) / 1000.0;
        AppDelegate *app = AppDelegate::sharedInstance();
        if (seconds > 10 && app)
            app->analytics().event(QStringLiteral("ReviewFinish"),
                                   {{QStringLiteral("time"), seconds}});
    }
    m_reviewStartDate = QDateTime();
    m_reviewNoteStates.clear();
    if (board) {
        const int saved = int(d->integerForKey(SideNotesSettings::kSplitModeBackup));
        const bool narrow = board->view() && board->view()->width() < 640;
        if (!narrow)
            board->setBookSplitMode(1);
        else if (saved != 1)
            board->setBookSplitMode(saved);
    }
}

void NoteLineViewController::setTempReviewNoteIds(const QStringList &ids)
{
    if (ids != m_tempReviewNoteIds)
        m_tempReviewNoteIds = ids;
    if (!m_noteInfoLst.isEmpty()) {
        listNotes();
        if (NoteEditView *editor = noteEditView())
            editor->refreshNoteList(m_noteInfoLst);
    }
}

// ---- Study list ----

void NoteLineViewController::setNoteInfoLst(const NoteInfoList &list)
{
    // Entries refer to each other by note id, so nothing of the old list can dangle.
    m_noteInfoLst = list;
}

void NoteLineViewController::resortNoteInfoLst()
{
    NoteLineListing::resortNoteInfoLst(this);
}

void NoteLineViewController::listNotes()
{
    if (listNotesHook())
        listNotesHook()(this);
    else
        NoteLineListing::listNotes(this);
}

// ---- Popups ----

NoteEditView *NoteLineViewController::createNoteEditView(const QRectF &frame, bool hasNoteLine,
                                                         bool needsFlip)
{
    NoteEditView::Options options;
    options.hasNoteLine = hasNoteLine;
    options.needsFlip = needsFlip;
    return new NoteEditView(frame, options);
}

// ---- Gestures ----

bool NoteLineViewController::gestureShouldBegin(GestureRecognizer *g) const
{
    if (!editingKey().isEmpty())
        return false;
    if (m_reader && (m_reader->highlightMode() & 4))
        return false;
    if (g == m_dtapG && m_notelineView->width() < 50)
        return false;
    const QPointF p = g->locationInView(m_notelineView);
    for (QPushButton *b : {m_notesButton.data(), m_incWidthBtn.data(), m_decWidthBtn.data()}) {
        if (b && b->isVisible() && b->geometry().contains(p.toPoint()))
            return false;
    }
    // Taps on a card belong to the card.
    for (const QString &key : m_placedKeys) {
        QWidget *v = cardWidget(key);
        if (!v || !v->isVisible())
            continue;
        const QRectF card = entryViews()->cardRect(v);
        if (QRectF(QPointF(v->mapTo(m_notelineView, card.topLeft().toPoint())), card.size())
                .contains(p))
            return false;
    }
    return true;
}

void NoteLineViewController::handleTap()
{
    QlStudyBoard *board = studyBoardOf(view());
    if (noteEditorOpen() && !m_reviewMode) {
        post(QStringLiteral("CancelEditNote"), this);
        return;
    }
    if (linkPopupOpen() && !m_reviewMode) {
        post(QStringLiteral("CancelPopupLink"), this);
        return;
    }
    if (board && board->studyMode() > 1)
        return;
    // A second tap within 0.3 s turns this into a double tap, which cancels the toggle.
    DelayedCall::perform(this, QStringLiteral("delayToggleBar"), 300, [this] {
        if (ReaderDocumentPane *pane = m_reader ? ReaderHosts::pane(m_reader) : nullptr)
            pane->toggleBar();
    });
}

void NoteLineViewController::handleDoubleTap()
{
    DelayedCall::cancel(this, QStringLiteral("delayToggleBar"));
    // A page note beside the point, its comment typed in the column once its entry stands.
    const QPoint at = m_dtapG->locationInView(m_notelineView).toPoint();
    QlBookNote *note = addPageNoteAt(m_notelineView->mapTo(m_notelineView->window(), at));
    if (!note)
        return;
    const QString noteid = note->noteid();
    DelayedCall::perform(this, QStringLiteral("checkNewNoteEditing"), 500, [this, noteid] {
        std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstance();
        if (QlBookNote *made = tool ? tool->getNoteFromId(noteid) : nullptr)
            checkNewNoteEditing(made);
    });
}

// ---- Entries ----

const NoteLineEntry *NoteLineViewController::entry(const QString &key) const
{
    auto it = m_entries.constFind(key);
    return it == m_entries.constEnd() ? nullptr : &it.value();
}

QString NoteLineViewController::findFootNoteKey(const QString &noteid) const
{
    if (noteid.isEmpty())
        return {};
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
        if (it->noteid == noteid)
            return it.key();
    }
    return {};
}

QWidget *NoteLineViewController::cardWidget(const QString &key) const
{
    const NoteLineEntry *e = entry(key);
    if (!e || !e->view || !m_list)
        return nullptr;
    const int row = m_rowOf.value(key, -1);
    QWidget *slot = row < 0 ? nullptr : m_list->widgetForRow({0, row});
    return slot && e->view->parentWidget() == slot ? e->view.data() : nullptr;
}

double NoteLineViewController::cardTopIn(const NoteLineEntry &e, const QWidget *in) const
{
    if (!in || !m_notelineView || in == m_notelineView)
        return e.top;
    // Popups sit in other parents (the study board, the pane): through the screen.
    const QPointF global = m_notelineView->mapToGlobal(QPointF(0, e.top));
    return in->mapFromGlobal(global).y();
}

QString NoteLineViewController::keyOfView(const QWidget *view) const
{
    if (!view)
        return {};
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
        if (it->view == view)
            return it.key();
    }
    return {};
}

void NoteLineViewController::makeView(NoteLineEntry &e)
{
    dropView(e);
    QWidget *view = entryViews()->make(e, columnWidth(), m_parking);
    e.view = view;
    e.originHeight = view ? std::max(0.0, entryViews()->originHeight(view)) : 0;
    if (view)
        view->hide();
}

void NoteLineViewController::dropView(NoteLineEntry &e)
{
    if (QWidget *view = e.view) {
        e.view = nullptr;
        view->hide();
        view->deleteLater();
    }
}

QRectF NoteLineViewController::stripInRow(const NoteLineEntry &e) const
{
    // The row starts 16 points inside the column and 10 points above the card.
    return QRectF(-kRowLeft, e.anchor - (e.top - 10), columnWidth(), 1);
}

QRectF NoteLineViewController::visibleArea() const
{
    if (!m_notelineView)
        return {};
    QWidget *readerView = m_reader ? m_reader->view() : nullptr;
    if (!readerView)
        return QRectF(m_notelineView->rect());
    const QPoint topLeft = m_notelineView->mapFromGlobal(readerView->mapToGlobal(QPoint(0, 0)));
    return QRectF(topLeft, readerView->size());
}

bool NoteLineViewController::hasVisibleNotes() const
{
    const QRectF area = visibleArea();
    for (const NoteLineEntry &e : m_entries) {
        if (!e.isLink() && e.anchor >= area.top() && e.anchor <= area.bottom())
            return true;
    }
    return false;
}

void NoteLineViewController::updateNoteline(const QVariantMap &info, BookViewController *reader)
{
    if (reader)
        m_reader = reader;
    view(); // the entries are placed in the loaded column
    // While a comment is typed nothing moves but the edited card.
    if (m_input && m_input->editingFootNoteView()) {
        const NoteLineEntry *edited = entry(editingKey());
        if (!edited || (edited->note && edited->note->noteid().isEmpty())) {
            // The note went away: the input closes without saving into it.
            m_input->cancelEditing();
        } else {
            m_input->refreshEditingFootNoteView();
            return;
        }
    }
    const QVariantMap params = info.value(QStringLiteral("params")).toMap();
    const bool dirty = params.value(QStringLiteral("NotesDirty")).toBool();
    ++m_updateTick;
    const bool hideLinks = UserDefaults::standardUserDefaults()->boolForKey(
        SideNotesSettings::kHideLinks);

    auto tool = QlModelTool::globalInstance();
    QlBookNote *focusNote = nullptr;
    const QString focusId = m_reader ? m_reader->focusNoteId() : QString();
    if (!focusId.isEmpty() && tool)
        focusNote = tool->getNoteFromId(focusId);
    const QString focusGroup = focusNote ? focusNote->groupnoteid() : QString();
    // Readers and the column may sit in different parents: positions go through the window.
    double readerTop = 0;
    if (m_reader && m_reader->view() && m_notelineView)
        readerTop = m_notelineView->mapFromGlobal(m_reader->view()->mapToGlobal(QPoint(0, 0))).y();
    m_hideLinks = hideLinks;
    m_measuredWidth = columnWidth();
    NoteLineEntryViews *views = entryViews();

    const QVariantList lines = info.value(QStringLiteral("noteline")).toList();
    for (const QVariant &v : lines) {
        const QVariantMap line = v.toMap();
        const QString key = line.value(QStringLiteral("key")).toString();
        if (key.isEmpty())
            continue;
        const double y = std::floor(line.value(QStringLiteral("pos")).toDouble() + readerTop);
        auto it = m_entries.find(key);
        // An entry is kept with its view unless the notes changed or its content was still
        // on its way; one without a view yet gets it when it first takes part.
        const bool reuse = it != m_entries.end() && !dirty &&
                           (!it->view || views->loadingOver(it->view));
        if (!reuse) {
            if (it != m_entries.end()) {
                dropView(*it);
                m_entries.erase(it);
            }
            NoteLineEntry e;
            e.key = key;
            const QVariant note = line.value(QStringLiteral("note"));
            if (note.isValid()) {
                e.noteid = note.toString();
                e.note = tool ? tool->getNoteFromId(e.noteid) : nullptr;
                // A note the store no longer has gets no entry.
                if (!e.note)
                    continue;
            } else {
                e.link = line.value(QStringLiteral("link")).toMap();
            }
            e.anchor = y;
            if (e.note) {
                e.startpos = e.note->startpos();
                const QDateTime date = e.note->highlight_date();
                e.dateMs = date.isValid() ? date.toMSecsSinceEpoch() : 0;
            }
            it = m_entries.insert(key, e);
        }
        NoteLineEntry &e = *it;
        e.anchor = y;
        e.xoff = std::floor(line.value(QStringLiteral("xoff")).toDouble());
        // Whether a note shows is decided when it takes part (its anchor in the visible
        // area): elsewhere it is released either way.
        e.isFocusNote = !e.isLink() && !focusId.isEmpty() && focusId == e.noteid;
        e.focus = e.isFocusNote || (!e.isLink() && !focusGroup.isEmpty() && focusGroup == e.noteid);
        e.shownKnown = false;
        e.updateTick = m_updateTick;
    }
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->updateTick != m_updateTick) {
            dropView(*it);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    // Cards slide to their new places, except when every view was made anew or the reader
    // renders at once (an export), where only the end state counts.
    reLayoutAllFootviews(!dirty && !(m_reader && m_reader->syncmode()));

    if (NoteEditView *editor = noteEditView()) {
        if (const NoteLineEntry *e = entry(popupKey()))
            editor->setYOff(cardTopIn(*e, editor));
    }
    if (LinkTextPopupView *link = m_popups ? m_popups->linkPopupView() : nullptr) {
        if (const NoteLineEntry *e = entry(popupKey()))
            link->setYOff(cardTopIn(*e, link));
    }
}

void NoteLineViewController::decideShown(NoteLineEntry &e) const
{
    e.shownKnown = true;
    if (e.isLink()) {
        e.hidden = m_hideLinks;
        return;
    }
    const bool forumMode = false; // the reader has no forum mode yet
    int comments = 0, links = 0;
    bool hasTitle = false;
    if (e.note) {
        const QVariantMap counts = e.note->linkAndCommentCount();
        comments = counts.value(QStringLiteral("commentCount")).toInt();
        links = counts.value(QStringLiteral("linkCount")).toInt();
        hasTitle = !e.note->notetitle().isEmpty();
    }
    e.hidden = !SideNotesPlacement::noteShown(e.isFocusNote, forumMode, hasTitle, comments, links,
                                              m_hideLinks);
}

void NoteLineViewController::reLayoutAllFootviews(bool animated)
{
    if (!m_list)
        return;
    std::vector<SideNotesPlacement::Item> items;
    std::vector<NoteLineEntry *> byItem;
    items.reserve(size_t(m_entries.size()));
    byItem.reserve(size_t(m_entries.size()));
    const QRectF area = visibleArea();
    bool video = false, firstSeen = false;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        NoteLineEntry &e = *it;
        const bool inArea = e.anchor >= area.top() && e.anchor <= area.bottom();
        if (inArea && !e.shownKnown)
            decideShown(e);
        // Only entries that take part need their height: the measuring pass runs for them
        // the first time they do. An entry whose view cannot be made takes no part.
        if (!e.view && !e.hidden && inArea) {
            makeView(e);
            if (!e.view) {
                it = m_entries.erase(it);
                continue;
            }
        }
        ++it;
    }
    for (NoteLineEntry &e : m_entries) {
        SideNotesPlacement::Item it;
        it.anchor = e.anchor;
        it.height = e.originHeight;
        it.focus = e.focus;
        it.link = e.isLink();
        it.hidden = e.hidden || !e.view;
        it.startpos = e.startpos;
        it.dateMs = e.dateMs;
        // The first entry taking part decides whether positions are video times.
        if (!firstSeen && !it.hidden && it.anchor >= area.top() && it.anchor <= area.bottom()) {
            firstSeen = true;
            video = it.startpos.startsWith(QLatin1String("DA3DAVIV"));
        }
        items.push_back(it);
        byItem.push_back(&e);
    }
    SideNotesPlacement::Column column;
    column.visibleTop = area.top();
    column.visibleBottom = area.bottom();
    column.frameHeight = m_notelineView->height();
    column.boundsHeight = m_notelineView->height();
    const SideNotesPlacement::Result result = SideNotesPlacement::place(items, column, video);

    for (int i : result.released) {
        NoteLineEntry *e = byItem[size_t(i)];
        e->inRange = false;
        e->number = 0;
    }
    QStringList keys;
    keys.reserve(qsizetype(result.placed.size()));
    for (const SideNotesPlacement::Placed &p : result.placed) {
        NoteLineEntry *e = byItem[size_t(p.item)];
        e->top = p.top;
        e->height = p.height;
        e->yoff = p.yoff;
        e->number = p.number;
        e->inRange = p.inRange;
        keys << e->key;
    }
    m_frontKey = result.frontFocus >= 0 ? keys.at(result.frontFocus) : QString();
    m_placedKeys = keys;
    syncRows(animated);
    m_list->reloadHeights(animated);
    applyPlacement();
}

void NoteLineViewController::applyPlacement()
{
    if (!m_list)
        return;
    NoteLineEntryViews *views = entryViews();
    // Views whose row left (or that take no part) go back to waiting, without content.
    for (NoteLineEntry &e : m_entries) {
        QWidget *v = e.view;
        if (!v)
            continue;
        const int row = m_rowOf.value(e.key, -1);
        QWidget *slot = row < 0 ? nullptr : m_list->widgetForRow({0, row});
        if (slot && e.inRange) {
            if (v->parentWidget() != slot) {
                v->setParent(slot);
                v->show();
            }
            if (!views->hasResource(v))
                views->fillResource(v);
            // A sliding row is placed against its final frame, so that what the card puts
            // on the page (its badge) lands where the page shows the note now.
            const QRect now = slot->geometry();
            const QRect end = m_list->frameForRow({0, row});
            if (now != end)
                slot->setGeometry(end);
            views->place(v, e, stripInRow(e), !m_badgeLock);
            if (now != end)
                slot->setGeometry(now);
        } else {
            if (v->parentWidget() != m_parking) {
                v->hide();
                v->setParent(m_parking);
            }
            if (views->hasResource(v))
                m_pendingRelease << v;
        }
    }
    // Later cards lie over earlier ones, and the focus card over all.
    for (const QString &key : std::as_const(m_placedKeys)) {
        if (QWidget *card = cardWidget(key))
            card->parentWidget()->raise();
    }
    if (QWidget *front = cardWidget(m_frontKey))
        front->parentWidget()->raise();
    // Content of cards that left the band is released right after this update is shown:
    // releasing a built card costs more than placing all the others.
    if (!m_pendingRelease.isEmpty())
        DelayedCall::perform(this, QStringLiteral("releaseContent"), 0, [this] { releaseContent(); });
    if (m_connectors)
        m_connectors->update();
    emit laidOut();
}

void NoteLineViewController::releaseContent()
{
    NoteLineEntryViews *views = entryViews();
    const QList<QPointer<QWidget>> pending = std::move(m_pendingRelease);
    m_pendingRelease.clear();
    for (const QPointer<QWidget> &v : pending) {
        // A view that came back into the band meanwhile keeps its content.
        if (v && v->parentWidget() == m_parking && views->hasResource(v))
            views->clearResource(v);
    }
}

void NoteLineViewController::closeAllFootBadge()
{
    m_badgeLock = true;
    applyPlacement();
}

void NoteLineViewController::openAllFootBadge()
{
    m_badgeLock = false;
    applyPlacement();
}

// ---- The list's rows ----

int NoteLineViewController::numberOfRows(VirtualTableView *, int)
{
    return int(m_rowKeys.size());
}

void NoteLineViewController::syncRows(bool animated)
{
    // Each entry keeps its row for as long as it lives, so a card stays in its row while the
    // entries around it come and go: rows of gone entries are deleted, new entries appended.
    QList<TableIndex> gone;
    QStringList kept;
    kept.reserve(m_rowKeys.size());
    for (int r = 0; r < m_rowKeys.size(); ++r) {
        if (m_entries.contains(m_rowKeys.at(r)))
            kept << m_rowKeys.at(r);
        else
            gone << TableIndex{0, r};
    }
    const qsizetype keptCount = kept.size();
    QList<TableIndex> added;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
        if (!m_rowOf.contains(it.key())) {
            added << TableIndex{0, int(kept.size())};
            kept << it.key();
        }
    }
    if (gone.isEmpty() && added.isEmpty())
        return;
    // The source holds the kept rows while the table deletes, then the appended ones.
    m_rowKeys = kept.mid(0, keptCount);
    m_rowOf.clear();
    for (int r = 0; r < m_rowKeys.size(); ++r)
        m_rowOf.insert(m_rowKeys.at(r), r);
    if (!gone.isEmpty())
        m_list->deleteRows(gone, animated);
    m_rowKeys = kept;
    for (int r = int(keptCount); r < m_rowKeys.size(); ++r)
        m_rowOf.insert(m_rowKeys.at(r), r);
    if (!added.isEmpty())
        m_list->insertRows(added, animated);
}

qreal NoteLineViewController::rowHeight(VirtualTableView *, TableIndex index)
{
    const NoteLineEntry *e = entry(m_rowKeys.value(index.row));
    // Cards out of range have no content and take no room in the list.
    return e && e->inRange && e->view ? e->originHeight : 0;
}

qreal NoteLineViewController::placedRowTop(VirtualTableView *, TableIndex index)
{
    const NoteLineEntry *e = entry(m_rowKeys.value(index.row));
    // The row starts 10 points above the card, where the number badge rides.
    return e ? e->top - 10 : 0;
}

QWidget *NoteLineViewController::rowWidget(VirtualTableView *, TableIndex index, QWidget *reused)
{
    const NoteLineEntry *e = entry(m_rowKeys.value(index.row));
    if (!e || !e->inRange || !e->view)
        return nullptr;
    QWidget *slot = reused ? reused : new EntrySlot(m_connectors);
    // A reused row may still hold the view of the entry it showed before.
    for (QWidget *child : slot->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child != e->view) {
            child->hide();
            child->setParent(m_parking);
        }
    }
    return slot;
}

QPointF NoteLineViewController::connectorEnd(const QString &key) const
{
    const NoteLineEntry *e = entry(key);
    QWidget *card = cardWidget(key);
    if (!e || !e->inRange || !card || !m_notelineView || !m_connectors)
        return {};
    // The row starts 10 points above the card and moves while it slides: the line meets the
    // card 10 points below its top wherever the row stands now.
    const int rowTop = card->parentWidget()->mapTo(m_notelineView, QPoint(0, 0)).y();
    // The pane's offset inside the root view (the root is the connector layer's parent).
    const QPoint origin = m_notelineView->mapTo(m_connectors->parentWidget(), QPoint(0, 0));
    return QPointF(origin.x() + kRowLeft, origin.y() + rowTop + 20);
}

void NoteLineViewController::paintConnectors(QWidget *on)
{
    if (!m_notelinePane || m_notelinePane->isHidden() || !m_list)
        return;
    // The board's outline shown in the column covers the cards the lines lead to.
    if (m_listFacts) {
        const QWidget *outline = m_listFacts().outline;
        if (outline && outline->parentWidget() == m_notelinePane && outline->isVisible())
            return;
    }
    QPainter p(on);
    p.setRenderHint(QPainter::Antialiasing);
    const QPoint origin = m_notelineView->mapTo(view(), QPoint(0, 0));
    QColor line = AppDelegate::themeColor(QlTheme::Role::Tint);
    line.setAlphaF(0.55);
    for (const QString &key : std::as_const(m_placedKeys)) {
        const NoteLineEntry *e = entry(key);
        const QPointF end = connectorEnd(key);
        if (!e || end.isNull())
            continue;
        const double x0 = origin.x() - 20;
        const double y0 = origin.y() + e->anchor;
        QPainterPath path(QPointF(x0, y0));
        path.lineTo(origin.x() - 4, y0);
        path.lineTo(end);
        p.setPen(QPen(e->focus ? AppDelegate::themeColor(QlTheme::Role::Tint) : line,
                      e->focus ? 1.5 : 1));
        p.drawPath(path);
    }
}
