// The update check of a news checker's automatic mode, on the update side.
#pragma once

#include <memory>

#include "news/update_channel.h"

class UpdateManager;

// An update manager of the checker's own, made on first use and kept until
// the checker goes, which names the checker as the one whose news walk
// follows the update check.
class NewsUpdateChannel final : public IUpdateChannel {
public:
    NewsUpdateChannel();
    ~NewsUpdateChannel() override;
    NewsUpdateChannel(const NewsUpdateChannel&) = delete;
    NewsUpdateChannel& operator=(const NewsUpdateChannel&) = delete;

    int RunAutoCheck(InfoCheck& checker, HWND parent, int flags) override;

private:
    std::unique_ptr<UpdateManager> manager_;
};
