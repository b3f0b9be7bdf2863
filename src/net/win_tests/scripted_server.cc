/*
 * Loopback HTTP test servers and the response strings they send. A ScriptedServer binds a
 * listener, and its accept thread starts one worker per connection; each worker takes the "*"
 * route at once or reads a request head, which ScriptFor records and matches to a Script, and
 * RunScript plays that script on the socket. Routes, answers and recorded heads are shared with
 * the test thread under mutex_, and stop_ ends every polling loop so the destructor can join the
 * threads. A BlackHole instead fills a listener's accept queue so later connects go unanswered.
 */
#include "scripted_server.h"

#include <ws2tcpip.h>

#include <cstdio>
#include <stdexcept>

namespace nettest {

void StartWinsock() {
    // The static local runs WSAStartup once per process, thread-safely; a failure is never
    // retried, and every later call throws again.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("WSAStartup failed");
}

std::string HttpResponse(const std::string& statusLine, const std::string& headers,
                         const std::string& body) {
    // The caller ends each header with "\r\n" and the blank line is added here: ("HTTP/1.1 200
    // OK", "Content-Length: 2\r\n", "hi") gives "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi".
    return statusLine + "\r\n" + headers + "\r\n" + body;
}

std::string OkWithLength(const std::string& body) {
    return HttpResponse("HTTP/1.1 200 OK",
                        "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n",
                        body);
}

std::string OkChunked(const std::string& body, size_t chunkSize) {
    std::string framed;
    // "hello" in pieces of 2 becomes "2\r\nhe\r\n2\r\nll\r\n1\r\no\r\n" followed by the terminator
    // "0\r\n\r\n"; an empty body gives only the terminator.
    for (size_t at = 0; at < body.size(); at += chunkSize) {
        const std::string piece = body.substr(at, chunkSize);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        framed += size + piece + "\r\n";
    }
    framed += "0\r\n\r\n";
    return HttpResponse("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n", framed);
}

std::string Redirect(int status, const std::string& location) {
    return HttpResponse("HTTP/1.1 " + std::to_string(status) + " Moved",
                        "Location: " + location + "\r\nContent-Length: 0\r\n", "");
}

std::string Head200(const std::string& body, const std::string& etag) {
    // Only the head, as for a HEAD request: the length is that of body, which is not appended, and
    // ETag is left out when etag is empty.
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           (etag.empty() ? std::string() : "ETag: " + etag + "\r\n") + "\r\n";
}

std::string PartialHead(const std::string& body, size_t from, const std::string& etag) {
    // For a 10-byte body from 4 this gives "Content-Range: bytes 4-9/10" and Content-Length 6;
    // ETag is sent even when empty.
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
           std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) + "\r\nContent-Length: " +
           std::to_string(body.size() - from) + "\r\nETag: " + etag + "\r\n\r\n";
}

std::string Partial(const std::string& body, size_t from, const std::string& etag) {
    return PartialHead(body, from, etag) + body.substr(from);
}

std::string RangeOf(const std::string& head) {
    const size_t at = head.find("\r\nRange: ");
    if (at == std::string::npos) return {};
    // 9 is the length of "\r\nRange: ", and the value runs to the end of that line, e.g.
    // "bytes=4-"; an absent header, or one cased differently, gives an empty string.
    return head.substr(at + 9, head.find("\r\n", at + 2) - at - 9);
}

namespace {

// A loopback listener of the family on port (0: any free one); an IPv6 one
// takes IPv6 only, so that the same port can be given to another listener
// of the other family. Throws when it cannot be had.
SOCKET LoopbackListener(Family family, uint16_t& port, int backlog) {
    const int af = family == Family::V6 ? AF_INET6 : AF_INET;
    SOCKET listener = ::socket(af, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) throw std::runtime_error("socket failed");
    sockaddr_storage storage{};
    int length = 0;
    if (family == Family::V6) {
        DWORD only = 1;
        ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only), sizeof only);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        v6->sin6_port = ::htons(port);
        length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        v4->sin_port = ::htons(port);
        length = sizeof *v4;
    }
    if (::bind(listener, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(listener, backlog) != 0) {
        ::closesocket(listener);
        throw std::runtime_error("bind/listen failed");
    }
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&storage), &length);
    port = ::ntohs(family == Family::V6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return listener;
}

}  // namespace

