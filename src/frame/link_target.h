// Link-target addresses: the product's identity and facts about the system,
// sent to the link-target service. The news and update requests are built
// with BuildLinkTargetURL too.
#pragma once

#include <string>

#include "frame/link_target_rules.h"
#include "frame/product_context.h"

// The service's base address: "LinkTargetBase" in section config of
// vel_rira.ini beside the library when it is an http or https address, else the
// address the library was built with.
std::string LinkTargetBase(const ProductContext& context);

// "major.minor" and, where the system reports it, ".spmajor.spminor".
std::string OsVersionText();

LinkTargetFacts GatherLinkTargetFacts(const ProductContext& context);

std::string BuildLinkTargetURL(const ProductContext& context, const std::string& target,
                               const std::string& extra);

// Addresses for one service object, which makes the same request again and
// again: the base address and the facts about the system are read with the
// first address and kept; the product's identity, its state and the channel
// settings, which change meanwhile, are read for every address.
class LinkTargetAddresses {
public:
    std::string Build(const ProductContext& context, const std::string& target, const std::string& extra);

private:
    bool read_ = false;
    std::string base_;
    LinkTargetFacts system_;  // only its system facts
};

// A fresh context from the configuration, with the caller's identity laid
// over it (null or empty product, version and edition keep the configured
// values; lang is always taken, null as empty).
std::string MakeLinkTargetURL(const char* target, const char* product, const char* version,
                              const char* edition, const char* lang, const char* extra);
