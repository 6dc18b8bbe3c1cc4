// SPDX-License-Identifier: AGPL-3.0-or-later
// "shareOnLocalNetwork:": a continuation request from another device, handed to the window's
// local-network sharing.
#include "LocalShareHooks.h"
#include <platform/foundation/ProviderSlot.h>
#include <typeinfo>
#include "StudyCommands.h"

#include <app/CheckNotify.h>
#include <board/QlUIZizidozevuController.h>
#include <platform/foundation/NotificationCenter.h>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLocalShare, "studytools.localshare", QtInfoMsg)

namespace localsharecmd {

class NotAvailableAnswerer final : public LocalShareAnswerer
{
public:
    bool canAnswer(QlWindow *) const override { return false; }
    bool answerContinuation(QlWindow *) override
    {
        qCInfo(lcLocalShare) << "local-network sharing is not available; the continuation is refused";
        return false;
    }
};

// Returns the holder itself so that setInstance() can swap its content. It is created on first
// use, so the start-up order of other files does not matter.
std::unique_ptr<LocalShareAnswerer> &installedAnswerer()
{
    static std::unique_ptr<LocalShareAnswerer> answerer = std::make_unique<NotAvailableAnswerer>();
    return answerer;
}

} // namespace localsharecmd

LocalShareAnswerer::~LocalShareAnswerer() = default;

LocalShareAnswerer &LocalShareAnswerer::instance()
{
    return *localsharecmd::installedAnswerer();
}

// The previous answerer is destroyed here, so a reference from instance() must not be kept across
// this call.
void LocalShareAnswerer::setInstance(std::unique_ptr<LocalShareAnswerer> answerer)
{
    localsharecmd::installedAnswerer() =
        answerer ? std::move(answerer) : std::make_unique<localsharecmd::NotAvailableAnswerer>();
}

PROVIDER_SLOT("LocalShareAnswerer", [] { const auto &held = LocalShareAnswerer::instance(); return typeid(held) == typeid(localsharecmd::NotAvailableAnswerer); });

void addLocalShareCommands(StudyCommandTable &table)
{
    // The sharing posts "ContinuationStreamRequested" when the paired device asks to continue:
    // the window's board takes it as a continuation stream. One observer per board, whichever
    // commands object it has now.
    table.addAttach([](StudyCommands &c) {
        QlUIZizidozevuController *board = &c.board();
        // The mark sits on the board because a board can outlive its commands object; a second
        // observer would deliver each request twice. For the same reason the callback captures the
        // board and not c.
        if (board->property("localShareObserved").toBool())
            return;
        board->setProperty("localShareObserved", true);
        NotificationCenter::defaultCenter()->addObserver(
            board, QStringLiteral("ContinuationStreamRequested"), nullptr, [board](const Notification &n) {
                if (CheckNotify::checkNotifyObject(board, &n))
                    board->continuationStreamRequested();
            });
    });
    table.add(
        QStringLiteral("shareOnLocalNetwork:"),
        [](StudyCommands &c, const StudyCommandCall &) {
            // The answerer is looked up at each call, so one installed after the table was built
            // is used too.
            LocalShareAnswerer::instance().answerContinuation(c.window());
        },
        [](const StudyCommands &c) { return LocalShareAnswerer::instance().canAnswer(c.window()); });
}
