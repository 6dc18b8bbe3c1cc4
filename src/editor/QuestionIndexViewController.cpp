// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QuestionIndexViewController.h"

#include "EditorUndoNames.h"
#include "NoteEditorServices.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <ink/MaskEditController.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/NavigationController.h>

#include <QAction>
#include <QBuffer>
#include <QCryptographicHash>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QRegularExpression>

namespace {

// Lets the user choose the parts of a note that form its question and writes that choice back. The
// view is built first, with one list row per part; once it appears, the stored choice is selected
// again and the preview is drawn shortly after. From then on a change of selection redraws the
// picture, and the mask editor holds the masks drawn over it. Saving reads the rows and masks
// together, writes either a plain index or a record with a picture inside one undo group, then
// notifies the other views and closes. Rows count from 0 and stored part indices from 1, so nearly
// every step converts between the two.
const QString kMultiIndices = QStringLiteral("multiquestionindices");

// Looks the key up in a table built on first use. A key the table lacks is returned as its own
// text, so a missing entry shows up as the bare key and not as an empty label.
QString chooserText(const char *key)
{
    static const QHash<QString, const char *> texts = {
        {"Close", "Close"},
        {"Save", "Save"},
        {"SetQuestion", "Set the question"},
        {"Question parts", "Question parts"},
        {"Question preview", "Question preview"},
        {"PreviewNotAvailable", "The question preview is not available yet"},
        {"QuestionIndexTooLarge",
         "This note has too many comments for its question to point at them. Choose an earlier "
         "part or remove some comments."},
        {"QuestionImageNotAvailable",
         "A question made of several parts needs its picture, which cannot be drawn yet."},
        {"OKButton", "OK"},
    };
    const char *t = texts.value(QString::fromLatin1(key), nullptr);
    return QString::fromUtf8(t ? t : key);
}

// A map alone is not enough: picture comments are maps too. Only the presence of the part index
// list marks the record, so a map holding just "paint" stays an ordinary, selectable part.
bool chooserIsRecord(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantMap && v.toMap().contains(kMultiIndices);
}

} // namespace

QuestionIndexViewController::QuestionIndexViewController(QObject *parent) : ViewController(parent)
{
    setTitle(chooserText("SetQuestion"));
    auto *close = new QAction(chooserText("Close"), this);
    connect(close, &QAction::triggered, this, [this] { dismissModalViewController(); });
    auto *save = new QAction(chooserText("Save"), this);
    connect(save, &QAction::triggered, this, [this] { saveQuestion(); });
    navigationItem().leftBarItems = {close};
    navigationItem().rightBarItems = {save};
    setPreferredContentSize(QSize(480, 320));
    // The application's shared tool is the default; setModelTool() replaces it. Without a tool the
    // rows get no pictures and saveQuestion() returns false.
    m_tool = QlModelTool::globalInstance();
}

QuestionIndexViewController::~QuestionIndexViewController()
{
    // The delayed calls capture this, so those still pending must not outlive the controller.
    DelayedCall::cancelAll(this);
}

void QuestionIndexViewController::setNote(QlBookNote *note)
{
    m_note = note;
    // Before the view is loaded there is no list to fill; loadView() then builds the rows from
    // m_note.
    if (isViewLoaded())
        reloadRows();
}

void QuestionIndexViewController::loadView()
{
    auto *root = new QWidget;
    root->resize(480, 320);
    root->setAccessibleName(chooserText("SetQuestion"));
    root->setAutoFillBackground(true);
    QPalette p = root->palette();
    p.setColor(QPalette::Window, AppDelegate::themeColor(QlTheme::Role::Background));
    root->setPalette(p);

    m_tableView = new QListWidget(root);
    m_tableView->setObjectName(QStringLiteral("questionParts"));
    m_tableView->setAccessibleName(chooserText("Question parts"));
    m_tableView->setGeometry(0, 0, 160, 320);
    m_tableView->setSelectionMode(QAbstractItemView::MultiSelection);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setWordWrap(true);
    m_tableView->setIconSize(QSize(140, 72));
    m_tableView->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    connect(m_tableView, &QListWidget::itemSelectionChanged, this, [this] { selectionChanged(); });

    // The preview: the mask editor over the chosen parts' picture.
    m_maskEditor = new MaskEditController(this);
    addChildViewController(m_maskEditor);
    m_maskEditor->view()->setParent(root);
    m_maskEditor->view()->setObjectName(QStringLiteral("questionMasks"));
    m_maskEditor->didMoveToParentViewController(this);
    // Stays hidden until updateQuestionImage() has a picture to put in it.
    m_maskEditor->view()->hide();
    m_preview = new QLabel(root);
    m_preview->setObjectName(QStringLiteral("questionPreview"));
    m_preview->setAccessibleName(chooserText("Question preview"));
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setWordWrap(true);
    setView(root);
    // Fills the list for a note that was set before the view existed.
    reloadRows();
}

