// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EvernoteSettingsController.h"
#include "EverNoteSyncManager.h"
#include "NoteSyncTexts.h"
#include "NotebookChooserViewController.h"

#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/NavigationController.h>
#include <widgets/QlWidgetHost.h>

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kActionRole = Qt::UserRole + 1;

// Sign In and Sign Out are things to press: drawn as a button across the row, in the tint
// colour, where centred plain text read as the page's heading.
class ActionRowDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        if (!index.data(kActionRole).toBool()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QlWidgetHost *host = QlWidgetHost::shared();
        const QColor tint = host ? host->defaultTintColor() : option.palette.color(QPalette::Highlight);
        const bool hot = option.state & (QStyle::State_MouseOver | QStyle::State_Selected);
        const bool focused = option.state & QStyle::State_HasFocus;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF button = QRectF(option.rect).adjusted(24.5, 5.5, -24.5, -5.5);
        QColor fill = tint;
        fill.setAlphaF(hot ? 0.18 : 0.08);
        painter->setBrush(fill);
        painter->setPen(QPen(tint, focused ? 2 : 1));
        painter->drawRoundedRect(button, 8, 8);
        QFont font = option.font;
        font.setPointSizeF(std::max(10.0, font.pointSizeF() - 2));
        font.setWeight(QFont::Medium);
        painter->setFont(font);
        painter->setPen(tint);
        painter->drawText(button, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

} // namespace

EvernoteSettingsController::EvernoteSettingsController(QObject *parent) : ViewController(parent)
{
    setTitle(noteSyncText("Account"));
}

EvernoteSettingsController::~EvernoteSettingsController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void EvernoteSettingsController::loadView()
{
    auto *root = new QWidget;
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(12, 12, 12, 12);
    m_list = new QListWidget(root);
    m_list->setAccessibleName(noteSyncText("Account"));
    m_list->setFrameShape(QFrame::NoFrame);
    QFont font = m_list->font();
    font.setPointSize(15);
    m_list->setFont(font);
    m_list->setItemDelegate(new ActionRowDelegate(m_list));
    m_list->setMouseTracking(true); // the buttons light up under the pointer
    layout->addWidget(m_list);
    // Signed out, the one row alone does not say what it is for.
    m_hint = new QLabel(root);
    m_hint->setObjectName(QStringLiteral("accountHint"));
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_hint->setContentsMargins(12, 0, 12, 12);
    // In the list's own text colour: the panel's window text is the bar's, drawn on white.
    QPalette hintPalette = m_hint->palette();
    hintPalette.setColor(QPalette::WindowText, m_list->palette().color(QPalette::Text));
    m_hint->setPalette(hintPalette);
    layout->addWidget(m_hint);
    layout->addStretch(1);
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { activateRow(m_list->row(item)); });
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { activateRow(m_list->row(item)); });
    setView(root);
}

void EvernoteSettingsController::viewDidLoad()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("EvernoteAuthenticated"), nullptr, [this](const Notification &) {
        reload();
        loadChooser();
    });
    center->addObserver(this, QStringLiteral("EvernoteLogout"), nullptr, [this](const Notification &) {
        reload();
        if (NavigationController *nav = navigationController())
            while (nav->viewControllers().size() > 1 && nav->topViewController() != this)
                nav->popViewController(true);
    });
    if (navigationItem().leftBarItems.isEmpty()) {
        m_close = new QAction(noteSyncText("Close"), this);
        connect(m_close, &QAction::triggered, this, [this] { dismiss(); });
        navigationItem().leftBarItems << m_close;
    }
    reload();
}

void EvernoteSettingsController::viewWillAppear(bool)
{
    reload();
}

EvernoteSettingsController::RowType EvernoteSettingsController::rowTypeForRow(int row) const
{
    auto *m = EverNoteSyncManager::sharedInstance();
    if (!m || !m->isAuthenticated())
        return RowType::SignIn;
    return row == 0 ? RowType::Account : RowType::SignOut;
}

QStringList EvernoteSettingsController::rowTexts() const
{
    QStringList rows;
    auto *m = EverNoteSyncManager::sharedInstance();
    if (!m || !m->isAuthenticated())
        return {noteSyncText("EvernoteLogin")};
    const QString user = m->userInfo().value(QStringLiteral("username")).toString();
    rows << (user.isEmpty() ? QStringLiteral("Evernote") : user) << noteSyncText("EvernoteLogout");
    return rows;
}

void EvernoteSettingsController::reload()
{
    if (!m_list)
        return;
    m_list->clear();
    const QStringList rows = rowTexts();
    for (int i = 0; i < rows.size(); ++i) {
        auto *item = new QListWidgetItem(rows.at(i), m_list);
        const RowType type = rowTypeForRow(i);
        if (type == RowType::Account) {
            item->setText(rows.at(i) + QStringLiteral("  ›"));
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        } else {
            item->setTextAlignment(Qt::AlignCenter);
            item->setData(kActionRole, true);
            item->setToolTip(rows.at(i));
        }
        item->setData(Qt::AccessibleTextRole, rows.at(i));
        item->setSizeHint(QSize(200, 44));
    }
    // The list takes the height of its rows, the words below them the rest.
    m_list->setFixedHeight(int(rows.size()) * 44 + 2 * m_list->frameWidth() + 4);
    m_hint->setText(hintText());
    m_hint->setVisible(!m_hint->text().isEmpty());
    // Signed out the page is one row and a sentence, and the panel is as tall as they are;
    // signed in the chooser opens over it at once, at the chooser's height.
    constexpr int width = 500;
    int height = 600;
    auto *m = EverNoteSyncManager::sharedInstance();
    if ((!m || !m->isAuthenticated()) && view()->layout()) {
        QLayout *layout = view()->layout();
        height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                             : layout->totalSizeHint().height();
    }
    setPreferredContentSize(QSize(width, height));
}

QString EvernoteSettingsController::hintText() const
{
    auto *m = EverNoteSyncManager::sharedInstance();
    if (m && m->isAuthenticated())
        return {};
    return noteSyncText(m_notesMode ? "EvernoteLoginToImport" : "EvernoteLoginToExport");
}

void EvernoteSettingsController::activateRow(int row)
{
    auto *m = EverNoteSyncManager::sharedInstance();
    if (!m)
        return;
    const QVariantMap hud{{QStringLiteral("view"), QVariant::fromValue<QObject *>(view())}};
    switch (rowTypeForRow(row)) {
    case RowType::SignIn:
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("WaitHUD"), this, hud);
        m->authenticate();
        break;
    case RowType::SignOut:
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("WaitHUD"), this, hud);
        m->logout();
        break;
    case RowType::Account:
        loadChooser();
        break;
    }
}

void EvernoteSettingsController::loadChooser()
{
    NavigationController *nav = navigationController();
    if (!nav)
        return;
    auto *chooser = new NotebookChooserViewController;
    chooser->setNotesMode(m_notesMode);
    chooser->setImportBookMode(m_importBookMode);
    chooser->setConfig(m_config);
    m_chooser = chooser;
    nav->pushViewController(chooser, true);
}

void EvernoteSettingsController::dismiss()
{
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("DismissPopover"), this);
}
