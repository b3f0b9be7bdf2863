// For the test programs that stand in for an installer or a mediator: what
// they were started with, written into the folder above their own. Their
// own folder is the update's temporary folder, which the library removes
// once they have ended; the one above is the test's.
#pragma once

#include <windows.h>

#include <string>

#include "frame/win_handle.h"

inline std::wstring OwnFolder() {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path = self;
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

inline void RecordInParent(const wchar_t* fileName, const std::wstring& text) {
    std::wstring folder = OwnFolder();
    folder.pop_back();
    const std::wstring record = folder.substr(0, folder.find_last_of(L'\\') + 1) + fileName;
    unique_hfile file(::CreateFileW(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) return;
    DWORD written = 0;
    ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
}