void QuestionIndexViewController::viewWillLayoutSubviews()
{
    QWidget *root = view();
    const int w = root->width();
    const int h = root->height();
    // The preview is a square as long as the shorter side and the list takes the rest. At 480 x
    // 320 the list is 160 wide beside a 320 square; at 320 x 480 it is 160 high above one.
    if (w >= h) {
        m_tableView->setGeometry(0, 0, w - h, h);
        m_preview->setGeometry(w - h, 0, h, h);
    } else {
        m_tableView->setGeometry(0, 0, w, h - w);
        m_preview->setGeometry(0, h - w, w, w);
    }
    // The label and the editor share one rectangle because only one of them is shown at a time.
    m_maskEditor->view()->setGeometry(m_preview->geometry());
}

int QuestionIndexViewController::rowCount() const
{
    // Title and excerpt have rows even when they are empty, so a note with 3 comments has 5 rows.
    return m_note ? int(m_note->notes().size()) + 2 : 0;
}

QVariant QuestionIndexViewController::partForRow(int row) const
{
    return m_note ? m_note->subnotePartFromIndex(row + 1) : QVariant();
}

// The height doubles as the test for whether a part can be chosen: reloadRows() hides rows of
// height 0 and selectRow() refuses to select them.
double QuestionIndexViewController::heightForPart(const QVariant &part)
{
    if (!part.isValid() || part.isNull())
        return 0;
    if (part.typeId() == QMetaType::QString) {
        QString s = part.toString();
        if (s.isEmpty())
            return 0;
        // Works on a copy: both link schemes are folded into one so that a single pattern finds
        // either. A text with a note link gets 0; the scheme and "note/" with no identifier after
        // them do not match, and the text keeps 80.
        s.replace(QStringLiteral("corvanelleapp://"), QStringLiteral("corvanelle3app://"));
        static const QRegularExpression link(
            QStringLiteral(R"(\bcorvanelle3app://note/[a-zA-Z0-9\-\$]+\b)"));
        return s.contains(link) ? 0 : 80;
    }
    if (chooserIsRecord(part))
        return 0;
    return 80;
}

double QuestionIndexViewController::rowHeight(int row) const
{
    return heightForPart(partForRow(row));
}

void QuestionIndexViewController::reloadRows()
{
    if (!m_tableView)
        return;
    // Clearing and refilling would otherwise run selectionChanged() on a half-built list. The
    // rebuild drops the current selection.
    const QSignalBlocker block(m_tableView);
    m_tableView->clear();
    QFont font = m_tableView->font();
    font.setPixelSize(14);
    for (int r = 0; r < rowCount(); ++r) {
        const QVariant part = partForRow(r);
        auto *item = new QListWidgetItem(m_tableView);
        const double h = heightForPart(part);
        item->setSizeHint(QSize(0, int(h)));
        if (part.typeId() == QMetaType::QString) {
            item->setText(part.toString());
            item->setFont(font);
            item->setForeground(AppDelegate::themeColor(QlTheme::Role::Tint));
        } else if (part.typeId() == QMetaType::QVariantMap && m_tool) {
            const QVariantMap map = part.toMap();
            // "paint" is the hash under which the picture is stored. Data that does not decode
            // leaves the row without an icon, but the row can still be chosen.
            QImage image = QImage::fromData(
                m_tool->getMediaFromHash(map.value(QStringLiteral("paint")).toString()));
            if (!image.isNull())
                item->setIcon(QIcon(QPixmap::fromImage(image)));
            item->setText(QString());
        }
        // The spoken comment number starts at 1: row 2 is "Comment 1" and row 4 is "Comment 3".
        item->setData(Qt::AccessibleTextRole,
                      r == 0 ? QStringLiteral("Title")
                             : (r == 1 ? QStringLiteral("Excerpt")
                                       : QStringLiteral("Comment %1").arg(r - 1)));
        // Empty parts, texts with note links and the record itself are never part of a question.
        if (h <= 0) {
            item->setFlags(Qt::NoItemFlags);
            m_tableView->setRowHidden(r, true);
        }
    }
}

