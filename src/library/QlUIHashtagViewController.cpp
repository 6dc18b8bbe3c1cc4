// SPDX-License-Identifier: AGPL-3.0-or-later
// The popover's list, its order and sections, and the ticking of tags on its notes.
#include "QlUIHashtagViewController.h"

#include <platform/ui/ClearButton.h>
#include <platform/ui/RowColumn.h>
#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/QlWidgetHost.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kMarkerPrefix = QStringLiteral("#corvanelle_");
enum HashtagRole { TagRole = Qt::UserRole + 40, HeaderRole };

QStringList withoutMarkers(const QStringList &tags)
{
    QStringList out;
    for (const QString &tag : tags) {
        if (!tag.startsWith(kMarkerPrefix, Qt::CaseInsensitive))
            out << tag;
    }
    return out;
}

// The words of a section header over `back` (the text colour, thinned, over the chooser): the
// notebook colour where it reads, else the text colour, else white or black. The notebook
// colour alone stood at about 2:1 on its band in every theme.
QColor headerWords(QlWidgetHost *theme, const QColor &back)
{
    const QColor band = QlTheme::blend(QColor(back.red(), back.green(), back.blue()),
                                       theme->defaultBackgroundColor(), back.alphaF());
    for (const QColor &c : {theme->defaultNotebookColor(), theme->defaultTextColor()})
        if (QlTheme::contrastRatio(c, band) >= 4.5)
            return c;
    return QlTheme::isDark(band) ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace

QlUIHashtagViewController::QlUIHashtagViewController(QObject *parent)
    : ViewController(parent)
    , m_delays(new QObject(this))
{
}

QlUIHashtagViewController::~QlUIHashtagViewController()
{
    DelayedCall::cancelAll(m_delays);
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void QlUIHashtagViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("hashtagPopover"));
    view->resize(300, 500);
    view->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(0, 3, 50, 3);
    m_manageBtn = new QPushButton(tr("Manage"), view);
    m_manageBtn->setObjectName(QStringLiteral("manageHashtags"));
    m_manageBtn->setAccessibleName(tr("Manage"));
    m_manageBtn->setFlat(true);
    m_manageBtn->setFixedSize(80, 44);
    connect(m_manageBtn, &QPushButton::clicked, this, [this] { manageHashtags(); });
    bar->addWidget(m_manageBtn);
    m_searchBar = new QLineEdit(view);
    m_searchBar->setObjectName(QStringLiteral("hashtagSearch"));
    m_searchBar->setAccessibleName(tr("Search hashtags"));
    m_searchBar->setPlaceholderText(tr("Search"));
    enableClearButton(m_searchBar);
    m_searchBar->setFixedHeight(44);
    connect(m_searchBar, &QLineEdit::textChanged, this, [this](const QString &t) { setSearchText(t); });
    // Return ends the search. The field hands the key on to its parents after it signals: the
    // focus leaves it only afterwards, or the window would take that Return as its own key
    // and make a new note in the notebook. The keys stay in the chooser, on Add Hashtag (or the
    // list): with the focus nowhere the next key went to the map under it (Tab made a node).
    connect(m_searchBar, &QLineEdit::returnPressed, m_searchBar, [this] {
        QWidget *next = m_manage ? static_cast<QWidget *>(m_manageArea)
                        : m_addBtn->isHidden() ? static_cast<QWidget *>(m_table)
                                               : static_cast<QWidget *>(m_addBtn);
        if (next && next->isVisible())
            next->setFocus(Qt::TabFocusReason);
        else
            m_searchBar->clearFocus();
    }, Qt::QueuedConnection);
    bar->addWidget(m_searchBar, 1);
    layout->addLayout(bar);
    m_lineView = new QWidget(view);
    m_lineView->setFixedHeight(1);
    m_lineView->setStyleSheet(QStringLiteral("background: lightgray"));
    layout->addWidget(m_lineView);
    m_addBtn = new QPushButton(QStringLiteral(" ") + tr("AddHashtag"), view);
    m_addBtn->setObjectName(QStringLiteral("addHashtag"));
    m_addBtn->setAccessibleName(tr("AddHashtag"));
    m_addBtn->setFlat(true);
    m_addBtn->setFixedHeight(kRowHeight);
    m_addBtn->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    m_addBtn->setStyleSheet(QStringLiteral("text-align: left; padding-left: 16px; font-weight: bold"));
    // Return in the search leaves the keys here; a second Return presses it, as Space does. A
    // plain button outside a dialog takes no Return of its own.
    m_addBtn->setAutoDefault(true);
    connect(m_addBtn, &QPushButton::clicked, this, [this] { addHashtag(); });
    layout->addWidget(m_addBtn);
    m_table = new QListWidget(view);
    m_table->setObjectName(QStringLiteral("hashtagTable"));
    m_table->setAccessibleName(tr("Hashtags"));
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFrameShape(QFrame::NoFrame);
    connect(m_table, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) { rowChanged(item); });
    m_table->installEventFilter(this);
    layout->addWidget(m_table, 1);
    // Manage mode's rows stand in a plain column, not in the list's cells, so that each row's
    // rename and delete buttons are reachable by a screen reader as by the mouse.
    m_manageArea = makeRowColumn(tr("Hashtags"), view);
    m_manageArea->setObjectName(QStringLiteral("hashtagManageRows"));
    m_manageRows = m_manageArea->widget();
    m_manageArea->hide();
    layout->addWidget(m_manageArea, 1);
    setView(view);
    // Shown while the colours change (the View menu stays reachable), the chooser takes the new
    // theme at once: its rows and headers are coloured as they are made, so they are made again.
    NotificationCenter::defaultCenter()->addObserver(this, kRefreshThemeNotification, nullptr,
                                                     [this](const Notification &) {
                                                         applyTheme();
                                                         // Hidden, it is made again as it shows.
                                                         if (this->view()->isVisible())
                                                             reloadTable();
                                                     });
}

