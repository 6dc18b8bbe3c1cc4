// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the two lists of the cloud management window share: a list view of hand-painted rows
// (header strips, and rows with a download arrow and menu dots) over a standard model, drag
// selection, the selection announced to the window, the row commands, the alerts and the row
// menu's popover.

#include <QCollator>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QListView;
class QStandardItemModel;
class QlUIPopoverController;
class DragListSelection;
struct AlertRequest;

namespace cloudsync {

// Rows of a cloud list, by the value under KindRole: 0 a header strip, anything else a row.
class CloudRowDelegate : public QStyledItemDelegate
{
public:
    static constexpr int KindRole = Qt::UserRole + 1;

    std::function<void(const QModelIndex &)> onDownload;
    std::function<void(const QModelIndex &, const QRect &)> onMenu;

    using QStyledItemDelegate::QStyledItemDelegate;

    static QRect menuButtonRect(const QRect &row);
    static QRect downloadButtonRect(const QRect &row);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The menu dots, then the download arrow where the row offers it, answer a click.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

protected:
    // Whether the row's download arrow takes clicks (kind 1 rows only reach here).
    virtual bool offersDownload(const QModelIndex &index) const = 0;
    static void paintHeader(QPainter *p, const QStyleOptionViewItem &option, const QString &text);
    // The selection's fill and the title, leaving room for the buttons at right.
    static void paintTitle(QPainter *p, const QStyleOptionViewItem &option, const QString &text, const QColor &color);
    static void paintMenuDots(QPainter *p, const QRect &row, const QColor &tint);
    static void paintDownloadArrow(QPainter *p, const QRect &row, const QColor &tint);
};

class CloudListBase : public QWidget
{
    Q_OBJECT
public:
    static inline const QString SelectionChanged = QStringLiteral("CloudManageSelChanged");
    static constexpr int kRowHeight = 40;
    static constexpr int kHeaderHeight = 30;

    ~CloudListBase() override;
    QListView *view() const { return m_view; }
    // Titles and names sort with numbers by value and without case.
    static QCollator titleCollator();

    virtual void download() = 0;
    virtual void deleteFromLocal() = 0;
    virtual void deleteFromServer() = 0;
    virtual void showMenu(QWidget *anchor, const QRect &rect) = 0;

signals:
    void selectionChanged();

protected:
    CloudListBase(const QString &accessibleName, const QString &viewName, QWidget *parent);
    // Takes the row painter: its download arrow selects the row and downloads it, its menu dots
    // add the row to the selection when needed and show the menu.
    void setRowDelegate(CloudRowDelegate *delegate);
    // Null: the desktop's prompts.
    void setAlert(std::function<int(const AlertRequest &)> alert) { m_alert = std::move(alert); }
    int ask(const AlertRequest &request) const;
    void announce();
    void dismissMenu();

    QStandardItemModel *m_model = nullptr;
    QListView *m_view = nullptr;
    DragListSelection *m_selection = nullptr;
    QPointer<QlUIPopoverController> m_popover;

private:
    std::function<int(const AlertRequest &)> m_alert;
};

} // namespace cloudsync
