// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlPanes.h"
#include <platform/foundation/ProviderSlot.h>

#include "AppDelegate.h"
#include "UIKitBridgeAppDelegate.h"

#include <platform/foundation/NotificationCenter.h>
#include <db/QlUndoManager.h>

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

// Supplies the base behaviour of a window's controllers and the factory that builds its panes.
// QlPaneFactory::instance() hands out the factory held in one static slot, by default a
// MakerFactory, which calls the functions stored in makers() and falls back to a plain pane where
// one is empty. Makers therefore have to be installed before the panes are created, since a pane
// already made is not replaced here. The fallback root is a themed placeholder that recolours
// itself on "RefreshTheme".
QlUIViewController::QlUIViewController(QObject *parent)
    : QObject(parent)
{}

QlUIViewController::~QlUIViewController()
{
    // A view with a parent widget is left to that parent. m_view is a QPointer, so it reads null
    // if the widget was destroyed earlier and nothing is deleted twice.
    if (m_view && !m_view->parentWidget())
        delete m_view;
}

void QlUIViewController::setView(QWidget *view)
{
    m_view = view;
}

QlUIViewController *QlUIViewController::parentContainer() const
{
    // The QObject parent wins over m_container. The cast gives null both for no parent and for a
    // parent that is not a view controller, and the container is then used.
    if (auto *parentController = qobject_cast<QlUIViewController *>(parent()))
        return parentController;
    return m_container;
}