bool QlUIHashtagViewController::eventFilter(QObject *watched, QEvent *event)
{
    // Return on a row ticks it or takes its tick back, as Space and a click do: the list took
    // no Return, which went on to nothing.
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool ret = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        QListWidgetItem *row = m_table->currentItem();
        if (ret && !(key->modifiers() & ~Qt::KeypadModifier) && row
            && (row->flags() & Qt::ItemIsUserCheckable)) {
            row->setCheckState(row->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            return true;
        }
    }
    return ViewController::eventFilter(watched, event);
}

QListWidget *QlUIHashtagViewController::tableView()
{
    view();
    return m_table;
}

QWidget *QlUIHashtagViewController::manageRows()
{
    view();
    return m_manageRows;
}

QLineEdit *QlUIHashtagViewController::searchBar()
{
    view();
    return m_searchBar;
}

QPushButton *QlUIHashtagViewController::manageButton()
{
    view();
    return m_manageBtn;
}

QPushButton *QlUIHashtagViewController::addButton()
{
    view();
    return m_addBtn;
}

void QlUIHashtagViewController::setHashTagListOnly(const QStringList &tags)
{
    m_hashTagList = withoutMarkers(tags);
    m_hashTagList.removeDuplicates();
    filterTagList();
}

void QlUIHashtagViewController::setHashTagList(const QStringList &tags, const QList<QlBookNote *> &notes)
{
    setHashTagListOnly(tags);
    m_noteList = notes;
    refreshList(true);
    updatePreferredSize();
}

void QlUIHashtagViewController::updatePreferredSize()
{
    int limit = 0;
    QWidget *root = view()->window() != view() ? view()->window() : QlWidgetHost::shared()->window();
    if (root)
        limit = root->height() * 3 / 4;
    // Every row and section header of the list, below the bar, its line and the add row: the
    // last row is not left half under the edge with a scroll bar.
    int height = view()->layout()->itemAt(0)->sizeHint().height() + m_lineView->height()
                 + (m_addBtn->isHidden() ? 0 : m_addBtn->height());
    for (int i = 0; i < m_table->count(); ++i)
        height += m_table->item(i)->sizeHint().height();
    if (limit > 0)
        height = std::min(height, limit);
    setPreferredContentSize(QSize(300, height));
}