ScriptedServer::ScriptedServer(Family family, uint16_t port) : family_(family) {
    StartWinsock();
    listener_ = LoopbackListener(family, port, 16);
    port_ = port;
    // Started last, so the accept loop sees listener_ and port_ already set.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

BlackHole::BlackHole(Family family, uint16_t port) {
    StartWinsock();
    listener_ = LoopbackListener(family, port, 0);
    port_ = port;
    // Fill the accept queue that nobody empties: from then on the system
    // drops further connection attempts without an answer.
    for (int i = 0; i < 8; ++i) {
        SOCKET filler = ::socket(family == Family::V6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
        u_long nonBlocking = 1;
        ::ioctlsocket(filler, FIONBIO, &nonBlocking);
        sockaddr_storage storage{};
        // Each filler connects, without blocking, to the listener's own address.
        int length = sizeof storage;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&storage), &length);
        ::connect(filler, reinterpret_cast<sockaddr*>(&storage), length);
        fillers_.push_back(filler);
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(filler, &writable);
        timeval wait{0, 200000};
        // A filler that is still not writable after 200 ms never finished connecting, which is
        // taken to mean the queue is full; the fillers stay open until the destructor.
        if (::select(0, nullptr, &writable, nullptr, &wait) == 0) return;  // this one hangs: full
    }
    throw std::runtime_error("the accept queue never filled");
}

BlackHole::~BlackHole() {
    for (SOCKET filler : fillers_) ::closesocket(filler);
    ::closesocket(listener_);
}

ScriptedServer::~ScriptedServer() {
    // stop_ ends the accept loop within one 20 ms poll, and the listener is closed only after that
    // thread is joined. workers_ is joined last, once no thread can add to it.
    stop_ = true;
    acceptor_.join();
    ::closesocket(listener_);
    for (std::thread& worker : workers_) worker.join();
}

std::string ScriptedServer::Url(const std::string& path) const {
    return (family_ == Family::V6 ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

void ScriptedServer::Route(const std::string& path, Script script) {
    std::lock_guard<std::mutex> guard(mutex_);
    routes_[path] = std::move(script);
}

void ScriptedServer::RouteAnswer(const std::string& path, Answer answer) {
    std::lock_guard<std::mutex> guard(mutex_);
    answers_[path] = {std::move(answer), 0};
}

std::vector<std::string> ScriptedServer::Requests() {
    std::lock_guard<std::mutex> guard(mutex_);
    // A copy, taken under the lock, of every head recorded so far, in the order they were matched.
    return requests_;
}

namespace {
// Waits up to 20 ms for the socket to become readable.
bool Readable(SOCKET s) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{0, 20000};
    return ::select(0, &set, nullptr, nullptr, &wait) > 0;
}
}  // namespace

void ScriptedServer::AcceptLoop() {
    while (!stop_) {
        if (!Readable(listener_)) continue;
        SOCKET connection = ::accept(listener_, nullptr, nullptr);
        if (connection == INVALID_SOCKET) continue;
        ++connections_;
        // Turns off Nagle's algorithm so scripted sends, Drip's single bytes among them, go out
        // without being held back.
        BOOL noDelay = TRUE;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                     sizeof noDelay);
        workers_.emplace_back([this, connection] { Serve(connection); });
    }
}

bool ScriptedServer::Sleep(DWORD ms) {
    // Waits in steps of at most 10 ms so that stop_ is noticed; returns true once ms have passed
    // and false if stopped first.
    const ULONGLONG end = ::GetTickCount64() + ms;
    while (!stop_) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= end) return true;
        ::Sleep(static_cast<DWORD>(std::min<ULONGLONG>(end - now, 10)));
    }
    return false;
}

bool ScriptedServer::ReadRequest(SOCKET connection, std::string& head) {
    // Fails after 20 s, on close or error, or on stop. Whatever arrives after the blank line in
    // the same read stays appended to head.
    const ULONGLONG give_up = ::GetTickCount64() + 20000;
    while (!stop_ && ::GetTickCount64() < give_up) {
        if (!Readable(connection)) continue;
        char buffer[4096];
        const int got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        head.append(buffer, static_cast<size_t>(got));
        if (head.find("\r\n\r\n") != std::string::npos) return true;
    }
    return false;
}

void ScriptedServer::Serve(SOCKET connection) {
    Script script;
    bool haveScript = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // A "*" route plays its script on every new connection without reading a request, so such
        // connections add nothing to Requests().
        auto direct = routes_.find("*");  // a connection that acts before any request
        if (direct != routes_.end()) {
            script = direct->second;
            haveScript = true;
        }
    }
    if (!haveScript) {
        std::string head;
        if (!ReadRequest(connection, head)) {
            ::closesocket(connection);
            ++finished_;
            return;
        }
        script = ScriptFor(head);
    }
    RunScript(connection, script);
    ++finished_;
}

