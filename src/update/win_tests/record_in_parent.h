// For the test programs that stand in for an installer or a mediator: what
// they were started with, written into a file beside their own program.
#pragma once

#include <windows.h>

#include <string>

#include "frame/win_handle.h"

inline void RecordBesideSelf(const wchar_t* fileName, const std::wstring& text) {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring record = self;
    record = record.substr(0, record.find_last_of(L'\\') + 1) + fileName;
    unique_hfile file(::CreateFileW(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) return;
    DWORD written = 0;
    ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
}