QSet<QString> QlUIHashtagViewController::notebookTags() const
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (m_noteList.isEmpty() || !tool)
        return {};
    QlTopic *topic = tool->getTopicFromId(m_noteList.first()->topicid());
    if (!topic)
        return {};
    const QStringList words =
        topic->hashtags().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return QSet<QString>(words.begin(), words.end());
}

void QlUIHashtagViewController::sortTagList()
{
    const QSet<QString> notebook = notebookTags();
    std::stable_sort(m_hashTagList.begin(), m_hashTagList.end(), [&](const QString &a, const QString &b) {
        const bool ca = m_checked.contains(a), cb = m_checked.contains(b);
        if (ca != cb)
            return ca;
        const bool na = notebook.contains(a), nb = notebook.contains(b);
        if (na != nb)
            return na;
        return QString::localeAwareCompare(a, b) < 0;
    });
}

void QlUIHashtagViewController::refreshList(bool resort)
{
    m_checked.clear();
    for (QlBookNote *note : std::as_const(m_noteList)) {
        for (const QString &tag : note->hashtags())
            m_checked.insert(tag);
    }
    if (resort) {
        m_section = {};
        sortTagList();
        filterTagList();
    }
    updateFooter();
    reloadTable();
}

void QlUIHashtagViewController::filterTagList()
{
    const QString text = m_searchText.trimmed();
    m_filtered.clear();
    for (const QString &tag : std::as_const(m_hashTagList)) {
        if (text.isEmpty() || tag.contains(text, Qt::CaseInsensitive))
            m_filtered << tag;
    }
    const QSet<QString> notebook = notebookTags();
    int count = 0;
    while (count < m_filtered.size() &&
           (m_checked.contains(m_filtered.at(count)) || notebook.contains(m_filtered.at(count))))
        ++count;
    m_section = {0, count};
}

QStringList QlUIHashtagViewController::sectionTags(int section) const
{
    if (section == 0)
        return m_filtered.mid(m_section.off, m_section.cnt);
    return m_filtered.mid(m_section.off + m_section.cnt);
}

void QlUIHashtagViewController::setSearchText(const QString &text)
{
    m_searchText = text;
    if (m_searchBar && m_searchBar->text() != text)
        m_searchBar->setText(text);
    filterTagList();
    updateFooter();
    reloadTable();
}

void QlUIHashtagViewController::updateFooter()
{
    view();
    m_addBtn->setVisible(!m_manage);
}

