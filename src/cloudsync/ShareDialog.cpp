// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ShareDialog.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace cloudsync {

namespace {

// Takes one notebook's sharing from the first check to the final answer, with the table rows as
// the working list of people. The static entry point claims the NotebookSharing object for the
// notebook, builds a hidden dialog, and shows it once the check and the participant list have come
// back. Saving reads the rows back into a list, and both saving and stopping end in one answer
// handler. Callbacks hold guarded pointers because the dialog may be gone when they run. The
// destructor gives the claim back, so closing the dialog is what lets another notebook be shared.
QComboBox *permissionBox(bool readOnly, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    // The position is the value: index 1 means read only here, in the add button's handler and in
    // participants(), so the two entries cannot trade places on their own.
    box->addItem(QObject::tr("Can edit"));
    box->addItem(QObject::tr("Read only"));
    box->setCurrentIndex(readOnly ? 1 : 0);
    box->setAccessibleName(QObject::tr("Permission"));
    return box;
}

} // namespace

ShareDialog::ShareDialog(NotebookSharing *sharing, const QString &topicId, const QString &title, QWidget *parent)
    : QDialog(parent)
    , m_sharing(sharing)
    , m_topic(topicId)
{
    setAccessibleName(tr("Share a notebook"));
    resize(460, 420);
    auto *layout = new QVBoxLayout(this);
    m_heading = new QLabel(this);
    QFont f = m_heading->font();
    f.setPixelSize(15);
    m_heading->setFont(f);
    layout->addWidget(m_heading);
    // setTitle() writes into m_heading, so the label has to exist by now.
    setTitle(title);

    m_table = new QTableWidget(0, 3, this);
    m_table->setAccessibleName(tr("People"));
    m_table->setHorizontalHeaderLabels({tr("Account"), tr("Permission"), QString()});
    // The account column takes whatever the two fixed columns leave, which are 120 + 90 = 210
    // pixels wide together.
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Fixed);
    m_table->setColumnWidth(1, 120);
    m_table->setColumnWidth(2, 90);
    m_table->verticalHeader()->hide();
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(m_table, 1);

    auto *addRow = new QHBoxLayout;
    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(tr("Account name"));
    m_name->setAccessibleName(tr("Account name to add"));
    m_permission = permissionBox(false, this);
    // Replaces the general name permissionBox() gave, so a screen reader can tell this box from
    // those in the rows.
    m_permission->setAccessibleName(tr("Permission of the account to add"));
    m_add = new QPushButton(tr("Add"), this);
    m_add->setAccessibleName(tr("Add the account"));
    // The field is emptied even when the name was already listed and no row was added; the chosen
    // permission stays for the next name.
    connect(m_add, &QPushButton::clicked, this, [this] {
        addParticipant(m_name->text(), m_permission->currentIndex() == 1);
        m_name->clear();
    });
    connect(m_name, &QLineEdit::returnPressed, m_add, &QPushButton::click);
    addRow->addWidget(m_name, 1);
    addRow->addWidget(m_permission);
    addRow->addWidget(m_add);
    layout->addLayout(addRow);

    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_status->setAccessibleName(tr("Sharing status"));
    layout->addWidget(m_status);

    auto *buttons = new QHBoxLayout;
    m_copy = new QPushButton(tr("Copy Link"), this);
    m_copy->setAccessibleName(tr("Copy the share link"));
    // There is no link until setParticipants() brings one, so copying and stopping start disabled.
    m_copy->setEnabled(false);
    connect(m_copy, &QPushButton::clicked, this, &ShareDialog::copyLink);
    m_stop = new QPushButton(tr("Stop Sharing"), this);
    m_stop->setAccessibleName(tr("Stop sharing the notebook"));
    m_stop->setEnabled(false);
    connect(m_stop, &QPushButton::clicked, this, &ShareDialog::stop);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setAccessibleName(tr("Close without saving"));
    // Nothing is sent on this path: edits to the rows live only in the table and go with it.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_save = new QPushButton(tr("Share"), this);
    m_save->setAccessibleName(tr("Save the sharing"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &ShareDialog::save);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_stop);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
}

