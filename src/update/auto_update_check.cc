// The update check of the news checker's automatic mode: each checker that
// runs one gets an update manager of its own, made on first use and kept
// until the checker goes, which names the checker as the one to continue
// with once the update check is over.
#include <map>
#include <memory>

#include "news/news_for_update.h"
#include "news/update_channel.h"
#include "update/update_manager.h"

namespace {
// Touched only on the application's thread, like the checkers themselves.
std::map<InfoCheck*, std::unique_ptr<UpdateManager>>& Managers() {
    static std::map<InfoCheck*, std::unique_ptr<UpdateManager>> managers;
    return managers;
}
}  // namespace

int RunAutoUpdateCheck(InfoCheck& checker, HWND parent, int flags) {
    std::unique_ptr<UpdateManager>& manager = Managers()[&checker];
    if (!manager) {
        manager = std::make_unique<UpdateManager>();
        manager->SetStartAfterwardsInfoChannelChecker(&checker);
    }
    manager->ChangeSettings([&](ProductContext& context, ProxySettings& proxy) {
        context.CopyFrom(ContextOf(checker));
        proxy = ProxyOf(checker);
    });
    return manager->DoModalCheckAuto(parent, static_cast<uint32_t>(flags));
}

void ReleaseAutoUpdateCheck(InfoCheck& checker) {
    auto found = Managers().find(&checker);
    if (found == Managers().end()) return;
    // The checker is going: the manager must not destroy it.
    found->second->SetStartAfterwardsInfoChannelChecker(nullptr);
    Managers().erase(found);
}
