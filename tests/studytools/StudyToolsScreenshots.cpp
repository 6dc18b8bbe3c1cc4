// SPDX-License-Identifier: AGPL-3.0-or-later
// The study tools in the states that matter, for a person to look at (not a test):
//   studytools_screenshots <folder>
#include <studytools/AudioRecViewController2.h>
#include <studytools/FlashcardsSettingController.h>
#include <studytools/LevelMeter.h>

#include <platform/media/VoiceRecorder.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Builds level meters, the voice recorder and the filter panel without a real board, grabs each as
// a PNG and returns without entering the event loop. The two context classes play the board's
// part: they answer with fixed data and drop edits, except for which recorder the board holds.
// Each context is moved into its controller, so main sets its answers before the move or keeps a
// raw pointer to change them later.
class ShotContext final : public FilterPanelContext
{
public:
    // Overwritten by main before the panel takes the context: 3 for the picture inside a review, 2
    // for the one outside.
    int mode = 2;
    bool boardVisible() const override { return true; }
    int studyMode() const override { return mode; }
    void setTopicFocusNoteId(const QString &) override {}
    bool topicExists(const QString &) const override { return true; }
    QString topicTitle(const QString &) const override { return QStringLiteral("Biology"); }
    QString topicHashtags(const QString &) const override { return QStringLiteral("#cell #Important #later"); }
    QString deckText(const QString &) const override { return {}; }
    QStringList documents(const QString &) const override { return {"a", "b", "c"}; }
    QString documentTitle(const QString &md5) const override
    {
        // Ids other than a and b fall through to the last title, which here means c.
        return md5 == "a" ? QStringLiteral("Campbell Biology") : md5 == "b" ? QStringLiteral("Lecture 4") : QStringLiteral("Lab notes");
    }
    // Only c has no notes, so the panel is given documents of both kinds.
    bool documentHasNotes(const QString &, const QString &md5) const override { return md5 != "c"; }
    QStringList appHashtags() const override { return {}; }
};

class ShotRecorderContext final : public RecorderContext
{
public:
    // Not owned. While null, the board holds no recorder, which is the popover state.
    AudioRecViewController2 *held = nullptr;
    bool boardHolds(const AudioRecViewController2 *r) const override { return r == held; }
    void setBoardRecorder(AudioRecViewController2 *r) override { held = r; }
    // The same place for whichever widget is asked about, so main can pass null.
    QRect boardRectOf(QWidget *) const override { return QRect(40, 110, 300, 84); }
    QlBookNote *editorNote() const override { return nullptr; }
    void dismissEditor() override {}
    QString authorOfEdit(QlBookNote *) const override { return {}; }
    void appendComment(QlBookNote *, const QVariantMap &, const QList<std::pair<QString, QByteArray>> &) override {}
};

void save(QWidget *w, const QString &folder, const QString &name)
{
    // The folder must exist already, as saving does not create it; main makes it first.
    w->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QDir().mkpath(folder);

    // Meters: a bar at 0.5 and 1.0, lights at 0.05 with and without variable intensity and
    // with a peak.
    QWidget meters;
    meters.resize(320, 260);
    meters.setStyleSheet(QStringLiteral("background: #ddd"));
    const struct
    {
        int lights;
        double level, peak;
        bool variable;
    } rows[] = {{0, 0.5, 0, true}, {0, 1.0, 0, true}, {30, 0.05, 0, true}, {30, 0.05, 0, false}, {30, 0.6, 0.9, true}};
    // Five rows of 40, 50 apart: the last starts at 210 and ends at 250, inside the 260 high
    // widget.
    int y = 10;
    for (const auto &r : rows) {
        auto *m = new LevelMeter(QRect(10, y, 300, 40), &meters);
        m->setNumLights(r.lights);
        m->setLevel(r.level);
        m->setPeakLevel(r.peak);
        m->setVariableLightIntensity(r.variable);
        y += 50;
    }
    meters.show();
    save(&meters, folder, QStringLiteral("meters"));

    // The recorder in its popover and detached over a board.
    VoiceRecorder::setMaker([] {
        auto r = std::make_unique<FakeVoiceRecorder>();
        r->average = -12;
        r->peak = -3;
        return r;
    });
    auto ctx = std::make_unique<ShotRecorderContext>();
    // Taken before the move empties ctx; usable only while the recorder keeps its context.
    ShotRecorderContext *rc = ctx.get();
    AudioRecViewController2 recorder(std::move(ctx));
    QWidget *view = recorder.view();
    view->resize(300, 84);
    view->show();
    recorder.levelMeter()->setAudioSource(recorder.voiceRecorder());
    // No event loop runs to drive timers, so the levels are read once by hand before the grab.
    recorder.levelMeter()->refresh();
    save(view, folder, QStringLiteral("recorder-popover"));
    QWidget board;
    board.resize(640, 420);
    board.setStyleSheet(QStringLiteral("background: #f4efe4"));
    auto *page = new QLabel(QStringLiteral("A page of the document being read…"), &board);
    page->setGeometry(20, 20, 600, 30);
    rc->held = &recorder;
    // Giving a widget a new parent hides it, hence the second show below.
    view->setParent(&board);
    view->setGeometry(rc->boardRectOf(nullptr));
    recorder.moveButton()->setObjectName("pause");
    board.show();
    view->show();
    save(&board, folder, QStringLiteral("recorder-detached"));

    // The filter panel outside a review (colours, documents) and in one (due, score, flag).
    for (int mode : {2, 3}) {
        auto c = std::make_unique<ShotContext>();
        c->mode = mode;
        FlashcardsSettingController panel(std::move(c));
        panel.setSearchBookMarkMode(true);
        // Any id would do, since the context says every topic exists.
        panel.setCurrTopic(QStringLiteral("T"));
        panel.view()->resize(320, 620);
        // The plain hashtags, #Important and #later, are among those the context gives for the
        // topic.
        panel.updateFromText(mode == 3 ? QStringLiteral("#OnlyDue# #ScoreHard#|#ScoreEasy# #Important")
                                       : QStringLiteral("kant ###COLOR2|###COLORA #later ###BOOK1"));
        panel.view()->show();
        save(panel.view(), folder, mode == 3 ? QStringLiteral("filter-review") : QStringLiteral("filter-search"));
    }
    return 0;
}
