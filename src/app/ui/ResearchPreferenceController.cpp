// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ResearchPreferenceController.h"

#include "QlPreferenceHost.h"

#include <platform/foundation/UserDefaults.h>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

// Binds the pane's radio groups, check box and address field straight to the host's stored
// defaults. No setting is cached in the object: getters read the defaults on each call, and
// setters write there before they notify. The integer choices all pass through method() and
// setMethod(), and loadView() wires each control to one getter and setter pair. The custom address
// field is the one widget kept as a member, and its visibility is derived from the stored
// dictionary choice.
ResearchPreferenceController::ResearchPreferenceController(QlPreferenceHost *host,
                                                           QObject *parent)
    : QlPreferencePane(host, parent)
{
    setTitle(QStringLiteral("Research"));
}

QIcon ResearchPreferenceController::toolbarImage() const
{
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
}

int ResearchPreferenceController::method(const char *key) const
{
    return int(host()->defaults()->integerForKey(QLatin1String(key)));
}

// The value is written and synchronized before the announcement, so a listener that reads the
// defaults in response finds the new choice. The value is stored unchecked; its range comes from
// the radio groups that call the setters.
void ResearchPreferenceController::setMethod(const char *key, int value)
{
    host()->defaults()->setIntegerForKey(value, QLatin1String(key));
    host()->defaults()->synchronize();
    announce();
}

void ResearchPreferenceController::announce()
{
    if (host()->researchViewShowing())
        post(QStringLiteral("UpdateResearchOnWeb"), {{QStringLiteral("switchMode"), true}});
}

int ResearchPreferenceController::wikiSearchMethod() const
{
    return method("quillon_wikisearchmethod");
}

void ResearchPreferenceController::setWikiSearchMethod(int value)
{
    setMethod("quillon_wikisearchmethod", value);
    // This must follow the store, because customFieldVisible() reads the choice back from the
    // defaults. Storing 5 shows the field, storing 2 hides it. The pointer is null until
    // loadView() has created the field, so the setter also works without a built view.
    if (m_customField)
        m_customField->setVisible(customFieldVisible());
}

bool ResearchPreferenceController::customFieldVisible() const
{
    return wikiSearchMethod() == kCustomDictionary;
}

QString ResearchPreferenceController::wikiSearchURL() const
{
    const QString stored = host()->defaults()->stringForKey(QStringLiteral("quillon_customdicturl"));
    // Tests for null, not for empty: a null string counts as nothing stored and leads to the
    // language default, while an empty but non-null string is returned as it is.
    if (!stored.isNull())
        return stored;
    const QStringList languages = host()->preferredLanguages();
    // Only the first preferred language decides, and an empty list counts as "en". The two-letter
    // prefix covers regional and script variants: "zh-Hans" becomes "zh" and gets the Youdao
    // address, "en-GB" gets the Cambridge one.
    const QString first = languages.isEmpty() ? QStringLiteral("en") : languages.first();
    if (first.left(2) == QLatin1String("zh"))
        return QStringLiteral("https://dict.youdao.com/w/eng/{keyword}");
    return QStringLiteral("https://dictionary.cambridge.org/dictionary/english/{keyword}");
}

void ResearchPreferenceController::setWikiSearchURL(const QString &url)
{
    host()->defaults()->setStringForKey(url, QStringLiteral("quillon_customdicturl"));
    announce();
}

int ResearchPreferenceController::textSearchMethod() const
{
    return method("quillon_textsearchmethod");
}
void ResearchPreferenceController::setTextSearchMethod(int v)
{
    setMethod("quillon_textsearchmethod", v);
}
int ResearchPreferenceController::scholarSearchMethod() const
{
    return method("quillon_scholarsearchmethod");
}
void ResearchPreferenceController::setScholarSearchMethod(int v)
{
    setMethod("quillon_scholarsearchmethod", v);
}
int ResearchPreferenceController::questionSearchMethod() const
{
    return method("quillon_qasearchmethod");
}
void ResearchPreferenceController::setQuestionSearchMethod(int v)
{
    setMethod("quillon_qasearchmethod", v);
}
int ResearchPreferenceController::imageSearchMethod() const
{
    return method("quillon_imagesearchmethod");
}
void ResearchPreferenceController::setImageSearchMethod(int v)
{
    setMethod("quillon_imagesearchmethod", v);
}
// An option index in spite of the key's yes-or-no wording: in the order of the radio group, 0 is
// Google Translate, 1 Baidu Translate and 2 DeepL.
int ResearchPreferenceController::translateMethod() const
{
    return method("quillon_usebaidutranslate");
}
void ResearchPreferenceController::setTranslateMethod(int v)
{
    setMethod("quillon_usebaidutranslate", v);
}
int ResearchPreferenceController::pdfSearchMethod() const
{
    return method("quillon_pdfsearchmethod");
}
void ResearchPreferenceController::setPdfSearchMethod(int v)
{
    setMethod("quillon_pdfsearchmethod", v);
}