void QuestionIndexViewController::viewDidAppear(bool animated)
{
    Q_UNUSED(animated)
    if (!m_note)
        return;
    // Index 0 means that no part was chosen explicitly; checkSelect() below then selects the
    // automatic one.
    const int index = m_note->questionIndex();
    const QVariant part = m_note->questionPartByIndex();
    // While this is set, selectionChanged() records the selection but does not redraw, so
    // restoring several rows does not draw a picture for each.
    m_selecting = true;
    if (index > 0 && chooserIsRecord(part)) {
        const QVariantMap record = part.toMap();
        const QVariantList masks = record.value(QStringLiteral("masks")).toList();
        if (!masks.isEmpty()) {
            m_masks = masks;
            m_maskEditor->setMasks(masks);
        }
        for (const QVariant &v : record.value(kMultiIndices).toList()) {
            // Stored indices count from 1: 1, 2 and 5 select rows 0, 1 and 4. Values that are not
            // numbers read as 0 and are skipped, as are indices past the last row.
            const int i = v.toInt();
            if (i > 0 && i - 1 < rowCount())
                selectRow(i - 1, true);
        }
    } else if (index > 0 && index - 1 < rowCount()) {
        selectRow(index - 1, true);
    }
    m_selecting = false;
    // Runs after the flag is cleared because checkSelect() sets and clears the same flag itself.
    checkSelect();
    DelayedCall::perform(this, QStringLiteral("updateQuestionImage"), 200,
                         [this] { updateQuestionImage(); });
}

QList<int> QuestionIndexViewController::selectedRows() const
{
    // Rows come out in list order whatever order they were clicked in, and the indices saved in a
    // record follow that order.
    QList<int> rows;
    if (!m_tableView)
        return rows;
    for (int r = 0; r < m_tableView->count(); ++r)
        if (m_tableView->item(r)->isSelected())
            rows << r;
    return rows;
}

void QuestionIndexViewController::selectRow(int row, bool selected)
{
    // Called for its effect: loading the view creates m_tableView, which the next line needs.
    view();
    QListWidgetItem *item = m_tableView->item(row);
    // Only selecting is refused for a row of height 0; deselecting it still goes through.
    if (!item || (selected && rowHeight(row) <= 0))
        return;
    item->setSelected(selected);
}

void QuestionIndexViewController::selectionChanged()
{
    const QList<int> now = selectedRows();
    // Comparing sizes misses a swap: going from rows 0 and 1 to rows 0 and 2 keeps the size at 2,
    // but row 1 is gone, so it counts as a deselection.
    const bool deselected = now.size() < m_lastSelection.size()
                            || std::any_of(m_lastSelection.begin(), m_lastSelection.end(),
                                           [&](int r) { return !now.contains(r); });
    // Updated even while m_selecting is set, so that the user's next change is compared with what
    // is really selected.
    m_lastSelection = now;
    if (m_selecting)
        return;
    // The wait leaves time to pick another part after clearing the last one; checkSelect() then
    // finds a selection and leaves it alone.
    if (deselected)
        DelayedCall::perform(this, QStringLiteral("checkSelect"), 500, [this] { checkSelect(); });
    // No need to wait for checkSelect(): with nothing selected the picture is already drawn from
    // the automatic part.
    updateQuestionImage();
}

void QuestionIndexViewController::checkSelect()
{
    if (!m_note || !selectedRows().isEmpty())
        return;
    const QVariant autoIndex = m_note->autoQuestionIndex();
    if (!autoIndex.isValid())
        return;
    // The automatic index counts from 1, so 2 selects row 1. The flag avoids a redraw, as the
    // preview for an empty selection shows the same part.
    m_selecting = true;
    selectRow(autoIndex.toInt() - 1, true);
    m_selecting = false;
}

