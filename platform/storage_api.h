// Storage operations of the platform: storage cards, folders, files, volumes, device
// requests, the last error and heap blocks.
//
// Names and paths are the platform's: "\Name" is the folder of the storage card Name,
// "\Name\Vol:" its volume, "\Name\sub\file" a file on it; a listing takes a pattern
// "folder\*.*". Handles of listings, files and volumes are INVALID_HANDLE_VALUE (-1)
// when a call fails; GetLastError then tells why.
//
// Threads: the handle table takes a lock while a call adds, finds or removes a handle,
// the table of cards while it asks the card source for the cards mounted now, and the
// heap's table of blocks while a block comes or goes; so handles may be opened and
// closed on any thread. A handle's listing or file, and the card source's answers about
// one card, are used without a lock: a handle belongs to one thread at a time, and the
// program and memvista-report ask the source from one thread. The last error is the
// calling thread's own.
#pragma once

#include "platform/base/heap_blocks.h"
#include "platform/base/last_error.h"
#include "platform/base/win_types.h"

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
