// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The video guide: the guide's videos and pages as a collapsible outline read from an OPML
// file of the application (a Chinese edition for Chinese readers), each row titled in the
// user's language where the outline has a title for it. Selecting a row asks the guide player
// beside the list to play that row's video, or that of the first deeper row below it that has
// one ("openVideoGuide"). Titles are plain text; a "video" that is not a plain file name of the
// guide's folder is no video at all. Main thread only.

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QXmlStreamReader;

namespace guidance {

class VideoGuideController;
using TocEntry = std::shared_ptr<QVariantMap>;

// One row: the branch mark ("+", "-" or "·") with its button over the left part, and the title.
class VideoGuideCell final : public QWidget
{
    Q_OBJECT
public:
    explicit VideoGuideCell(QWidget *parent = nullptr);
    void setInfoDic(const TocEntry &entry, const QString &title);
    TocEntry infoDic() const { return m_entry; }
    QLabel *levelPoint() const { return m_levelPoint; }
    QPushButton *levelBtn() const { return m_levelBtn; }
    QLabel *textLabel() const { return m_text; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QPointer<VideoGuideController> controller;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void pressed(VideoGuideCell *cell);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void levelClick();
    int level() const;

    TocEntry m_entry;
    QLabel *m_levelPoint;
    QPushButton *m_levelBtn;
    QLabel *m_text;
    bool m_selected = false;
};

class VideoGuideController final : public QWidget
{
    Q_OBJECT
public:
    explicit VideoGuideController(QWidget *parent = nullptr);
    ~VideoGuideController() override;

    // The guide beside its player in a window-modal sheet over `window`, with a Close button.
    static QWidget *present(QWidget *window);

    // Where the outline files are read (default: the application's own); the user's preferred
    // languages (default: the system's).
    static void setOutlineFolder(const QString &folder);
    static void setPreferredLanguages(const std::optional<QStringList> &languages);
    static QString mapLan(const QString &language);
    static QString firstLanguage();
    // Whether a "video" names a plain file of the guide's folder.
    static bool isSafeVideoName(const QString &name);

    // Reads the outline afresh (every showing does); the rows show every entry.
    void loadOutline();
    int fillOutline(QXmlStreamReader &xml, int level);
    QString titleOf(const QVariantMap &entry) const;

    const QList<TocEntry> &tocAll() const { return m_tocAll; }
    const QList<TocEntry> &toc() const { return m_toc; }
    int rowCount() const { return int(m_toc.size()); }
    VideoGuideCell *cellAt(int row) const;
    int selectedRow() const { return m_selected; }

    void selectRow(int row);
    // `entry` by value: it may be one of this guide's own rows, which the folding replaces.
    void expandOrCollapseTOCEntry(TocEntry entry);

    // The last row update: the row reloaded, and rows deleted (negative) or inserted below it.
    struct RowChange
    {
        int reloaded = -1;
        int first = -1;
        int count = 0; // > 0 inserted, < 0 deleted
    };
    RowChange lastChange() const { return m_lastChange; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    VideoGuideCell *makeCell(const TocEntry &entry);
    void setSelectedCell(int row);

    QList<TocEntry> m_tocAll;
    QList<TocEntry> m_toc;
    QList<VideoGuideCell *> m_cells;
    QWidget *m_rows;
    QVBoxLayout *m_layout;
    int m_selected = -1;
    RowChange m_lastChange;
};

} // namespace guidance
