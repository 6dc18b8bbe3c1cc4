// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The reader's store for benchmarks: every document is the corpus manual, nothing is
// remembered but (when asked) the interface status, and every other question answers empty.

#include <reader/ReaderServices.h>

class CorpusReaderStore final : public ReaderStore
{
public:
    // With `keepStatus` the interface status written is read back, as the application's is.
    explicit CorpusReaderStore(bool keepStatus = false) : m_keepStatus(keepStatus) {}

    QVariantMap status;

    QString bookPath(const QString &) override
    {
        return QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/gnuplot.pdf");
    }
    ReadingState readingState(const QString &) override { return {}; }
    void setFontScale(const QString &, double) override {}
    void setFontName(const QString &, const QString &) override {}
    QVariantMap topicOptions(const QString &) override { return {}; }
    void setTopicOptions(const QString &, const QVariantMap &) override {}
    int bookCountOfTopic(const QString &) override { return 1; }
    QVariantMap uiStatus() override { return status; }
    void setUiStatusValue(const QString &key, const QVariant &value) override
    {
        if (m_keepStatus)
            status[key] = value;
    }
    QVariantMap settingsCropMaps() override { return {}; }
    void stampVisit(const QString &, const QString &) override {}
    NoteAnchor noteAnchor(const QString &) override { return {}; }
    int notesCountBetween(const QString &, const QString &, int, int) override { return 0; }
    OutlineNoteInfo outlineNote(const QString &) override { return {}; }

private:
    bool m_keepStatus;
};