bool ResearchPreferenceController::alwaysFloat() const
{
    return host()->defaults()->boolForKey(QStringLiteral("quillon_researchfloat"));
}

void ResearchPreferenceController::setAlwaysFloat(bool on)
{
    host()->defaults()->setBoolForKey(on, QStringLiteral("quillon_researchfloat"));
    host()->defaults()->synchronize();
    // The choice is already stored by now, so leaving early skips only the notifications.
    if (!host()->researchViewShowing())
        return;
    // The stop goes out ahead of the reload request; in the reverse order it would follow the very
    // reload asked for here. Unlike announce(), the update also carries "reload".
    post(QStringLiteral("StopWebDownload"), {{QStringLiteral("nodelay"), true}});
    post(QStringLiteral("UpdateResearchOnWeb"),
         {{QStringLiteral("switchMode"), true}, {QStringLiteral("reload"), true}});
}

// Sets no text; it only brings the field's visibility back in line with the stored choice, and
// does nothing before the field exists.
void ResearchPreferenceController::setTitles()
{
    if (m_customField)
        m_customField->setVisible(customFieldVisible());
}

void ResearchPreferenceController::loadView()
{
    QGridLayout *g = makeGrid();
    auto self = this;
    // A label's position is the integer that gets stored, so reordering or inserting labels
    // changes the meaning of saved choices. "Custom" has to stay at index 5 to match
    // kCustomDictionary. The same holds for the other radio groups below.
    addRadio(g, localized("Dictionary Search"),
             {QStringLiteral("Wikipedia"), localized("Wikipedia (system language)"),
              QStringLiteral("Oxford Dictionaries"), QStringLiteral("Wiktionary"),
              QStringLiteral("Baidu Baike"), localized("Custom")},
             2, [self] { return self->wikiSearchMethod(); },
             [self](int i) { self->setWikiSearchMethod(i); });
    m_customField = new QLineEdit;
    m_customField->setPlaceholderText(QStringLiteral("https://…{keyword}"));
    m_customField->setAccessibleName(tr("Custom dictionary address"));
    // rowCount() is taken before the widget is added, so the field lands in a new row under the
    // dictionary options.
    g->addWidget(m_customField, g->rowCount(), 1);
    QLineEdit *field = m_customField;
    // Saves when editing ends, not on each keystroke, so a half-typed address is neither stored
    // nor announced. With the field as context, the connection ends when the field is destroyed.
    connect(field, &QLineEdit::editingFinished, field,
            [self, field] { self->setWikiSearchURL(field->text()); });
    // Shows the address in effect, which is the language default while none is stored. The blocker
    // keeps the field's own signals quiet during this refill, so it doesn't pass for user input.
    addRefresh([self, field] {
        const QSignalBlocker block(field);
        field->setText(self->wikiSearchURL());
    });
    addRadio(g, localized("Text Search"),
             {QStringLiteral("Google"), QStringLiteral("Bing"), QStringLiteral("Baidu")}, 3,
             [self] { return self->textSearchMethod(); },
             [self](int i) { self->setTextSearchMethod(i); });
    addRadio(g, localized("Scholar Search"),
             {QStringLiteral("Google Scholar"), QStringLiteral("Microsoft Academic"),
              QStringLiteral("Baidu Xueshu")},
             3, [self] { return self->scholarSearchMethod(); },
             [self](int i) { self->setScholarSearchMethod(i); });
    addRadio(g, localized("Question Search"), {QStringLiteral("Quora"), QStringLiteral("Zhihu")},
             2, [self] { return self->questionSearchMethod(); },
             [self](int i) { self->setQuestionSearchMethod(i); });
    addRadio(g, localized("Image Search"),
             {QStringLiteral("Google Images"), QStringLiteral("Bing Images"),
              QStringLiteral("Baidu Images")},
             3, [self] { return self->imageSearchMethod(); },
             [self](int i) { self->setImageSearchMethod(i); });
    addRadio(g, localized("Translate"),
             {QStringLiteral("Google Translate"), QStringLiteral("Baidu Translate"),
              QStringLiteral("DeepL")},
             3, [self] { return self->translateMethod(); },
             [self](int i) { self->setTranslateMethod(i); });
    addRadio(g, localized("PDF Search"), {QStringLiteral("Google"), QStringLiteral("Bing")}, 2,
             [self] { return self->pdfSearchMethod(); },
             [self](int i) { self->setPdfSearchMethod(i); });
    addCheck(g, localized("Research View Layout"), localized("Always Float"),
             [self] { return self->alwaysFloat(); }, [self](bool on) { self->setAlwaysFloat(on); });
    // The stretch goes to the empty row after the last control, which takes up spare height and
    // keeps the controls together at the top.
    g->setRowStretch(g->rowCount(), 1);
}
