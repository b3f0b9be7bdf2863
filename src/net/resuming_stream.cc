/*
 * Reads one HTTP body for its owner across as many CHTTPStream connections as it takes. Open
 * stores a function that opens one connection with fixed arguments, and Begin clears the state of
 * any earlier body. Read and ReadSome go through ReadGuarded. After the first read on each
 * connection it calls CheckHead, which decides whether the bytes continue what the owner holds or
 * start the body again. When a read fails, ReadGuarded picks a way to recover. It either resumes
 * from have_ after a back-off, restarts from byte zero once, or rethrows. have_, askedFrom_ and
 * the validator carry over from one connection to the next.
 */
#include "net/resuming_stream.h"

#include "frame/diagnostic_log.h"
#include "frame/text_rules.h"
#include "net/http_error.h"
#include "net/tls_error.h"

namespace {

// Thrown inside when a reconnect's answer belongs to another body.
struct BodyChanged {};

// A strong ETag can stand in If-Range; a weak one ("W/...") cannot.
bool IsStrongETag(const std::string& tag) {
    return !tag.empty() && !StartsWithIgnoreAsciiCase(tag, "W/") && !HasAsciiControl(tag);
}

}  // namespace

bool ResumingStream::Open(const std::string& url, const std::string& proxyHost, int32_t proxyPort,
                           bool proxyPreResolve, uint32_t timeoutMs) {
    // The lambda copies every argument, so each reconnect opens with the same url, proxy and
    // timeout.
    return Begin([=](CHTTPStream& stream) {
        return stream.Open(url, proxyHost, proxyPort, proxyPreResolve, timeoutMs);
    });
}

bool ResumingStream::Open(const std::string& url, const ProxySettings& settings) {
    return Begin([=](CHTTPStream& stream) { return stream.Open(url, settings); });
}

// Every per-body counter is reset here, so one object can fetch a second body after the first.
bool ResumingStream::Begin(std::function<bool(CHTTPStream&)> open) {
    open_ = std::move(open);
    have_ = askedFrom_ = 0;
    headChecked_ = false;
    validator_.clear();
    validatorIsETag_ = false;
    total_ = -1;
    resumes_ = 0;
    restartedOnce_ = restartPending_ = false;
    return OpenConnection();
}

bool ResumingStream::OpenConnection() {
    // Each connection gets a fresh CHTTPStream with the same stop event and trust. It is also
    // given the offset and validator for its range request, which are 0 and empty on the first
    // connection.
    stream_ = std::make_unique<CHTTPStream>();
    stream_->SetStopEvent(stopEvent_);
    if (trust_) stream_->SetTlsTrust(trust_);
    stream_->SetResumeFrom(askedFrom_, validator_);
    return open_(*stream_);
}

void ResumingStream::Reconnect(bool fromZero) {
    if (fromZero) {
        validator_.clear();
        validatorIsETag_ = false;
    }
    // A resume asks for the bytes after those already handed over, but only when a validator
    // exists to send with If-Range. Without one it asks from 0. Example: have_ 5000 and a
    // validator give askedFrom_ 5000; with no validator it is 0, and CheckHead then flags the
    // restart.
    askedFrom_ = fromZero || validator_.empty() ? 0 : have_;
    headChecked_ = false;
    // A reconnect that cannot even open is a protocol error, not another retry.
    if (!OpenConnection()) ThrowProtocolError();
}

// Looks at the head of the current response once it is there: whether its
// bytes continue what the owner holds, or start the body anew.
bool ResumingStream::CheckHead() {
    const int32_t status = stream_->StatusCode();
    // headChecked_ stays false, so the next read checks again.
    if (status == 0) return false;  // not yet
    headChecked_ = true;
    const std::string etag = stream_->ETag();
    const std::string lastModified = stream_->LastModified();
    if (status == 206) {
        // Against a Last-Modified validator, or when the answer has no ETag, only the range
        // position is checked.
        const bool sameBody = !validatorIsETag_ || etag.empty() || etag == validator_;
        // The part must begin exactly where it was asked for. Example: asked from 5000 but the
        // part starts at 4096 means BodyChanged.
        if (stream_->RangeFirst() != static_cast<int64_t>(askedFrom_) || askedFrom_ != have_ || !sameBody) {
            LogLine("ERROR: The resumed download's answer belongs to another body.");
            throw BodyChanged();
        }
        // When the part names no total, total_ keeps its earlier value.
        if (stream_->RangeTotal() >= 0) total_ = stream_->RangeTotal();
        return true;
    }
    // The whole body: from its first byte, whatever the owner holds.
    askedFrom_ = 0;
    if (have_ > 0) {
        LogLine("Download restarts from the beginning.");
        restartPending_ = true;
        have_ = 0;
    }
    // Any status other than 206 lands here. The next validator comes from this answer: a strong
    // ETag if it has one, else Last-Modified, else none.
    validatorIsETag_ = IsStrongETag(etag);
    validator_ = validatorIsETag_ ? etag : (HasAsciiControl(lastModified) ? std::string() : lastModified);
    total_ = stream_->GetContentLength();
    return true;
}

