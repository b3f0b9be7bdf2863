// The update's temporary folder: made under a bounded number of names with
// private access rights, and removed without ever following a link.
#include "update/temp_folder.h"

#include <aclapi.h>
#include <sddl.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/win_handle.h"
#include "frame/win_tests/test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::TempDir;
using testing_support::WriteWholeFile;

// Points TMP and TEMP at a folder for the life of the object.
class TempVariables {
public:
    explicit TempVariables(const std::wstring& folder) : tmp_(Get(L"TMP")), temp_(Get(L"TEMP")) {
        ::SetEnvironmentVariableW(L"TMP", folder.c_str());
        ::SetEnvironmentVariableW(L"TEMP", folder.c_str());
    }
    ~TempVariables() {
        ::SetEnvironmentVariableW(L"TMP", tmp_.c_str());
        ::SetEnvironmentVariableW(L"TEMP", temp_.c_str());
    }

private:
    static std::wstring Get(const wchar_t* name) {
        wchar_t value[MAX_PATH] = {};
        ::GetEnvironmentVariableW(name, value, MAX_PATH);
        return value;
    }
    std::wstring tmp_, temp_;
};

std::wstring DaclText(PSECURITY_DESCRIPTOR descriptor) {
    wchar_t* text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                &text, nullptr))
        return std::wstring();
    unique_hlocal owner(text);
    return text;
}

std::wstring CurrentUserSidText() {
    unique_handle token;
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()));
    uint8_t buffer[512];
    DWORD size = 0;
    EXPECT_TRUE(::GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size));
    wchar_t* text = nullptr;
    EXPECT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
    unique_hlocal owner(text);
    return text ? text : L"";
}

// The folder is made with access for the user, SYSTEM and the
// Administrators only, protected from what the folder above would pass on.
// (Wine keeps no access rights of its own on files, so they are checked as
// they are handed to the system.)
TEST(UpdateTempFolder, MadeUnderTheNextFreeNameWithPrivateAccess) {
    TempDir root;
    TempVariables variables(root.path());
    ASSERT_TRUE(::CreateDirectoryW(root.File(L"vinet0").c_str(), nullptr));
    std::wstring dacl;
    BOOL inherit = TRUE;
    std::string reason;
    const std::wstring folder =
        CreateUpdateTempFolder(nullptr, reason, [&](const std::wstring& path, SECURITY_ATTRIBUTES* security) {
            dacl = DaclText(security->lpSecurityDescriptor);
            inherit = security->bInheritHandle;
            return ::CreateDirectoryW(path.c_str(), security) ? ERROR_SUCCESS : ::GetLastError();
        });
    EXPECT_EQ(folder, root.File(L"vinet1") + L"\\") << reason;
    EXPECT_EQ(dacl, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + CurrentUserSidText() + L")");
    EXPECT_FALSE(inherit);
    EXPECT_TRUE(DeleteFolderTree(folder));
    EXPECT_FALSE(FileExists(root.File(L"vinet1")));
}

// A temporary folder that refuses every new folder (access denied, as for
// a name being deleted): a bounded number of names, then a clear failure; a
// stop request ends the search at once.
TEST(UpdateTempFolder, RefusingFolderEndsAfterTheBoundAndStopEndsAtOnce) {
    unique_event stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    struct Case {
        const char* name;
        bool stopped;
        DWORD refusal;
        unsigned expectedAttempts;
    };
    const Case cases[] = {
        {"access denied for every name", false, ERROR_ACCESS_DENIED, kMaxTempFolderNames},
        {"every name taken", false, ERROR_ALREADY_EXISTS, kMaxTempFolderNames},
        {"path missing: no other name helps", false, ERROR_PATH_NOT_FOUND, 1},
        {"stop requested", true, ERROR_ACCESS_DENIED, 0},
    };
    for (const Case& c : cases) {
        if (c.stopped)
            ::SetEvent(stop.get());
        else
            ::ResetEvent(stop.get());
        unsigned attempts = 0;
        std::string reason;
        const std::wstring folder = CreateUpdateTempFolder(stop.get(), reason,
                                                           [&](const std::wstring&, SECURITY_ATTRIBUTES*) {
                                                               ++attempts;
                                                               return c.refusal;
                                                           });
        EXPECT_TRUE(folder.empty()) << c.name;
        EXPECT_EQ(attempts, c.expectedAttempts) << c.name;
        EXPECT_FALSE(reason.empty()) << c.name;
        if (c.stopped) {
            EXPECT_EQ(reason, "stop requested");
        }
    }
}

