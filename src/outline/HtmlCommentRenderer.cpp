// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HtmlCommentRenderer.h"
#include <platform/foundation/Modules.h>
#include <platform/foundation/ProviderSlot.h>
#include <typeinfo>

#include <QLoggingCategory>
#include <QMutex>

#include <atomic>

Q_LOGGING_CATEGORY(lcHtmlComment, "outline.htmlcomment")

namespace {

// Until the web subsystem installs its renderer: no picture, and it says so once.
class UnavailableRenderer final : public HtmlCommentRenderer
{
public:
    QImage render(const QVariantMap &, QSizeF, const QColor &) override
    {
        // exchange() returns the old value, so when several threads arrive together just one logs.
        static std::atomic<bool> told{false};
        if (!told.exchange(true)) {
            qCInfo(lcHtmlComment) << "Pictures of HTML comments are not available";
        }
        return {};
    }
};

QMutex &rendererLock()
{
    static QMutex lock;
    return lock;
}

std::unique_ptr<HtmlCommentRenderer> &slot()
{
    static std::unique_ptr<HtmlCommentRenderer> renderer = std::make_unique<UnavailableRenderer>();
    return renderer;
}

} // namespace

HtmlCommentRenderer &HtmlCommentRenderer::instance()
{
    {
        QMutexLocker locker(&rendererLock());
        if (typeid(*slot()) != typeid(UnavailableRenderer))
            return *slot();
    }
    // Runs with the lock released: the mutex is not recursive, so an install() made during loading
    // would deadlock.
    WebViewsModule::ensureLoaded();
    QMutexLocker locker(&rendererLock());
    return *slot();
}

void HtmlCommentRenderer::install(std::unique_ptr<HtmlCommentRenderer> renderer)
{
    // Ignoring null keeps the slot filled, which the dereferences of slot() rely on.
    if (!renderer)
        return;
    QMutexLocker locker(&rendererLock());
    slot() = std::move(renderer);
}

PROVIDER_SLOT("HtmlCommentRenderer", [] {
    QMutexLocker locker(&rendererLock());
    return typeid(*slot()) == typeid(UnavailableRenderer) && !WebViewsModule::hasLoader();
});
