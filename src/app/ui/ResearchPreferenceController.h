// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "QlPreferencePane.h"

#include <QPointer>

class QLineEdit;

// The Research preferences pane: which web service each research command of the study board
// opens, the custom dictionary address and whether the research view floats. A change is
// announced only to a research view that is showing.
class ResearchPreferenceController final : public QlPreferencePane
{
    Q_OBJECT
public:
    explicit ResearchPreferenceController(QlPreferenceHost *host, QObject *parent = nullptr);

    QString identifier() const override { return QStringLiteral("ResearchPreference"); }
    QString toolbarLabel() const override { return QStringLiteral("Research"); }
    QIcon toolbarImage() const override;

    static constexpr int kCustomDictionary = 5;

    int wikiSearchMethod() const;
    void setWikiSearchMethod(int method);
    QString wikiSearchURL() const;
    void setWikiSearchURL(const QString &url);
    int textSearchMethod() const;
    void setTextSearchMethod(int method);
    int scholarSearchMethod() const;
    void setScholarSearchMethod(int method);
    int questionSearchMethod() const;
    void setQuestionSearchMethod(int method);
    int imageSearchMethod() const;
    void setImageSearchMethod(int method);
    int translateMethod() const;
    void setTranslateMethod(int method);
    int pdfSearchMethod() const;
    void setPdfSearchMethod(int method);
    bool alwaysFloat() const;
    void setAlwaysFloat(bool on);

    // Whether the custom dictionary field shows (dictionary method 5).
    bool customFieldVisible() const;

protected:
    void loadView() override;
    void setTitles() override;

private:
    int method(const char *key) const;
    void setMethod(const char *key, int value);
    void announce();

    QPointer<QLineEdit> m_customField;
};