bool ResumingStream::WaitBeforeResume() {
    // resumes_ counts from 0, so waits are 500, 1000 and then 2000 ms.
    const DWORD ms = kFirstBackOffMs << resumes_;
    ++resumes_;
    if (!stopEvent_) {
        ::Sleep(ms);  // a back-off also without a way to stop
        return true;
    }
    // False only when the stop event fires during the wait; ReadGuarded then returns 0.
    return ::WaitForSingleObject(stopEvent_, ms) != WAIT_OBJECT_0;
}

size_t ResumingStream::ReadGuarded(void* buffer, size_t length, ReadKind kind) {
    if (!stream_) return 0;
    for (;;) {
        try {
            const size_t n = kind == ReadKind::Blocking ? stream_->Read(buffer, length)
                                                        : stream_->ReadSome(buffer, length);
            // CheckHead runs before have_ grows. After a restart it sets have_ to 0, so the n
            // bytes just read count as the new body's first.
            if (!headChecked_) CheckHead();
            have_ += n;
            return n;
        } catch (const BodyChanged&) {
            // A 416 or a changed body restarts from zero once in all; a second time is fatal.
            // These restarts do not use up resumes_.
            if (restartedOnce_) ThrowProtocolError();
            restartedOnce_ = true;
            Reconnect(true);
        } catch (const CHTTPError& error) {
            // 416: what was asked for is no longer there; the body changed.
            if (error.code() != 416 || have_ == 0 || restartedOnce_) throw;
            LogLine("ERROR: The resumed download's range was refused (416).");
            restartedOnce_ = true;
            Reconnect(true);
        } catch (const TlsError&) {
            // This handler comes before the std::exception one, so TLS failures are never resumed.
            throw;  // a certificate does not get better by asking again
        } catch (const std::exception& error) {
            // The connection was lost: resumed when some of the body has
            // arrived and retries are left.
            const bool stopped = stopEvent_ && ::WaitForSingleObject(stopEvent_, 0) == WAIT_OBJECT_0;
            // Nothing is resumed before the first body byte, after a stop, or once kMaxResumes
            // waits have been spent.
            if (stopped || have_ == 0 || resumes_ >= kMaxResumes) throw;
            LogLine(std::string("Download cut after ") + std::to_string(have_) + " bytes (" + error.what() +
                    "); resuming.");
            if (!WaitBeforeResume()) return 0;
            Reconnect(false);
        }
    }
}

size_t ResumingStream::Read(void* buffer, size_t length) {
    return ReadGuarded(buffer, length, ReadKind::Blocking);
}

size_t ResumingStream::ReadSome(void* buffer, size_t length) {
    return ReadGuarded(buffer, length, ReadKind::Arrived);
}

void ResumingStream::WaitForActivity(DWORD maxMs) {
    if (stream_) {
        stream_->WaitForActivity(maxMs);
    } else if (stopEvent_) {
        ::WaitForSingleObject(stopEvent_, maxMs);
    } else {
        ::Sleep(maxMs);
    }
}

bool ResumingStream::IsComplete() {
    // A stream whose head has not yet been checked never counts as complete.
    return stream_ && headChecked_ && stream_->IsComplete();
}

int64_t ResumingStream::GetContentLength() {
    if (!stream_) return -1;
    if (total_ < 0 && headChecked_) {
        const int64_t part = stream_->GetContentLength();
        // When the whole size is still unknown, it is the offset asked for plus this part's
        // length. Example: asked from 5000 with a 3000-byte part gives 8000.
        if (part >= 0) total_ = static_cast<int64_t>(askedFrom_) + part;
    }
    return total_;
}

bool ResumingStream::TakeRestart() {
    // Read and clear, so a restart is reported once.
    const bool restarted = restartPending_;
    restartPending_ = false;
    return restarted;
}

void ResumingStream::Close() {
    // stream_ itself is kept, so IsComplete and GetContentLength still answer after Close.
    if (stream_) stream_->Close();
}