void QlUIHashtagViewController::reloadTable()
{
    view();
    QlWidgetHost *theme = QlWidgetHost::shared();
    m_reloading = true;
    // The row the keys are on, taken up again once the rows are made anew: a tick by Space
    // rebuilds them, and the next Space or arrow went nowhere.
    const QListWidgetItem *current = m_table->currentItem();
    const QString keyedTag = current ? current->data(TagRole).toString() : QString();
    m_table->clear();
    // A row may hold the delete button whose press asked for this reload: it goes once its
    // press has ended.
    const QList<QWidget *> oldRows = m_manageRows->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *old : oldRows) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    QList<QWidget *> manageRows;
    const bool headers = m_section.cnt > 0;
    for (int section = 0; section < 2; ++section) {
        if (headers) {
            auto *header = new QListWidgetItem(section == 0 ? tr("Tags in current notebook")
                                                            : tr("All other tags"),
                                               m_table);
            header->setFlags(Qt::ItemIsEnabled);
            header->setData(HeaderRole, true);
            header->setSizeHint(QSize(0, 30));
            QColor back = theme->defaultTextColor();
            back.setAlphaF(0.3);
            header->setBackground(back);
            const QColor words = headerWords(theme, back);
            header->setForeground(words);
            if (m_manage) {
                auto *title = new QLabel(header->text());
                title->setFixedHeight(30);
                title->setContentsMargins(16, 0, 0, 0);
                title->setAutoFillBackground(true);
                QPalette palette = title->palette();
                palette.setColor(QPalette::Window, back);
                palette.setColor(QPalette::WindowText, words);
                title->setPalette(palette);
                manageRows << title;
            }
        }
        for (const QString &tag : sectionTags(section)) {
            // The tag is plain text whoever wrote it.
            auto *item = new QListWidgetItem(tag, m_table);
            item->setData(TagRole, tag);
            item->setData(Qt::AccessibleTextRole, tag);
            item->setSizeHint(QSize(0, kRowHeight));
            item->setForeground(theme->defaultTextColor());
            if (m_manage) {
                item->setFlags(Qt::ItemIsEnabled);
                auto *cell = new QWidget;
                cell->setProperty("hashtag", tag);
                cell->setAccessibleName(tag);
                cell->setFixedHeight(kRowHeight);
                auto *row = new QHBoxLayout(cell);
                row->setContentsMargins(16, 0, 6, 0);
                auto *label = new QLabel(tag, cell);
                label->setTextFormat(Qt::PlainText);
                row->addWidget(label, 1);
                auto *rename = new QPushButton(tr("Rename"), cell);
                rename->setObjectName(QStringLiteral("renameHashtag"));
                rename->setAccessibleName(tr("Rename %1").arg(tag));
                connect(rename, &QPushButton::clicked, this, [this, tag] { beginEditTag(tag); });
                auto *remove = new QPushButton(tr("DeleteHighlight"), cell);
                remove->setObjectName(QStringLiteral("deleteHashtag"));
                remove->setAccessibleName(tr("Delete %1").arg(tag));
                connect(remove, &QPushButton::clicked, this, [this, tag] {
                    // Out of the row's own click: the removal rebuilds the rows.
                    DelayedCall::perform(m_delays, QStringLiteral("remove"), 0, [this, tag] { removeHashtag(tag); });
                });
                row->addWidget(rename);
                row->addWidget(remove);
                manageRows << cell;
            } else {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
                item->setCheckState(m_checked.contains(tag) ? Qt::Checked : Qt::Unchecked);
            }
        }
    }
    auto *rowColumn = static_cast<QVBoxLayout *>(m_manageRows->layout());
    for (QWidget *row : std::as_const(manageRows))
        rowColumn->insertWidget(rowColumn->count() - 1, row); // above the closing stretch
    m_table->setVisible(!m_manage);
    m_manageArea->setVisible(m_manage);
    if (!keyedTag.isEmpty() && !m_manage) {
        for (int i = 0; i < m_table->count(); ++i) {
            if (m_table->item(i)->data(TagRole).toString() == keyedTag) {
                m_table->setCurrentRow(i);
                break;
            }
        }
    }
    m_reloading = false;
}

void QlUIHashtagViewController::rowChanged(QListWidgetItem *item)
{
    if (m_reloading || !item || m_manage)
        return;
    const QString tag = item->data(TagRole).toString();
    if (tag.isEmpty())
        return;
    const bool on = item->checkState() == Qt::Checked;
    // Out of the model's own signal: ticking rebuilds the rows.
    DelayedCall::perform(m_delays, QStringLiteral("tick"), 0, [this, tag, on] { tick(tag, on); });
}

QString QlUIHashtagViewController::boardTopic() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QObject *window = nullptr;
    if (isViewLoaded() && const_cast<QlUIHashtagViewController *>(this)->view()->window())
        window = CheckNotify::windowOfView(const_cast<QlUIHashtagViewController *>(this)->view());
    auto *board = app ? dynamic_cast<QlUIZizidozevuController *>(
                            window ? app->zizidozevuController(window) : app->zizidozevuController())
                      : nullptr;
    NoteSearchViewController *pane = board ? board->fSearchViewController() : nullptr;
    return pane ? pane->currTopic() : QString();
}

