// The Win32 calls of the Windows layer (file_windows.cpp, mem_windows.cpp,
// stop_windows.cpp), each reached as win::Name, so that a test can make
// the system answer as Windows may where Wine never does: a console's
// code page, a 128-bit file ID, a volume with no file IDs, a refused
// commit.
//
// In the programs each name is the system's own function (a
// using-declaration: the same call, at no cost).  In the layer's
// test-only twin, built with WINDOWS_CALLS_SEAM (common/CMakeLists.txt),
// each is a pointer that starts at the system's function and that a test
// may point at a fake for a while (tests/windows_answers_test.cpp).  Not
// here: the last error, the locks and the C runtime's descriptors, which
// tell nothing about the system.
#pragma once

#include <windows.h>

namespace win {

#if defined(WINDOWS_CALLS_SEAM)
inline decltype(&::CloseHandle) CloseHandle = &::CloseHandle;
inline decltype(&::CreateFileW) CreateFileW = &::CreateFileW;
inline decltype(&::DuplicateHandle) DuplicateHandle = &::DuplicateHandle;
inline decltype(&::GetACP) GetACP = &::GetACP;
inline decltype(&::GetConsoleCP) GetConsoleCP = &::GetConsoleCP;
inline decltype(&::GetConsoleMode) GetConsoleMode = &::GetConsoleMode;
inline decltype(&::GetFileInformationByHandle) GetFileInformationByHandle =
    &::GetFileInformationByHandle;
inline decltype(&::GetFileInformationByHandleEx) GetFileInformationByHandleEx =
    &::GetFileInformationByHandleEx;
inline decltype(&::GetFileSizeEx) GetFileSizeEx = &::GetFileSizeEx;
inline decltype(&::GetFileType) GetFileType = &::GetFileType;
inline decltype(&::GetFullPathNameW) GetFullPathNameW = &::GetFullPathNameW;
inline decltype(&::GetStdHandle) GetStdHandle = &::GetStdHandle;
inline decltype(&::MultiByteToWideChar) MultiByteToWideChar = &::MultiByteToWideChar;
inline decltype(&::ReadFile) ReadFile = &::ReadFile;
inline decltype(&::SetConsoleCtrlHandler) SetConsoleCtrlHandler = &::SetConsoleCtrlHandler;
inline decltype(&::SetFileInformationByHandle) SetFileInformationByHandle =
    &::SetFileInformationByHandle;
inline decltype(&::TerminateProcess) TerminateProcess = &::TerminateProcess;
inline decltype(&::VirtualAlloc) VirtualAlloc = &::VirtualAlloc;
inline decltype(&::VirtualFree) VirtualFree = &::VirtualFree;
inline decltype(&::WriteFile) WriteFile = &::WriteFile;
#else
using ::CloseHandle;
using ::CreateFileW;
using ::DuplicateHandle;
using ::GetACP;
using ::GetConsoleCP;
using ::GetConsoleMode;
using ::GetFileInformationByHandle;
using ::GetFileInformationByHandleEx;
using ::GetFileSizeEx;
using ::GetFileType;
using ::GetFullPathNameW;
using ::GetStdHandle;
using ::MultiByteToWideChar;
using ::ReadFile;
using ::SetConsoleCtrlHandler;
using ::SetFileInformationByHandle;
using ::TerminateProcess;
using ::VirtualAlloc;
using ::VirtualFree;
using ::WriteFile;
#endif

}  // namespace win
