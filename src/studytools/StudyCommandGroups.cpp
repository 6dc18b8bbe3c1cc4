// SPDX-License-Identifier: AGPL-3.0-or-later
// The list of command groups: a new group is its own file plus its line here (declaration and
// entry). The library builds in batches of sources, so a group keeps its helpers in a namespace
// of its own name.
#include "StudyCommands.h"

void addBoardToolCommands(StudyCommandTable &table);
void addCardPlayCommands(StudyCommandTable &table);
void addExcerptSettingCommands(StudyCommandTable &table);
void addExcerptSwitchCommands(StudyCommandTable &table);
void addHandwritingModeCommands(StudyCommandTable &table);
void addLocalShareCommands(StudyCommandTable &table);
void addNavigationCommands(StudyCommandTable &table);
void addReadingToggleCommands(StudyCommandTable &table);
void addRecognitionCommands(StudyCommandTable &table);
void addReferenceMenuCommands(StudyCommandTable &table);
void addMenuCommands(StudyCommandTable &table);
void addReminderCommands(StudyCommandTable &table);
void addResearchCommands(StudyCommandTable &table);
void addTextLinkCommands(StudyCommandTable &table);

namespace {

struct StudyCommandGroup
{
    const char *name;
    void (*add)(StudyCommandTable &);
};

constexpr StudyCommandGroup kStudyCommandGroups[] = {
    {"board tools", addBoardToolCommands},
    {"card play", addCardPlayCommands},
    {"excerpt settings", addExcerptSettingCommands},
    {"excerpt switches", addExcerptSwitchCommands},
    {"handwriting modes", addHandwritingModeCommands},
    {"local-network sharing", addLocalShareCommands},
    {"navigation", addNavigationCommands},
    {"reading toggles", addReadingToggleCommands},
    {"text recognition", addRecognitionCommands},
    {"reference menu", addReferenceMenuCommands},
    {"board menus", addMenuCommands},
    {"review reminders", addReminderCommands},
    {"research", addResearchCommands},
    {"text links", addTextLinkCommands},
};

} // namespace

const StudyCommandTable &studyCommandTable()
{
    static const StudyCommandTable table = [] {
        StudyCommandTable t;
        for (const StudyCommandGroup &g : kStudyCommandGroups) {
            t.beginGroup(QString::fromLatin1(g.name));
            g.add(t);
        }
        return t;
    }();
    return table;
}
