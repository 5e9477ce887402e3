// Storage operations of the platform: storage cards, folders, files, volumes, device
// requests, the last error and heap blocks.
//
// Names and paths are the platform's: "\Name" is the folder of the storage card Name,
// "\Name\Vol:" its volume, "\Name\sub\file" a file on it; a listing takes a pattern
// "folder\*.*". Handles of listings, files and volumes are INVALID_HANDLE_VALUE (-1)
// when a call fails; GetLastError then tells why.
#pragma once

#include "platform/win_types.h"

// Storage-card enumeration. The first call fills data with the first card and returns a
// handle for FindNextFlashCard, or INVALID_HANDLE_VALUE when there is no card. Ended
// with FindClose.
HANDLE FindFirstFlashCard(WIN32_FIND_DATAW *data);
BOOL FindNextFlashCard(HANDLE enumeration, WIN32_FIND_DATAW *data);

// Folder listing. The entries "." and ".." are never reported.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW *data);
BOOL FindNextFileW(HANDLE listing, WIN32_FIND_DATAW *data);
BOOL FindClose(HANDLE listing);

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, void *security, DWORD creation, DWORD flags,
                   HANDLE templateFile);
BOOL CloseHandle(HANDLE handle);
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION *information);
BOOL GetDiskFreeSpaceExW(LPCWSTR path, ULARGE_INTEGER *availableToCaller, ULARGE_INTEGER *total,
                         ULARGE_INTEGER *totalFree);
BOOL DeviceIoControl(HANDLE device, DWORD code, void *in, DWORD inSize, void *out, DWORD outSize, DWORD *returned,
                     void *overlapped);

DWORD GetLastError();
void SetLastError(DWORD error);

// Heap blocks.
constexpr UINT LMEM_FIXED = 0x0;
constexpr UINT LMEM_ZEROINIT = 0x40;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
HLOCAL LocalAlloc(UINT flags, std::size_t bytes);
HLOCAL LocalFree(HLOCAL block);  // null when the block was released
