// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlPreferencePane.h"

#include "QlPreferenceHost.h"

#include <platform/foundation/NotificationCenter.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

// Builds rows of labelled controls in a scrolling grid and ties each one to a getter and a setter.
// makeGrid() installs the pane's view and hands back the grid that the row builders take. Each
// control builder connects the user's signal to the setter and stores a closure that loads the
// control from the getter. refreshControls() runs those closures in the order they were added,
// with m_refreshing set so that loading a value does not store it again.
const QString QlPreferencePane::kRestartMessage =
    QStringLiteral("Please restart the program for the changes to take effect");

QlPreferencePane::QlPreferencePane(QlPreferenceHost *host, QObject *parent)
    : ViewController(parent)
    , m_host(host)
{}

QString QlPreferencePane::localized(const QString &key)
{
    // The application's string table for the keys that are not English text themselves.
    static const QHash<QString, QString> table = {
        {QStringLiteral("OKButton"), QStringLiteral("OK")},
        {QStringLiteral("YesButton"), QStringLiteral("Yes")},
        {QStringLiteral("NoButton"), QStringLiteral("No")},
        {QStringLiteral("EvernoteAccount"), QStringLiteral("Note service account%1")},
        {QStringLiteral("DropboxAccount"), QStringLiteral("Dropbox account%1")},
        {QStringLiteral("EvernoteLogin"), QStringLiteral("Sign In")},
        {QStringLiteral("EvernoteLogout"), QStringLiteral("Sign Out")},
    };
    // The key is also the default: "OKButton" gives "OK", while "Preferences" comes back
    // unchanged. A "%1" in a title is left for the caller to fill.
    return table.value(key, key);
}

void QlPreferencePane::viewWillAppear(bool)
{
    refreshControls();
}

void QlPreferencePane::refreshControls()
{
    view();
    // Must be set before any control changes: loading a stored true into an unchecked box emits
    // toggled, which would otherwise call the setter.
    m_refreshing = true;
    setTitles();
    for (const auto &refresh : std::as_const(m_refresh))
        refresh();
    m_refreshing = false;
}

void QlPreferencePane::post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

int QlPreferencePane::showRestartDialog()
{
    return m_host->runAlert({QString(), kRestartMessage, QString(), {localized("OKButton")}});
}

QGridLayout *QlPreferencePane::makeGrid()
{
    auto *root = new QWidget;
    auto *outer = new QVBoxLayout(root);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(root);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Has no parent until setWidget() hands it to the scroll area; after that, deleting root
    // deletes the whole tree.
    auto *inner = new QWidget;
    auto *grid = new QGridLayout(inner);
    grid->setContentsMargins(20, 16, 20, 16);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    setView(root);
    return grid;
}

QLabel *QlPreferencePane::addLabel(QGridLayout *grid, const QString &text)
{
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setContentsMargins(0, 3, 0, 0);
    // An empty QGridLayout already counts one row, so the first label lands in row 1 and the next
    // in row 2. Column 1 of the row stays free.
    grid->addWidget(label, grid->rowCount(), 0);
    return label;
}

QCheckBox *QlPreferencePane::addCheck(QGridLayout *grid, const QString &label, const QString &text,
                                      std::function<bool()> get, std::function<void(bool)> set)
{
    // Read once, before the label goes in: adding the label raises rowCount(), and the box would
    // land one row lower.
    const int row = grid->rowCount();
    if (!label.isEmpty()) {
        auto *l = new QLabel(label);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(l, row, 0);
    }
    auto *box = new QCheckBox(text);
    grid->addWidget(box, row, 1);
    connect(box, &QCheckBox::toggled, box, [this, set](bool on) {
        if (!m_refreshing)
            set(on);
    });
    // The closure keeps a bare pointer, so the box must live for as long as the pane can refresh.
    addRefresh([box, get] { box->setChecked(get()); });
    return box;
}

QButtonGroup *QlPreferencePane::addRadio(QGridLayout *grid, const QString &label,
                                         const QStringList &cells, int columns,
                                         std::function<int()> get, std::function<void(int)> set)
{
    const int row = grid->rowCount();
    auto *l = new QLabel(label);
    l->setAlignment(Qt::AlignRight | Qt::AlignTop);
    l->setContentsMargins(0, 3, 0, 0);
    grid->addWidget(l, row, 0);
    auto *box = new QWidget;
    auto *cellsGrid = new QGridLayout(box);
    cellsGrid->setContentsMargins(0, 0, 0, 0);
    cellsGrid->setHorizontalSpacing(12);
    auto *group = new QButtonGroup(box);
    group->setExclusive(false); // lets "none" show: no cell checked
    for (int i = 0; i < cells.size(); ++i) {
        // Titles are plain text: "&" is not a shortcut marker here.
        auto *radio = new QRadioButton(QString(cells.at(i)).replace(QLatin1Char('&'),
                                                                    QLatin1String("&&")));
        // The button's id is its position in cells, the number that get and set exchange.
        group->addButton(radio, i);
        cellsGrid->addWidget(radio, i / columns, i % columns);
    }
    // An empty column after the last cell takes the spare width and keeps the cells packed to the
    // left.
    cellsGrid->setColumnStretch(columns, 1);
    // The row's title names the group, so a screen reader says what "ENG" or "Wide" chooses.
    box->setAccessibleName(label);
    grid->addWidget(box, row, 1);
    // An index that matches no id, such as -1, clears every button.
    auto check = [group](int index) {
        for (QAbstractButton *b : group->buttons())
            b->setChecked(group->id(b) == index);
    };
    connect(group, &QButtonGroup::idClicked, group, [this, set, check](int id) {
        if (m_refreshing)
            return;
        // In a non-exclusive group, clicking the checked button unchecks it; this checks it again
        // and clears the others before the value is stored.
        check(id);
        set(id);
    });
    addRefresh([get, check] { check(get()); });
    return group;
}

QComboBox *QlPreferencePane::addCombo(QGridLayout *grid, const QString &label,
                                      const QStringList &items, std::function<int()> get,
                                      std::function<void(int)> set)
{
    const int row = grid->rowCount();
    auto *l = new QLabel(label);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(l, row, 0);
    auto *combo = new QComboBox;
    combo->addItems(items);
    // Labelled by its row's title (a combo box's name is its chosen item).
    l->setBuddy(combo);
    grid->addWidget(combo, row, 1, Qt::AlignLeft);
    // activated comes from user choices only, including choosing the current item again.
    connect(combo, &QComboBox::activated, combo, [this, set](int index) {
        if (!m_refreshing)
            set(index);
    });
    // A getter that answers -1 leaves the combo box with no item chosen.
    addRefresh([combo, get] { combo->setCurrentIndex(get()); });
    return combo;
}
