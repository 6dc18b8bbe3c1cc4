// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The activity feed of shared notebooks: who made or deleted excerpts and comments, or edited
// main notes and maps, newest first, each row opening its note. The notebook syncs write the
// activities; the feed reads them and marks them visited.

#include <platform/ui/ViewController.h>

#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>

class Button;
class FlatSegmentedControl;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QTimer;
class SerialQueue;

// One activity as the feed reads it.
struct FeedActivity
{
    QString noteid;
    QString topicid;
    QString author;
    QString action;
    QString newtext;
    QVariantMap newmedia; // "paint", "size", "pdf_rect", "audio"
    bool visited = false;
    QDateTime time;
};

// The signed-in account of the note-service sync, whose name marks the user's own activities.
// Until that sync is built the account is not available (no name), so every author reads as
// someone else.
class FeedAccount
{
public:
    virtual ~FeedAccount() = default;
    virtual std::optional<QString> userName() const { return std::nullopt; }
    static const FeedAccount &shared();
    static void install(std::unique_ptr<FeedAccount> account);
};

namespace ActivityFeed {

// The text of a key of the feed's string table (the key itself when it has none).
QString localized(const QString &key);
// The row title: actor and notebook texts in the action's sentence; null when no row applies.
QString actionTitle(const FeedActivity &activity, const QString &notebookOwner,
                    const std::optional<QString> &userName);

enum class Preview { None, Text, Image, Audio };
// What a row shows under its title; media only when it exists.
Preview previewOf(const FeedActivity &activity, bool mediaExists);

// Row geometry: created 350 × 120.
inline constexpr int kRowHeight = 120;
// A title and its time, without a preview.
inline constexpr int kTitleOnlyHeight = 73;
// The row height for a table width: a text or image preview grows the row by what it needs
// (text by at most 200, images by at most 80); a title without a preview gives a title-only
// row; nothing to show gives 0.
int rowHeight(const FeedActivity &activity, bool hasTitle, Preview preview, QSizeF imageSize,
              int tableWidth, const QFont &commentFont);

// The user info of "OpenBookDigestView" for an activity whose note has (or lacks) a page.
QVariantMap openInfo(const FeedActivity &activity, bool noteHasPage);

} // namespace ActivityFeed

// One row: title, notebook image, time, and the comment preview in a rounded frame.
class NotificationTableViewCell : public QWidget
{
    Q_OBJECT
public:
    explicit NotificationTableViewCell(QWidget *parent = nullptr);
    ~NotificationTableViewCell() override;

    int index = -1;
    QLabel *textLabel() const { return m_title; }
    QLabel *imageView() const { return m_image; }
    QLabel *timeLabel() const { return m_time; }
    QLabel *noteLabelView() const { return m_noteLabel; }
    QLabel *noteImageView() const { return m_noteImage; }
    QWidget *borderView() const { return m_border; }
    Button *audio() const { return m_audio; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // Shows or hides the preview parts together.
    void showText(const QString &text);
    void showImage(const QImage &image);
    void showAudio();
    void setAudioHash(const QString &hash) { m_audioHash = hash; }

signals:
    void clicked(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void layoutSubviews();
    void playOrStopAudio();
    void checkAudioPlayTimer();

    QLabel *m_title;
    QLabel *m_image;
    QLabel *m_time;
    QWidget *m_border;
    QLabel *m_noteLabel;
    QLabel *m_noteImage;
    Button *m_audio;
    QLabel *m_speaker;
    QTimer *m_audioTimer;
    QString m_audioHash;
    int m_speakerFrame = -1; // -1: not animating
    bool m_selected = false;
};

class NotificationController : public ViewController
{
    Q_OBJECT
public:
    explicit NotificationController(QObject *parent = nullptr);
    ~NotificationController() override;

    QString currentTopic() const { return m_currentTopic; }
    // A notebook other than the last one shown starts at the top.
    void setCurrentTopic(const QString &topicid);
    // Reloads the list (at most 100, newest first) and the rows.
    void updateTabBar();
    QList<FeedActivity> activities() const { return m_activities; }
    QList<NotificationTableViewCell *> cells() const { return m_cells; }
    // Opens the note of a row (0.1 s later); false when its note is gone.
    bool didSelectRow(int row);
    double scrollPos() const { return m_scrollPos; }
    // The words shown instead of rows when no activity has anything to show.
    QLabel *emptyLabel() const;

protected:
    void loadView() override;

private:
    void onModeChg(int index);
    void fillRow(NotificationTableViewCell *cell, int row);
    void loadImage(NotificationTableViewCell *cell, int row, const QString &hash);
    void markVisited(int row);

    QString m_currentTopic;
    QString m_shownTopic;
    QList<FeedActivity> m_activities;
    QList<QVariant> m_recordIds; // object ids of the activities, for marking them visited
    QList<NotificationTableViewCell *> m_cells;
    QPointer<QScrollArea> m_table;
    QPointer<QWidget> m_rows;
    QPointer<FlatSegmentedControl> m_segment;
    QPointer<QLabel> m_empty;
    int m_mode = 0;
    double m_scrollPos = 0;
    std::unique_ptr<SerialQueue> m_imageQueue;
};
