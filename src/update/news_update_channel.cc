/*
 * Runs a news checker's automatic update check through an update manager made on the first run and
 * kept for the channel's life, refreshing its product context and proxy from the checker before
 * each modal check.
 */
#include "update/news_update_channel.h"

#include "news/news_for_update.h"
#include "update/update_manager.h"

NewsUpdateChannel::NewsUpdateChannel() = default;

NewsUpdateChannel::~NewsUpdateChannel() {
    // The checker that owns this channel is going: the manager must not
    // destroy it.
    if (manager_) manager_->SetStartAfterwardsInfoChannelChecker(nullptr);
}

int NewsUpdateChannel::RunAutoCheck(InfoCheck& checker, HWND parent, int flags) {
    // Later runs reuse this manager and keep the checker named on the first run.
    if (!manager_) {
        manager_ = std::make_unique<UpdateManager>();
        manager_->SetStartAfterwardsInfoChannelChecker(&checker);
    }
    manager_->ChangeSettings([&](ProductContext& context, ProxySettings& proxy) {
        context.CopyFrom(ContextOf(checker));
        proxy = ProxyOf(checker);
    });
    return manager_->DoModalCheckAuto(parent, static_cast<uint32_t>(flags));
}
