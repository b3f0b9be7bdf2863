// A small HTTP server on 127.0.0.1 for the network tests: each request path
// is answered by a script of exact actions (send bytes, drip them one at a
// time, pause, stall, close, reset), so that a test decides where the
// client sees its data split and when the connection ends.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

struct Action {
    enum class Kind { Send, Drip, Pause, Close, Reset, Stall, Mark, Again };
    Kind kind;
    std::string bytes;
    DWORD ms = 0;
    HANDLE event = nullptr;  // Mark: set when the script gets here
};

class Script {
public:
    Script& Send(const std::string& bytes) { return Add({Action::Kind::Send, bytes, 0}); }
    // One send per byte with a short gap, so the client reads them apart.
    Script& Drip(const std::string& bytes, DWORD gapMs = 1) { return Add({Action::Kind::Drip, bytes, gapMs}); }
    Script& Pause(DWORD ms) { return Add({Action::Kind::Pause, {}, ms}); }
    Script& Close() { return Add({Action::Kind::Close, {}, 0}); }  // orderly close
    Script& Reset() { return Add({Action::Kind::Reset, {}, 0}); }  // abortive close (RST)
    // Holds the connection open, silent, until the client or the server ends it.
    Script& Stall() { return Add({Action::Kind::Stall, {}, 0}); }
    // Keeps the connection: reads the next request on it and goes on with
    // that request's script (for a client that keeps its connection).
    Script& Again() { return Add({Action::Kind::Again, {}, 0}); }
    // Sets the event (owned by the test) once everything before has been sent.
    Script& Mark(HANDLE event) { return Add({Action::Kind::Mark, {}, 0, event}); }

    std::vector<Action> actions;

private:
    Script& Add(Action action) {
        actions.push_back(std::move(action));
        return *this;
    }
};

// Response texts.
std::string HttpResponse(const std::string& statusLine, const std::string& headers,
                         const std::string& body);
// "HTTP/1.1 200 OK" with a Content-Length.
std::string OkWithLength(const std::string& body);
// "HTTP/1.1 200 OK", chunked, in pieces of chunkSize bytes.
std::string OkChunked(const std::string& body, size_t chunkSize);
std::string Redirect(int status, const std::string& location);
// For resumed bodies: "HTTP/1.1 200 OK" with a Content-Length and an ETag
// (none when empty), without the body; a 206's head for the body's bytes
// from `from` on, and the 206 with them; and the Range header of a request
// head (empty without one).
std::string Head200(const std::string& body, const std::string& etag);
std::string PartialHead(const std::string& body, size_t from, const std::string& etag);
std::string Partial(const std::string& body, size_t from, const std::string& etag);
std::string RangeOf(const std::string& head);

enum class Family { V4, V6 };

class ScriptedServer {
public:
    // On 127.0.0.1, or on [::1] only; port 0 takes any free one.
    explicit ScriptedServer(Family family = Family::V4, uint16_t port = 0);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    uint16_t Port() const { return port_; }
    std::string Url(const std::string& path) const;

    // Scripts by request path (the path of "GET /x HTTP/1.1", or of the
    // absolute form a proxy receives; a route without a query also takes
    // the path with one; a route "~text" takes every request whose target
    // contains text, before the path without its query is tried). Unknown
    // paths get a 404. The path
    // "*" answers every connection at once, without waiting for a request.
    void Route(const std::string& path, Script script);
    // A route whose script is made for each request from its head (its
    // number among this route's requests counts from 0); it wins over a
    // Route of the same path.
    using Answer = std::function<Script(const std::string& head, int number)>;
    void RouteAnswer(const std::string& path, Answer answer);
    std::vector<std::string> Requests();  // request heads in arrival order
    int Connections() const { return connections_.load(); }
    // Connections whose script has run to its end (or was cut by the client).
    int FinishedConnections() const { return finished_.load(); }

private:
    void AcceptLoop();
    void Serve(SOCKET connection);
    bool ReadRequest(SOCKET connection, std::string& head);
    Script ScriptFor(const std::string& head);  // and notes the request
    bool Sleep(DWORD ms);  // false when the server stops meanwhile
    void RunScript(SOCKET connection, const Script& script);

    Family family_;
    SOCKET listener_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> finished_{0};
    std::mutex mutex_;
    std::map<std::string, Script> routes_;
    std::map<std::string, std::pair<Answer, int>> answers_;
    std::vector<std::string> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// A loopback port that swallows connection attempts without an answer, as
// a broken network path does: a listener whose full accept queue nobody
// empties.
class BlackHole {
public:
    explicit BlackHole(Family family, uint16_t port = 0);
    ~BlackHole();
    BlackHole(const BlackHole&) = delete;
    BlackHole& operator=(const BlackHole&) = delete;
    uint16_t Port() const { return port_; }

private:
    SOCKET listener_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    std::vector<SOCKET> fillers_;
};

// Waits until the condition holds, checking every few milliseconds; false
// when it still does not after ms. For the states a test cannot wait on
// directly (a connection accepted, a request read, progress reported).
bool WaitUntil(const std::function<bool()>& condition, DWORD ms = 10000);

// Winsock for a test program (the library's own start-up does this in a host).
void StartWinsock();

}  // namespace nettest