// Ends the claim taken by beginSharing(), but only while it is still for this notebook, so that a
// claim held for another one is left alone. m_sharing is null when the sharing object went first.
ShareDialog::~ShareDialog()
{
    if (m_sharing && m_sharing->currentSharingTopicId() == m_topic)
        m_sharing->endSharing();
}

// An alert set by setAlert() takes precedence over the application's prompts, so a caller can
// answer the questions without any window.
int ShareDialog::ask(const AlertRequest &request) const
{
    if (m_alert)
        return m_alert(request);
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->prompts() ? app->prompts()->runAlert(request) : 0;
}

// The returned dialog is still hidden and busy while the answers are pending; callers must not
// take a non-null result as proof that it was shown or will be.
ShareDialog *ShareDialog::shareTopic(NotebookSharing *sharing, const QString &topicId, QWidget *parent, Alert alert)
{
    // Does what the member ask() does, for the refusal below, when there is no dialog yet to ask
    // through.
    auto ask = [&alert](const AlertRequest &r) {
        if (alert)
            return alert(r);
        AppDelegate *app = AppDelegate::sharedInstance();
        return app && app->prompts() ? app->prompts()->runAlert(r) : 0;
    };
    if (!sharing)
        return nullptr;
    // One sharing at a time: the fields of the one being prepared stay its own.
    if (!sharing->beginSharing(topicId)) {
        ask({{}, QObject::tr("Another notebook is being shared. Finish that first."), {}, {QObject::tr("OK")}});
        return nullptr;
    }
    // The sharing object can be destroyed between the check and the participant request, hence the
    // guarded pointer.
    QPointer<NotebookSharing> guard(sharing);
    QPointer<QWidget> host(parent);
    auto *dialog = new ShareDialog(sharing, topicId, QString(), parent);
    dialog->setAlert(alert);
    // Closing must also destroy the dialog, since the destructor is what releases the claim; a
    // dialog merely hidden would keep other notebooks from being shared.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setBusy(true);
    QPointer<ShareDialog> self(dialog);
    sharing->checkShareable(topicId, [self, guard, topicId](NotebookSharing::Outcome outcome, const QString &message,
                                                            const QString &title) {
        if (!self)
            return;
        // For this check Saved means "go on"; every other outcome closes the dialog before it was
        // ever shown.
        if (outcome != NotebookSharing::Outcome::Saved) {
            // A received notebook closes silently; the others say why.
            if (outcome == NotebookSharing::Outcome::Failed && !message.isEmpty())
                self->ask({{}, message, {}, {tr("OK")}});
            self->close();
            return;
        }
        self->setTitle(title);
        if (!guard) {
            self->close();
            return;
        }
        guard->participants(topicId, [self](const QList<ShareParticipant> &people, const QUrl &link) {
            if (!self)
                return;
            // The link has to be stored before the busy state is lifted, because setBusy() decides
            // from m_link whether copying and stopping are possible.
            self->setParticipants(people, link);
            self->setBusy(false);
            self->show();
        });
    });
    return dialog;
}

void ShareDialog::setTitle(const QString &title)
{
    setWindowTitle(title.isEmpty() ? tr("Share a notebook") : tr("Share “%1”").arg(title));
    m_heading->setText(title.isEmpty() ? tr("People who share this notebook") : tr("People who share “%1”").arg(title));
}

// Leaving the busy state does not enable everything: Stop and Copy also need a valid link, so a
// notebook not yet shared gets only Add and Share back.
void ShareDialog::setBusy(bool busy)
{
    m_save->setEnabled(!busy);
    m_add->setEnabled(!busy);
    m_stop->setEnabled(!busy && m_link.isValid());
    m_copy->setEnabled(!busy && m_link.isValid());
}

// Replaces all rows and the link. The people pass through addParticipant(), so blank names and
// repeats are dropped here as well.
void ShareDialog::setParticipants(const QList<ShareParticipant> &people, const QUrl &link)
{
    m_table->setRowCount(0);
    for (const ShareParticipant &p : people)
        addParticipant(p.name, p.readOnly);
    m_link = link;
    m_stop->setEnabled(link.isValid());
    m_copy->setEnabled(link.isValid());
    m_status->setText(link.isValid() ? tr("This notebook is shared.") : tr("This notebook is not shared yet."));
}