// A stand-in file system: entries by full path. Records every folder the
// walk lists and every removal, so a walk into a link shows.
class StandInTree : public FolderTreeAccess {
public:
    void Add(const std::wstring& path, DWORD attributes) { entries_[path] = attributes; }
    std::vector<FolderEntry> List(const std::wstring& folder) override {
        listed.push_back(folder);
        std::vector<FolderEntry> found;
        for (const auto& entry : entries_) {
            const std::wstring& path = entry.first;
            if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                path.find(L'\\', folder.size()) == std::wstring::npos)
                found.push_back({path.substr(folder.size()), entry.second});
        }
        return found;
    }
    DWORD Attributes(const std::wstring& path) override {
        auto found = entries_.find(path);
        return found == entries_.end() ? INVALID_FILE_ATTRIBUTES : found->second;
    }
    bool RemoveFile(const std::wstring& path) override {
        removedFiles.insert(path);
        return entries_.erase(path) == 1;
    }
    bool RemoveFolder(const std::wstring& path) override {
        removedFolders.insert(path);
        return entries_.erase(path) == 1;
    }
    std::vector<std::wstring> listed;
    std::set<std::wstring> removedFiles, removedFolders;

private:
    std::map<std::wstring, DWORD> entries_;
};

constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
constexpr DWORD kFolderLink = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
constexpr DWORD kFileLink = FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_REPARSE_POINT;

TEST(UpdateTempFolder, RemovalDeletesLinksThemselvesAndNeverEntersThem) {
    StandInTree tree;
    tree.Add(L"T\\vinet0", kFolder);
    tree.Add(L"T\\vinet0\\vel_update.exe", FILE_ATTRIBUTE_NORMAL);
    tree.Add(L"T\\vinet0\\sub", kFolder);
    tree.Add(L"T\\vinet0\\sub\\a.txt", FILE_ATTRIBUTE_NORMAL);
    tree.Add(L"T\\vinet0\\junction", kFolderLink);
    tree.Add(L"T\\vinet0\\filelink", kFileLink);
    EXPECT_TRUE(DeleteFolderTree(L"T\\vinet0\\", tree));
    EXPECT_EQ(tree.listed, (std::vector<std::wstring>{L"T\\vinet0\\", L"T\\vinet0\\sub\\"}));
    EXPECT_EQ(tree.removedFolders,
              (std::set<std::wstring>{L"T\\vinet0", L"T\\vinet0\\sub", L"T\\vinet0\\junction"}));
    EXPECT_EQ(tree.removedFiles, (std::set<std::wstring>{L"T\\vinet0\\vel_update.exe", L"T\\vinet0\\sub\\a.txt",
                                                         L"T\\vinet0\\filelink"}));

    // The folder itself replaced by a link: only the link goes.
    StandInTree replaced;
    replaced.Add(L"T\\vinet1", kFolderLink);
    EXPECT_TRUE(DeleteFolderTree(L"T\\vinet1\\", replaced));
    EXPECT_TRUE(replaced.listed.empty());
    EXPECT_EQ(replaced.removedFolders, (std::set<std::wstring>{L"T\\vinet1"}));
}

// The same on the real file system, where links can be made (Wine cannot
// make every kind; the stand-in above covers the walk either way).
TEST(UpdateTempFolder, RealLinkToAFolderSurvivesTheRemoval) {
    TempDir root;
    const std::wstring victim = root.File(L"victim");
    ASSERT_TRUE(::CreateDirectoryW(victim.c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(victim + L"\\keep.txt", "the user's"));
    const std::wstring folder = root.File(L"vinet0");
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring link = folder + L"\\link";
    ::CreateSymbolicLinkW(link.c_str(), victim.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "no folder link can be made here";
    EXPECT_TRUE(DeleteFolderTree(folder + L"\\"));
    EXPECT_FALSE(FileExists(folder));
    EXPECT_TRUE(FileExists(victim + L"\\keep.txt"));
}

}  // namespace
