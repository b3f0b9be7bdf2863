// The installer download on its own, against the scripted loopback server:
// the verdict is over the locked file, the lock keeps writers out until it
// is released, and the size limit holds for announced and endless bodies.
#include "update/installer_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "frame/win_handle.h"
#include "news/win_tests/news_fixture.h"
#include "update/win_tests/signing_fixture.h"

namespace {

using newstest::Server;
using nettest::HttpResponse;
using nettest::OkChunked;
using nettest::OkWithLength;
using nettest::Script;
using testing_support::TempDir;
using testing_support::WriteWholeFile;

TestSigningKey& Key() {
    static TestSigningKey* key = new TestSigningKey();
    return *key;
}

std::string Installer(size_t size) {
    const std::vector<uint8_t> bytes = SampleInstaller(size);
    return std::string(bytes.begin(), bytes.end());
}

struct Download {
    TempDir folder;
    InstallerDownloadRequest request;

    Download(const std::string& route, const std::string& signedBytes) {
        request.url = Server().Url(route);
        request.path = folder.File(L"vel_update.exe");
        request.publicKeys = {Key().PublicKeyText()};
        request.signatures.sha1 = Key().Sign(std::vector<uint8_t>(signedBytes.begin(), signedBytes.end()));
        request.chunk = 4096;
    }
    int64_t FileSize() const {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!::GetFileAttributesExW(request.path.c_str(), GetFileExInfoStandard, &data)) return -1;
        return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    // The error of an attempt to open the file as another writer would.
    DWORD OpenForWriting() const {
        unique_hfile file(::CreateFileW(request.path.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
        return file ? ERROR_SUCCESS : ::GetLastError();
    }
};

TEST(InstallerDownload, VerdictIsOverTheLockedFile) {
    const std::string installer = Installer(50000);
    Server().Route("/locked.exe", Script().Send(OkWithLength(installer)));
    struct Case {
        const char* name;
        std::string rewriteWith;  // empty: left as received
        DownloadResult expected;
    };
    std::string flipped = installer;
    flipped[1000] ^= 1;
    const Case cases[] = {
        {"as received", "", DownloadResult::kVerified},
        {"rewritten, one bit flipped", flipped, DownloadResult::kSignatureInvalid},
        {"rewritten, another program", "MZ another program", DownloadResult::kSignatureInvalid},
    };
    for (const Case& c : cases) {
        Download d("/locked.exe", installer);
        // The seam between the last write and the lock: where another
        // process of the user could swap the bytes.
        if (!c.rewriteWith.empty())
            d.request.afterWritten = [&](const std::wstring& path) { ASSERT_TRUE(WriteWholeFile(path, c.rewriteWith)); };
        InstallerDownload result = DownloadInstaller(d.request);
        EXPECT_EQ(result.result, c.expected) << c.name;
        EXPECT_EQ(static_cast<bool>(result.lock), c.expected == DownloadResult::kVerified) << c.name;
    }
}

// Between the check and the start, nobody can open the installer for
// writing, renaming or deleting; once the lock goes, they can again.
TEST(InstallerDownload, LockKeepsWritersOutUntilReleased) {
    const std::string installer = Installer(30000);
    Server().Route("/held.exe", Script().Send(OkWithLength(installer)));
    Download d("/held.exe", installer);
    InstallerDownload result = DownloadInstaller(d.request);
    ASSERT_EQ(result.result, DownloadResult::kVerified);
    EXPECT_EQ(d.OpenForWriting(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(::DeleteFileW(d.request.path.c_str()));
    EXPECT_FALSE(::MoveFileW(d.request.path.c_str(), d.folder.File(L"moved.exe").c_str()));
    // Readers are welcome (the process start is one).
    unique_hfile reader(::CreateFileW(d.request.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      0, nullptr));
    EXPECT_TRUE(static_cast<bool>(reader));
    reader.reset();
    result.lock.reset();
    EXPECT_EQ(d.OpenForWriting(), static_cast<DWORD>(ERROR_SUCCESS));
}

// A file that exists already is never written through: the folder is
// fresh, so it was planted.
TEST(InstallerDownload, ExistingFileIsNotOverwritten) {
    const std::string installer = Installer(1000);
    Server().Route("/planted.exe", Script().Send(OkWithLength(installer)));
    Download d("/planted.exe", installer);
    ASSERT_TRUE(WriteWholeFile(d.request.path, "planted"));
    EXPECT_EQ(DownloadInstaller(d.request).result, DownloadResult::kNoFile);
    std::string kept;
    ASSERT_TRUE(testing_support::ReadWholeFile(d.request.path, kept));
    EXPECT_EQ(kept, "planted");
}

TEST(InstallerDownload, SizeLimit) {
    constexpr uint64_t kLimit = 64 * 1024;
    const std::string atLimit = Installer(kLimit);
    const std::string larger = Installer(kLimit + 1);
    // Chunked without its last chunk, then silent: a body without end.
    std::string endless = OkChunked(Installer(4 * kLimit), 8192);
    endless.resize(endless.size() - 5);  // "0\r\n\r\n"
    struct Case {
        const char* name;
        Script script;
        uint64_t limit;
        DownloadResult expected;
        int64_t fileSize;
    };
    const Case cases[] = {
        {"exactly the limit", Script().Send(OkWithLength(atLimit)), kLimit, DownloadResult::kVerified,
         static_cast<int64_t>(kLimit)},
        // Refused before any byte is written.
        {"announced one byte more", Script().Send(OkWithLength(larger)), kLimit, DownloadResult::kTooLarge, 0},
        {"announced 5 GB under the default limit",
         Script().Send(HttpResponse("HTTP/1.1 200 OK", "Content-Length: 5000000000\r\n", "")).Send(atLimit).Stall(),
         kMaxInstallerBytes, DownloadResult::kTooLarge, 0},
        // Cut at the limit.
        {"chunked body without end", Script().Send(endless).Stall(), kLimit, DownloadResult::kTooLarge,
         static_cast<int64_t>(kLimit)},
    };
    for (const Case& c : cases) {
        Server().Route("/sized.exe", c.script);
        Download d("/sized.exe", atLimit);
        d.request.sizeLimit = c.limit;
        InstallerDownload result = DownloadInstaller(d.request);
        EXPECT_EQ(result.result, c.expected) << c.name;
        EXPECT_EQ(d.FileSize(), c.fileSize) << c.name;
    }
}

// A body cut off and then resumed, started again or cut again: the file is
// one body, progress runs on through the resume, and the limit holds for
// the body that starts again.
TEST(InstallerDownload, CutBodyIsResumedWithinItsLimits) {
    const std::string installer = Installer(200000);
    const size_t cut = 120000;
    const std::string longer = Installer(250000);
    struct Case {
        const char* name;
        std::function<Script(const std::string& head)> resumed;  // each request after the first
        DownloadResult expected;
        int64_t fileSize;
        size_t requests;
    };
    const Case cases[] = {
        {"resumed with the rest",
         [&](const std::string& head) {
             return Script().Send(nettest::Partial(installer, std::strtoul(nettest::RangeOf(head).c_str() + 6, nullptr, 10), "\"v1\""));
         },
         DownloadResult::kVerified, static_cast<int64_t>(installer.size()), 2},
        // Another, larger body instead: refused before a byte of it is kept.
        {"started again with more than the size signed",
         [&](const std::string&) { return Script().Send(nettest::Head200(longer, "\"v2\"") + longer); },
         DownloadResult::kTooLarge, 0, 2},
        {"cut again after each resume",
         [&](const std::string& head) {
             const size_t from = std::strtoul(nettest::RangeOf(head).c_str() + 6, nullptr, 10);
             return Script().Send(nettest::PartialHead(installer, from, "\"v1\"") + installer.substr(from, 1000)).Close();
         },
         DownloadResult::kTransferFailed, static_cast<int64_t>(cut + 3000), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server().RouteAnswer("/resumed.exe", [&](const std::string& head, int number) {
            if (number == 0) return Script().Send(nettest::Head200(installer, "\"v1\"") + installer.substr(0, cut)).Close();
            return c.resumed(head);
        });
        const size_t before = Server().Requests().size();
        Download d("/resumed.exe", installer);
        d.request.hasExpectedSize = true;
        d.request.expectedSize = d.request.sizeLimit = installer.size();
        std::vector<int> progress;
        d.request.onProgress = [&](int position) { progress.push_back(position); };
        const ULONGLONG began = ::GetTickCount64();
        InstallerDownload result = DownloadInstaller(d.request);
        const ULONGLONG took = ::GetTickCount64() - began;
        EXPECT_EQ(result.result, c.expected);
        EXPECT_EQ(d.FileSize(), c.fileSize);
        // A resume waits a little first (0.5, 1, 2 s), also without a stop event.
        if (c.requests == 4) EXPECT_GE(took, 3000u);
        EXPECT_EQ(Server().Requests().size() - before, c.requests);
        if (c.expected == DownloadResult::kVerified) {
            EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
            EXPECT_EQ(progress.back(), kDownloadProgressRange);
        }
    }
}

TEST(InstallerDownload, StopEndsTheTransfer) {
    Server().Route("/stalled.exe", Script().Send(HttpResponse("HTTP/1.1 200 OK", "Content-Length: 100000\r\n", "")).Send(Installer(1000)).Stall());
    Download d("/stalled.exe", "");
    unique_event stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    d.request.stopEvent = stop.get();
    d.request.onProgress = [&](int) { ::SetEvent(stop.get()); };
    EXPECT_EQ(DownloadInstaller(d.request).result, DownloadResult::kStopped);
}

}  // namespace