QImage QuestionIndexViewController::questionBackgroundImage() const
{
    if (!m_note)
        return {};
    QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        const QVariant autoIndex = m_note->autoQuestionIndex();
        if (!autoIndex.isValid())
            return {};
        rows << autoIndex.toInt() - 1;
    }
    return NoteEditorServices::renderQuestionParts(m_note, rows, m_tool.get());
}

// When a renderer exists but yields no picture, the preview keeps what it last showed. The message
// replaces it only when there is no renderer at all.
void QuestionIndexViewController::updateQuestionImage()
{
    if (!m_preview)
        return;
    const QImage image = questionBackgroundImage();
    if (image.isNull()) {
        if (!NoteEditorServices::questionPartsRendererAvailable()) {
            m_preview->setText(chooserText("PreviewNotAvailable"));
            m_preview->show();
            m_maskEditor->view()->hide();
        }
        return;
    }
    QImage filled(image.size(), QImage::Format_ARGB32_Premultiplied);
    // Must be set before painting. A 640 pixel wide picture at ratio 2 is drawn 320 units wide,
    // which fills the copy exactly only if the copy has the same ratio.
    filled.setDevicePixelRatio(image.devicePixelRatio());
    filled.fill(AppDelegate::themeColor(QlTheme::Role::Notebook));
    {
        // The inner block ends the painter before the picture is handed on. The theme colour laid
        // underneath is for the preview only; questionImage() does not add it.
        QPainter p(&filled);
        p.drawImage(QPointF(0, 0), image);
    }
    m_preview->clear();
    m_preview->hide();
    m_maskEditor->view()->show();
    m_maskEditor->view()->raise();
    m_maskEditor->setImage(filled);
}

QVariantList QuestionIndexViewController::masks() const
{
    // Once the view is loaded the editor's masks count, including the user's changes; m_masks is
    // only the fallback before that.
    return m_maskEditor ? m_maskEditor->masks() : m_masks;
}

QImage QuestionIndexViewController::questionImage() const
{
    // The stored picture does not follow the screen's theme.
    AppDelegate *app = AppDelegate::sharedInstance();
    if (app)
        app->setDisableTheme(true);
    const QImage image = questionBackgroundImage();
    // Switched back before the return below, so a missing picture does not leave the theme
    // disabled.
    if (app)
        app->setDisableTheme(false);
    const QVariantList list = masks();
    if (image.isNull() || list.isEmpty())
        return image;
    return MaskEditController::renderQuestionImage(image, list);
}

void QuestionIndexViewController::refuse(const char *key)
{
    AlertRequest request;
    request.title = chooserText("SetQuestion");
    request.message = chooserText(key);
    request.buttons = QStringList{chooserText("OKButton")};
    AppPrompts::runAlertWith(m_prompts.get(), request);
}

