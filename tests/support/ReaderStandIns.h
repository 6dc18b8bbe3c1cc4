// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The reader's hosts as tests and benchmarks stand them in: a study board whose notes can be
// edited and that is never loading, and a handwriting layer that holds the actions it is given.
// Each answers what a reader needs of it and nothing more; a test's own stand-in overrides what
// it watches.

#include <reader/ReaderInk.h>
#include <reader/ReaderServices.h>

#include <QString>
#include <QVariantList>
#include <QWidget>

#include <memory>

class StandInBoard : public ReaderStudyBoard
{
public:
    int studyMode() const override { return 1; }
    int displayMode() const override { return 0; }
    bool lockRead() const override { return false; }
    bool notEditable() const override { return false; }
    bool topicReadOnly() const override { return false; }
    bool presentationDisplay() const override { return false; }
    bool sketchModeInDoc() const override { return false; }
    bool loading() const override { return false; }
    void willAppear() override {}
    void layoutMapAndBooks() override {}
};

class StandInInkLayer : public ReaderInkLayer
{
public:
    QWidget *layerView() const override { return m_view.get(); }
    void setOnBook(bool) override {}
    void setPaintTargets(const QList<ReaderPaintTarget> &) override {}
    void beginDelayLoading() override {}
    void endDelayLoading() override {}
    void playDrawActionList(const QVariantList &, double) override {}
    void stopPlayDrawActionList() override {}
    void delayLoadImageFromNote() override {}
    void penMode() override {}
    void brushMode() override {}
    void straightMode() override {}
    void eraserMode() override {}
    void clear() override { actions.clear(); }
    void clearLastActiveDate() override {}
    QString drawMode() const override { return mode; }
    bool autoDeselectEraser() const override { return false; }
    QVariantList drawActionList() const override { return actions; }
    void touchesBegan(const QPointF &, QWidget *) override {}
    void touchesMoved(const QPointF &, QWidget *) override {}
    void touchesEnded(const QPointF &, QWidget *) override {}
    void touchesCancelled() override {}
    void drawTempAction() override {}
    void cacheDrawActionList() override {}
    void clearTempAction() override {}
    void setLimitBounds(const QRectF &) override {}

    std::unique_ptr<QWidget> m_view = std::make_unique<QWidget>();
    QString mode = QStringLiteral("penMode");
    QVariantList actions;
};