// Names are compared trimmed but case-sensitively, and the first entry wins: with "mira" listed as
// read only, adding " mira " as an editor changes nothing, while "Mira" gets a row of its own.
void ShareDialog::addParticipant(const QString &name, bool readOnly)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        return;
    for (int r = 0; r < m_table->rowCount(); ++r)
        if (m_table->item(r, 0) && m_table->item(r, 0)->text() == n)
            return;
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    auto *item = new QTableWidgetItem(n);
    // Enabled without the editable flag: the name cannot be changed in place, which would get
    // round the duplicate check above.
    item->setFlags(Qt::ItemIsEnabled);
    m_table->setItem(row, 0, item);
    m_table->setCellWidget(row, 1, permissionBox(readOnly, m_table));
    auto *remove = new QPushButton(tr("Remove"), m_table);
    remove->setAccessibleName(tr("Remove %1").arg(n));
    // The row is looked up at the click, not stored, because removals shift the rows: once row 0
    // is removed, the button made for row 2 belongs to row 1.
    connect(remove, &QPushButton::clicked, this, [this, item] { removeParticipant(m_table->row(item)); });
    m_table->setCellWidget(row, 2, remove);
}

// QTableWidget::row() gives -1 for an item it does not hold, so a row out of range is ignored.
void ShareDialog::removeParticipant(int row)
{
    if (row >= 0 && row < m_table->rowCount())
        m_table->removeRow(row);
}

// Reads the people back in row order; a row without a permission box counts as able to edit.
QList<ShareParticipant> ShareDialog::participants() const
{
    QList<ShareParticipant> out;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        auto *box = qobject_cast<QComboBox *>(m_table->cellWidget(r, 1));
        if (m_table->item(r, 0))
            out.append({m_table->item(r, 0)->text(), box && box->currentIndex() == 1});
    }
    return out;
}

void ShareDialog::copyLink()
{
    if (!m_link.isValid())
        return;
    QApplication::clipboard()->setText(m_link.toString());
    m_status->setText(tr("The link is copied. Send it to the people you share with."));
}

void ShareDialog::save()
{
    if (!m_sharing)
        return;
    setBusy(true);
    m_status->setText(tr("Sharing…"));
    QPointer<ShareDialog> self(this);
    // The list is taken from the table at this moment; rows changed while the request runs are not
    // part of it. The dialog stays busy until answered().
    m_sharing->saveShare(m_topic, participants(), [self](NotebookSharing::Outcome o, const QString &message) {
        if (self)
            self->answered(o, message);
    });
}

void ShareDialog::stop()
{
    if (!m_sharing || !m_link.isValid())
        return;
    // 0 is the position of "Stop Sharing" in the button list, so reordering the buttons would turn
    // the question round.
    if (ask({{}, tr("Stop sharing this notebook? The others keep their copies, which no longer change."), {},
             {tr("Stop Sharing"), tr("Cancel")}}) != 0)
        return;
    setBusy(true);
    m_status->setText(tr("Stopping…"));
    QPointer<ShareDialog> self(this);
    m_sharing->stopSharing(m_topic, [self](NotebookSharing::Outcome o, const QString &message) {
        if (self)
            self->answered(o, message);
    });
}

// Common end of save() and stop(). Only a failure keeps the dialog open, with its rows intact for
// another try; a refusal closes it without a message of its own.
void ShareDialog::answered(NotebookSharing::Outcome outcome, const QString &message)
{
    switch (outcome) {
    case NotebookSharing::Outcome::Saved:
        ask({{}, tr("Sharing is on"), {}, {tr("OK")}});
        break;
    case NotebookSharing::Outcome::Stopped:
        ask({{}, tr("Sharing stopped"), {}, {tr("OK")}});
        break;
    case NotebookSharing::Outcome::Failed:
        ask({{}, tr("Share failed, please retry later"), message, {tr("OK")}});
        break;
    case NotebookSharing::Outcome::Refused:
        break;
    }
    // Sent for each outcome, failures included, and before the dialog closes. It is distinct from
    // QDialog::finished(int), which accept() emits afterwards.
    emit finished(outcome);
    if (outcome == NotebookSharing::Outcome::Failed) {
        setBusy(false);
        m_status->setText(message);
        return;
    }
    accept();
}

} // namespace cloudsync