bool QuestionIndexViewController::saveQuestion()
{
    if (!m_note || !m_tool)
        return false;
    QList<int> rows = selectedRows();
    // Choosing just the automatic part counts as no choice. If that part is 2 and only row 1 is
    // selected, the rows are cleared and, without masks, index 0 is stored.
    const QVariant autoIndex = m_note->autoQuestionIndex();
    if (rows.size() == 1 && autoIndex.isValid() && rows.first() == autoIndex.toInt() - 1)
        rows.clear();
    const QVariantMap undoInfo{{QStringLiteral("topicid"), m_note->topicid()},
                               {QStringLiteral("noteid"), m_note->noteid()}};
    QlUndoManager *undo = QlUndoManager::sharedInstance();

    const QVariantList maskList = masks();
    // Masks need a record even for a single part. If that part was the automatic one, rows is
    // empty here and so is the stored index list; on reopening, no row is restored and
    // checkSelect() selects the automatic part again.
    if (rows.size() > 1 || !maskList.isEmpty()) {
        // Taken without the present record, so that a new one replaces it and does not join it.
        const QVariantList list = m_note->notesRemovingComplexQuestion();
        // The record goes last: its part index is the new list's length + 2.
        if (list.size() + 1 + 2 > QlBookNote::MaxQuestionIndex) {
            // With 4 other comments the record becomes part 7: the 4, itself, and 2 for title and
            // excerpt. Both refusals come before any write to the note or the media.
            refuse("QuestionIndexTooLarge");
            return false;
        }
        const QImage image = questionImage();
        if (image.isNull() && !NoteEditorServices::questionPartsRendererAvailable()) {
            refuse("QuestionImageNotAvailable");
            return false;
        }
        if (!image.isNull()) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            // The hash of the PNG bytes is the media key, so an identical picture is stored once.
            const QString hash =
                QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Md5).toHex());
            if (!m_tool->hasMedia(hash))
                m_tool->setMediaForHash(png, hash);
            // Must be computed before the list changes, since the display index is read from the
            // note's current comments. Title and excerpt are 1 and 2. Row 4 is comment 2; if its
            // display index is 1 because the old record stood before it, it is stored as 4.
            QVariantList indices;
            for (int r : std::as_const(rows)) {
                if (r < 2)
                    indices << r + 1;
                else
                    indices << int(m_note->displayIndexFromInnerIndex(r - 2) + 3);
            }
            // The size is kept in units and not pixels: 640 x 640 at ratio 2 gives 320 x 320. The
            // fallback of 1 avoids dividing by 0.
            const double scale = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
            QVariantMap record{{QStringLiteral("type"), QStringLiteral("PaintNote")},
                               {QStringLiteral("paint"), hash},
                               {QStringLiteral("size"), QSizeF(image.size()) / scale},
                               {kMultiIndices, indices}};
            if (!maskList.isEmpty())
                record.insert(QStringLiteral("masks"), maskList);
            // The group makes the new list, the index and the date one step to undo.
            undo->beginUndoGroup(EditorUndoNames::changeQuestionIndex, undoInfo);
            m_note->setNotesWithComplexQuestion(list, record);
            m_note->setNote_date(QDateTime::currentDateTimeUtc());
            m_tool->setTopicDirty(m_note->topicid());
            undo->endUndoGroup();
        }
    } else {
        int index = rows.isEmpty() ? 0 : rows.first() + 1;
        const bool hasRecord = !m_note->complexQuestion().isEmpty();
        // The record leaves the list: a comment's index counts without it.
        if (hasRecord && index >= 3)
            index = int(m_note->displayIndexFromInnerIndex(index - 3) + 3);
        // Checked after the shift, so a comment that only the record pushed past the limit is
        // still accepted.
        if (index > QlBookNote::MaxQuestionIndex) {
            refuse("QuestionIndexTooLarge");
            return false;
        }
        undo->beginUndoGroup(EditorUndoNames::changeQuestionIndex, undoInfo);
        // The record goes first because the index set next counts positions in the list without
        // it.
        if (hasRecord)
            m_note->setNotesAndUpdateMediaList(m_note->notesRemovingComplexQuestion());
        m_note->setQuestionIndex(index);
        m_note->setNote_date(QDateTime::currentDateTimeUtc());
        m_tool->setTopicDirty(m_note->topicid());
        undo->endUndoGroup();
    }

    NotificationCenter *center = NotificationCenter::defaultCenter();
    // Posted once the undo group is closed, so receivers find the note already changed.
    center->postNotificationName(QStringLiteral("ReloadDigestNotes"), this,
                                 {{QStringLiteral("note"), QVariant::fromValue(m_note->objectId())},
                                  {QStringLiteral("noteid"), m_note->noteid()},
                                  {QStringLiteral("command"), QStringLiteral("modify")}});
    center->postNotificationName(QStringLiteral("RefreshAfterDBChange"), this,
                                 {{QStringLiteral("topicid"), m_note->topicid()}});
    // The dismissed signal is therefore emitted before "QuestionSaved" is posted.
    dismissSheet();
    center->postNotificationName(QStringLiteral("QuestionSaved"), this);
    return true;
}

void QuestionIndexViewController::dismissModalViewController()
{
    dismissSheet();
}

void QuestionIndexViewController::dismissSheet()
{
    // The sheet is this controller or the navigation controller around it.
    ViewController *sheet = this;
    if (NavigationController *nav = navigationController())
        sheet = nav;
    // A controller that nobody presented has nothing to dismiss, but the signal below is still
    // emitted.
    if (sheet->presentingViewController())
        sheet->dismissViewController(true);
    emit dismissed();
}
