// A proxy's user name and password in the credential manager while a test
// needs them (a generic credential, as the library looks them up).
#pragma once

#include <windows.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include <string>

namespace nettest {

// A generic credential in the credential manager for the test's life.
class StoredCredential {
public:
    StoredCredential(const std::wstring& target, const std::wstring& user, const std::wstring& password)
        : target_(target) {
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = const_cast<wchar_t*>(target_.c_str());
        credential.UserName = const_cast<wchar_t*>(user.c_str());
        credential.CredentialBlobSize = static_cast<DWORD>(password.size() * sizeof(wchar_t));
        credential.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<wchar_t*>(password.data()));
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        stored_ = ::CredWriteW(&credential, 0) != FALSE;
        EXPECT_TRUE(stored_) << "CredWriteW failed: " << ::GetLastError();
    }
    ~StoredCredential() {
        if (stored_) ::CredDeleteW(target_.c_str(), CRED_TYPE_GENERIC, 0);
    }
    StoredCredential(const StoredCredential&) = delete;
    StoredCredential& operator=(const StoredCredential&) = delete;

private:
    std::wstring target_;
    bool stored_ = false;
};

}  // namespace nettest