bool QlRootController::isDestructiveCommand(const QString &command) const
{
    // Commands of the vocabulary that remove or overwrite data by their name.
    static const char *words[] = {"Delete", "Remove", "Clear",   "Trash",
                                  "Erase",  "Reset",  "Restore", "Merge"};
    for (const char *w : words) {
        // Matches substrings in either case, so "emptyTrash" counts, and so does "showPresets",
        // which contains "reset".
        if (command.contains(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void QlRootController::setting(QObject *)
{
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->openPreferences();
}

void QlRootController::userManual(QObject *) {}

void QlRootController::presentModalViewController(QWidget *page)
{
    if (page)
        page->show();
}

void QlStudyBoard::undo(QObject *)
{
    if (AppDelegate *app = AppDelegate::sharedInstance()) {
        // A null argument asks for no particular manager; canUndo() is reached only when one was
        // returned.
        if (QlUndoManager *undo = app->undoManager(nullptr); undo && undo->canUndo())
            undo->undo();
    }
}

void QlStudyBoard::redo(QObject *)
{
    if (AppDelegate *app = AppDelegate::sharedInstance()) {
        if (QlUndoManager *undo = app->undoManager(nullptr); undo && undo->canRedo())
            undo->redo();
    }
}

QlPaneFactory::~QlPaneFactory() = default;

namespace {

// Until the library, study board and reader exist, a window shows this plain pane.
class PlaceholderRoot final : public QlRootController
{
public:
    using QlRootController::QlRootController;
    // Accepts no command, and clears *checked so that the caller does not read a stale toggle
    // state.
    bool canProcessKeyDown(const QString &, int, bool *checked) override
    {
        if (checked)
            *checked = false;
        return false;
    }
    void keyDown(const QString &, int) override {}
};

QlRootController *makePlaceholderRoot(UIKitBridgeAppDelegate *owner)
{
    auto *root = new PlaceholderRoot(owner);
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("libraryPlaceholder"));
    auto *layout = new QVBoxLayout(view);
    auto *title = new QLabel(QObject::tr("Library"), view);
    title->setObjectName(QStringLiteral("placeholderTitle"));
    QFont font = title->font();
    // Scales the default size, so a 10 point font becomes 16 points.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    auto *hint =
        new QLabel(QObject::tr("Your notebooks and documents will appear here."), view);
    title->setAlignment(Qt::AlignCenter);
    hint->setAlignment(Qt::AlignCenter);
    // This stretch and the equal one after the hint keep the two labels vertically centred.
    layout->addStretch(1);
    layout->addWidget(title);
    layout->addWidget(hint);
    layout->addStretch(1);
    root->setView(view);
    // The library area draws in the current theme and follows "RefreshTheme".
    auto applyTheme = [view, title, hint] {
        AppDelegate *app = AppDelegate::sharedInstance();
        if (!app)
            return;
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window, app->color(QlTheme::Role::BookShelf));
        palette.setColor(QPalette::WindowText, app->color(QlTheme::Role::Text));
        view->setPalette(palette);
        // A plain child QWidget does not paint its palette's Window colour unless this is set.
        view->setAutoFillBackground(true);
        QPalette muted = hint->palette();
        muted.setColor(QPalette::WindowText, app->color(QlTheme::Role::TitleText));
        hint->setPalette(muted);
        // Starts from the title's current font so that its size and bold weight survive the change
        // of family.
        QFont font = title->font();
        font.setFamily(QlTheme::installedFamily(app->titleFontName()));
        title->setFont(font);
    };
    // Colours the view now, as the observer below runs only on later posts.
    applyTheme();
    NotificationCenter::defaultCenter()->addObserver(
        root, QStringLiteral("RefreshTheme"), nullptr,
        [applyTheme](const Notification &) { applyTheme(); });
    return root;
}

class MakerFactory final : public QlPaneFactory
{
public:
    QlWindowPanes createPanes(UIKitBridgeAppDelegate *owner) override
    {
        const QlPaneMakers &m = makers();
        QlWindowPanes panes;
        panes.root = m.root ? m.root(owner) : makePlaceholderRoot(owner);
        // With a studyBoard maker installed, both study panes are returned null and
        // createStudyPanes() must fill them in later. Installing only a documentPane maker does
        // not delay them.
        if (!makesStudyPanesLater())
            createStudyPanes(owner, panes);
        return panes;
    }
    // With the real board the library shows first and the board waits until it is needed; the
    // plain panes cost nothing and are made at once.
    bool makesStudyPanesLater() const override { return bool(makers().studyBoard); }
    void createStudyPanes(UIKitBridgeAppDelegate *owner, QlWindowPanes &panes) override
    {
        const QlPaneMakers &m = makers();
        // The document pane comes first because the board's maker takes it as an argument.
        QlDocumentPane *pane = m.documentPane ? m.documentPane(owner) : new QlDocumentPane(owner);
        QlStudyBoard *board = m.studyBoard ? m.studyBoard(owner, pane) : new QlStudyBoard(owner);
        panes.documentPane = pane;
        panes.studyBoard = board;
    }
    bool studyPanesHear(const QString &name) const override
    {
        return !makers().studyPanesNeedNotHear.contains(name);
    }
};

std::unique_ptr<QlPaneFactory> &factorySlot()
{
    static std::unique_ptr<QlPaneFactory> factory = std::make_unique<MakerFactory>();
    return factory;
}

} // namespace

QlPaneFactory &QlPaneFactory::instance()
{
    return *factorySlot();
}

void QlPaneFactory::setInstance(std::unique_ptr<QlPaneFactory> factory)
{
    // Null puts a new MakerFactory in the slot. The assignment destroys the previous factory, so a
    // reference obtained earlier from instance() must not be used afterwards.
    factorySlot() = factory ? std::move(factory) : std::make_unique<MakerFactory>();
}

QlPaneMakers &QlPaneFactory::makers()
{
    // Constructed on first call, so start-up code in other files can install makers whatever the
    // order of static initialisation.
    static QlPaneMakers installed;
    return installed;
}

// Each test reads makers() when it is called and answers true while that maker is empty.
PROVIDER_SLOT("QlPaneMakers.root", [] { return !QlPaneFactory::makers().root; });
PROVIDER_SLOT("QlPaneMakers.documentPane", [] { return !QlPaneFactory::makers().documentPane; });
PROVIDER_SLOT("QlPaneMakers.studyBoard", [] { return !QlPaneFactory::makers().studyBoard; });
