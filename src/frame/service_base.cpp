/*
 * Holds the library module and an explicit proxy; SetProxy stores it, null host as empty text, and
 * marks it set.
 */
#include "frame/service_base.h"

#include "frame/library.h"

ServiceBase::ServiceBase() : module_(LibraryModule()) {}

ServiceBase::~ServiceBase() = default;

void ServiceBase::SetProxy(const char* host, int port, bool preResolve) {
    proxySettings_.host = host ? host : "";
    proxySettings_.port = static_cast<uint32_t>(port);
    proxySettings_.preResolve = preResolve;
    proxySettings_.set = true;
}
