#include "net/host_finder.h"

#include "frame/host_port.h"
#include "frame/text_convert.h"

#include <cstring>
#include <exception>

namespace {

const char kLookupFailed[] = "Error resolving host name";

std::vector<ResolvedAddress> CopyAnswer(const addrinfoW* answer) {
    std::vector<ResolvedAddress> addresses;
    for (const addrinfoW* entry = answer; entry; entry = entry->ai_next) {
        if ((entry->ai_family != AF_INET && entry->ai_family != AF_INET6) || !entry->ai_addr ||
            entry->ai_addrlen <= 0 || entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        ResolvedAddress address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = static_cast<int>(entry->ai_addrlen);
        addresses.push_back(address);
    }
    return addresses;
}

addrinfoW StreamHints(int flags) {
    addrinfoW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    return hints;
}

}  // namespace

// What the finder and its lookup share. The lookup holds its own reference,
// so an abandoned lookup stays valid until it ends.
struct AsyncHostFinder::Lookup {
    std::wstring host;
    critical_section lock;  // guards everything below
    HANDLE completionEvent = nullptr;  // cleared by Reset: the worker then never sets it
    bool done = false;
    int error = 0;
    std::vector<ResolvedAddress> addresses;
};

// What one lookup on the pool owns: its share of the state, and the
// reference on this library.
struct AsyncHostFinder::Job {
    std::shared_ptr<Lookup> lookup;
    HMODULE module;
};

AsyncHostFinder::~AsyncHostFinder() {
    Reset();
}

void AsyncHostFinder::FinishAtOnce(Lookup& lookup, int code, const addrinfoW* answer) {
    cs_lock inner(lookup.lock);
    lookup.addresses = CopyAnswer(answer);
    lookup.error = code == 0 && lookup.addresses.empty() ? WSANO_DATA : code;
    lookup.done = true;
    if (lookup.completionEvent) ::SetEvent(lookup.completionEvent);
}

void AsyncHostFinder::Start(const std::string& host, HANDLE completionEvent) {
    cs_lock outer(lock_);
    Reset();
    auto lookup = std::make_shared<Lookup>();
    // An address from a proxy setting may come with its brackets.
    lookup->host = ToWide(StripHostBrackets(host));
    lookup->completionEvent = completionEvent;

    // A dotted IPv4 address is read the way inet_addr reads it ("10.1" is
    // an address); 255.255.255.255 is not one to it and goes on.
    const unsigned long dotted = ::inet_addr(StripHostBrackets(host).c_str());
    if (dotted != INADDR_NONE) {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = dotted;
        addrinfoW answer{};
        answer.ai_family = AF_INET;
        answer.ai_addrlen = sizeof v4;
        answer.ai_addr = reinterpret_cast<sockaddr*>(&v4);
        lookup_ = lookup;
        FinishAtOnce(*lookup, 0, &answer);
        return;
    }
    // Any other literal (IPv6) is answered by the resolver without asking
    // the network.
    if (lookup->host.find(L':') != std::wstring::npos) {
        const addrinfoW hints = StreamHints(AI_NUMERICHOST);
        addrinfoW* answer = nullptr;
        const int code = ::GetAddrInfoW(lookup->host.c_str(), nullptr, &hints, &answer);
        lookup_ = lookup;
        FinishAtOnce(*lookup, code == 0 ? 0 : WSAHOST_NOT_FOUND, answer);
        if (answer) ::FreeAddrInfoW(answer);
        return;
    }

    // The lookup runs on a thread of the system's pool (a thread made for
    // each lookup costs more than many lookups). It keeps this library
    // loaded until it has left it, since an abandoned lookup may outlive the
    // finder and the host's FreeLibrary.
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(&AsyncHostFinder::LookupCallback), &self);
    auto* job = new Job{lookup, self};
    if (!::TrySubmitThreadpoolCallback(&AsyncHostFinder::LookupCallback, job, nullptr)) {
        delete job;
        if (self) ::FreeLibrary(self);
        throw std::exception();
    }
    lookup_ = lookup;
}

void CALLBACK AsyncHostFinder::LookupCallback(PTP_CALLBACK_INSTANCE instance, void* context) {
    std::unique_ptr<Job> job(static_cast<Job*>(context));
    // The reference taken in Start is dropped once this callback has
    // returned, so no code of the library runs after it.
    if (job->module) ::FreeLibraryWhenCallbackReturns(instance, job->module);
    ::CallbackMayRunLong(instance);  // a resolver may take seconds
    Lookup& lookup = *job->lookup;
    const addrinfoW hints = StreamHints(0);
    addrinfoW* answer = nullptr;
    const int code = ::GetAddrInfoW(lookup.host.c_str(), nullptr, &hints, &answer);
    {
        cs_lock inner(lookup.lock);
        lookup.addresses = CopyAnswer(answer);
        lookup.error = code != 0 ? code : (lookup.addresses.empty() ? WSANO_DATA : 0);
        if (lookup.error != 0) lookup.addresses.clear();
        lookup.done = true;
        if (lookup.completionEvent) ::SetEvent(lookup.completionEvent);
    }
    if (answer) ::FreeAddrInfoW(answer);
}

void AsyncHostFinder::Reset() {
    cs_lock outer(lock_);
    if (!lookup_) return;
    {
        cs_lock inner(lookup_->lock);
        lookup_->completionEvent = nullptr;
    }
    lookup_.reset();
}

bool AsyncHostFinder::IsBusy() {
    cs_lock outer(lock_);
    if (!lookup_) return false;
    cs_lock inner(lookup_->lock);
    return !lookup_->done;
}

std::vector<ResolvedAddress> AsyncHostFinder::GetAddresses() {
    cs_lock outer(lock_);
    if (!lookup_) return {};
    cs_lock inner(lookup_->lock);
    return lookup_->done ? lookup_->addresses : std::vector<ResolvedAddress>();
}

std::unique_ptr<CSocketError> AsyncHostFinder::GetError() {
    cs_lock outer(lock_);
    if (!lookup_) return nullptr;
    cs_lock inner(lookup_->lock);
    if (!lookup_->done || lookup_->error == 0) return nullptr;
    return std::make_unique<CSocketError>(lookup_->error, kLookupFailed);
}