Script ScriptedServer::ScriptFor(const std::string& head) {
    // "GET <target> HTTP/1.1": the path, also of an absolute target.
    std::string target;
    const size_t first = head.find(' ');
    const size_t second = head.find(' ', first + 1);
    if (first != std::string::npos && second != std::string::npos) {
        target = head.substr(first + 1, second - first - 1);
    }
    if (target.compare(0, 7, "http://") == 0) {
        const size_t slash = target.find('/', 7);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    std::lock_guard<std::mutex> guard(mutex_);
    requests_.push_back(head);
    auto answer = answers_.find(target);
    auto route = routes_.find(target);
    if (route == routes_.end()) {
        // With no exact route, the first "~" route in key order whose rest occurs anywhere in the
        // target is taken.
        for (auto r = routes_.begin(); r != routes_.end(); ++r) {
            if (r->first.size() > 1 && r->first[0] == '~' && target.find(r->first.substr(1)) != std::string::npos) {
                route = r;
                break;
            }
        }
    }
    // Last comes the target without its query, so "/x?y" falls back to "/x".
    if (route == routes_.end()) route = routes_.find(target.substr(0, target.find('?')));
    // Answers, matched only on the exact target, win over routes. The callback runs with mutex_
    // held, so it must not call Route, RouteAnswer or Requests; it gets the head and the count of
    // its earlier calls for that path.
    if (answer != answers_.end()) return answer->second.first(head, answer->second.second++);
    if (route != routes_.end()) return route->second;
    return Script().Send(HttpResponse("HTTP/1.1 404 Not Found", "Content-Length: 9\r\n", "not found"));
}

void ScriptedServer::RunScript(SOCKET connection, const Script& script) {
    bool open = true;
    for (const Action& action : script.actions) {
        if (!open || stop_) break;
        switch (action.kind) {
        case Action::Kind::Send:
            // send may take only part of the bytes, so it is repeated until all are out or it
            // fails.
            for (size_t sent = 0; sent < action.bytes.size();) {
                const int n = ::send(connection, action.bytes.data() + sent,
                                     static_cast<int>(action.bytes.size() - sent), 0);
                if (n <= 0) { open = false; break; }
                sent += static_cast<size_t>(n);
            }
            break;
        case Action::Kind::Drip:
            for (char byte : action.bytes) {
                if (::send(connection, &byte, 1, 0) != 1 || !Sleep(action.ms)) { open = false; break; }
            }
            break;
        case Action::Kind::Pause:
            if (!Sleep(action.ms)) open = false;
            break;
        case Action::Kind::Close:
            ::shutdown(connection, SD_SEND);
            open = false;
            break;
        case Action::Kind::Reset: {
            // Linger on with a zero timeout makes closesocket abort the connection with a reset;
            // this returns at once and skips the drain.
            LINGER linger{1, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&linger),
                         sizeof linger);
            ::closesocket(connection);
            return;
        }
        case Action::Kind::Mark:
            ::SetEvent(action.event);
            break;
        case Action::Kind::Again: {
            std::string head;
            // Plays the script matched by the next request on the same connection, which does its
            // own shutdown and drain; actions after Again never run.
            if (!ReadRequest(connection, head)) {
                open = false;
                break;
            }
            RunScript(connection, ScriptFor(head));
            return;
        }
        case Action::Kind::Stall:
            // Silent until the client gives up or the server stops; what the
            // client sends is read and dropped.
            while (!stop_) {
                if (!Readable(connection)) continue;
                char sink[1024];
                if (::recv(connection, sink, sizeof sink, 0) <= 0) break;
            }
            open = false;
            break;
        }
    }
    // A script that ends while the connection is still open is half-closed here, as if it had
    // ended with Close.
    if (open) ::shutdown(connection, SD_SEND);
    // Let the client read everything before the socket goes: wait for its
    // side to close (it always does, the requests say "Connection: close").
    const ULONGLONG give_up = ::GetTickCount64() + 5000;
    while (!stop_ && ::GetTickCount64() < give_up) {
        if (!Readable(connection)) continue;
        char sink[1024];
        if (::recv(connection, sink, sizeof sink, 0) <= 0) break;
    }
    ::closesocket(connection);
}

bool WaitUntil(const std::function<bool()>& condition, DWORD ms) {
    // The condition is checked before the deadline, so it is tried at least once even for 0 ms,
    // then every 2 ms.
    const ULONGLONG give_up = ::GetTickCount64() + ms;
    for (;;) {
        if (condition()) return true;
        if (::GetTickCount64() >= give_up) return false;
        ::Sleep(2);
    }
}

}  // namespace nettest