QVariantMap QlUIHashtagViewController::refreshInfo(const QString &topicid, QlBookNote *single, bool forTick)
{
    QVariantMap info;
    if (topicid.isEmpty())
        return info;
    info.insert(QStringLiteral("topicid"), topicid);
    if (!forTick)
        return info;
    info.insert(QStringLiteral("noupdate"), true);
    if (single)
        info.insert(QStringLiteral("note"), QVariant::fromValue(single));
    return info;
}

void QlUIHashtagViewController::post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

void QlUIHashtagViewController::openUndo(const QString &name)
{
    QVariantMap info{{QStringLiteral("topicid"), m_noteList.first()->topicid()}};
    if (m_noteList.size() == 1)
        info.insert(QStringLiteral("noteid"), m_noteList.first()->noteid());
    QlUndoManager::sharedInstance()->beginUndoGroup(name, info);
}

void QlUIHashtagViewController::tick(const QString &tag, bool on)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (m_noteList.isEmpty() || !tool)
        return;
    QlBookNote *single = m_noteList.size() == 1 ? m_noteList.first() : nullptr;
    openUndo(QStringLiteral("changeNoteStyle"));
    const bool ticked = m_checked.contains(tag);
    // Every notebook a changed note lies in has its list rebuilt and is marked changed, not
    // only the first note's.
    QStringList touched;
    for (QlBookNote *note : std::as_const(m_noteList)) {
        bool changed = false;
        if (ticked && !on)
            changed = note->removeHashtag(tag);
        else if (!ticked && on)
            changed = note->addHashtag(tag);
        if (changed && !touched.contains(note->topicid()))
            touched << note->topicid();
    }
    if (touched.isEmpty())
        touched << m_noteList.first()->topicid();
    for (const QString &topicid : std::as_const(touched)) {
        tool->setTopicDirty(topicid);
        tool->clearHashtagsOfTopic(topicid);
    }
    QlUndoManager::sharedInstance()->endUndoGroup(true);
    tool->savedb();
    post(QStringLiteral("UpdateHashtags"));
    refreshList(false);
    post(QStringLiteral("RefreshAfterDBChange"), refreshInfo(boardTopic(), single, true));
}

void QlUIHashtagViewController::manageHashtags()
{
    m_manage = !m_manage;
    m_manageBtn->setText(m_manage ? tr("Done") : tr("Manage"));
    m_manageBtn->setAccessibleName(m_manageBtn->text());
    updateFooter();
    reloadTable();
    if (!m_manage)
        DelayedCall::perform(m_delays, QStringLiteral("reload"), 200, [this] { reloadTable(); });
}

void QlUIHashtagViewController::viewWillAppear(bool)
{
    willAppear();
}

void QlUIHashtagViewController::willAppear()
{
    view();
    // Back to tick mode, unless a removal made in manage mode has just happened.
    m_manage = m_lockEditing;
    m_manageBtn->setText(m_manage ? tr("Done") : tr("Manage"));
    m_manageBtn->setAccessibleName(m_manageBtn->text());
    updateFooter();
    reloadTable();
    DelayedCall::perform(m_delays, QStringLiteral("reload"), 200, [this] { reloadTable(); });
    applyTheme();
}

void QlUIHashtagViewController::applyTheme()
{
    QlWidgetHost *theme = QlWidgetHost::shared();
    QPalette palette = view()->palette();
    palette.setColor(QPalette::Window, theme->defaultBackgroundColor());
    palette.setColor(QPalette::Base, theme->defaultBackgroundColor());
    palette.setColor(QPalette::Text, theme->defaultTextColor());
    palette.setColor(QPalette::WindowText, theme->defaultTextColor());
    palette.setColor(QPalette::ButtonText, theme->defaultTintColor());
    view()->setPalette(palette);
    QPalette field = m_searchBar->palette();
    field.setColor(QPalette::Base, theme->defaultNotebookColor());
    m_searchBar->setPalette(field);
    m_addBtn->setStyleSheet(QStringLiteral("text-align: left; padding-left: 16px; font-weight: bold; color: %1")
                                .arg(theme->defaultTintColor().name()));
}

void QlUIHashtagViewController::done()
{
    if (m_doneBlock)
        m_doneBlock(this);
}
