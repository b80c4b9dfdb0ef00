// The registry and profile (.ini) files (included by windows.h).
//
// Registry: HKEY_CURRENT_USER and HKEY_CLASSES_ROOT, one tree each, by Win32 rules: key and value
// names match without regard to case and keep the case they were made with; "\" separates keys;
// opening a missing key fails with ERROR_FILE_NOT_FOUND and makes nothing; values keep their type
// and bytes (a REG_SZ is stored exactly as given, with or without its terminator). Each root is
// saved to a file of its own in the per-user data folder after every change, written beside it and
// renamed over it. A file that cannot be read is left as it is, and its root refuses every change
// (ERROR_BADDB) until the file is removed. The data folder's registry.txt of earlier versions is read
// into HKEY_CLASSES_ROOT while that root has no file yet (its first change writes one); it is never
// changed, and one that cannot be read counts as the root's own file would.
//
// Profiles: texts in the ANSI code page; section and key names match without regard to case (a
// double-byte character of code page 936 is compared as it stands); spaces around names and
// values and one pair of enclosing quotes are dropped.
#pragma once

typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef LONG LSTATUS;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu
#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

#define ERROR_MORE_DATA 234u
#define ERROR_NO_MORE_ITEMS 259u
#define ERROR_BADDB 1009u
#define ERROR_BADKEY 1010u
#define ERROR_CANTWRITE 1013u
#define ERROR_KEY_DELETED 1018u

// Handles: the two roots, or a key opened or created below them (closed with RegCloseKey). A
// handle of a key deleted since gives ERROR_KEY_DELETED.
W32_API LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
W32_API LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                                LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
// A null data pointer asks for the size; a short buffer gets ERROR_MORE_DATA and the size needed.
W32_API LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, BYTE* data, LPDWORD size);
W32_API LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
W32_API LSTATUS RegDeleteValueA(HKEY key, LPCSTR name);
// Only a key without subkeys (ERROR_ACCESS_DENIED otherwise).
W32_API LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
W32_API LSTATUS RegCloseKey(HKEY key);
// The index-th subkey's name (in order of the lower-case names); ERROR_NO_MORE_ITEMS past the last.
W32_API LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize);
// The index-th value: its name (nameSize in: the room, out: the length), type and bytes.
W32_API LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                              BYTE* data, LPDWORD dataSize);
#define RegOpenKeyEx RegOpenKeyExA
#define RegCreateKeyEx RegCreateKeyExA
#define RegQueryValueEx RegQueryValueExA
#define RegSetValueEx RegSetValueExA
#define RegDeleteValue RegDeleteValueA
#define RegDeleteKey RegDeleteKeyA
#define RegEnumKey RegEnumKeyA

// This layer's own: the folder of the root files (null or "": the per-user data folder), read
// anew from there; tests give each run a folder of its own. ERROR_SUCCESS also without files.
W32_API LSTATUS W32RegistryOpenFolder(LPCSTR folder);
// Reads every root again from its file.
W32_API LSTATUS W32RegistryReload(void);
// ERROR_SUCCESS, or ERROR_BADDB while the root's file could not be read.
W32_API LSTATUS W32RegistryStatus(HKEY root);
// The root's file path, or its saved form; cut to size - 1 and terminated. The length of the
// whole text (without terminator) is returned.
W32_API DWORD W32RegistryFilePath(HKEY root, LPSTR path, DWORD size);
W32_API DWORD W32RegistryText(HKEY root, LPSTR text, DWORD size);
// Deletes a key with everything below it; ERROR_SUCCESS also when it is missing.
W32_API LSTATUS W32RegDeleteTree(HKEY key, LPCSTR subKey);

// ---- Profiles ------------------------------------------------------------------------------
// The value, else the default (null: ""); at most size - 1 characters and the terminator; the
// number of characters copied. A null section lists the sections, a null key the section's keys
// (each terminated, the list by one more terminator).
W32_API DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, DWORD size,
                                       LPCSTR fileName);
// The value's leading decimal number (0 when it has none), else the default.
W32_API UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);
// Makes the file and section as needed; a null value removes the key, a null key the section;
// every other line stays as it was.
W32_API BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
#define GetPrivateProfileString GetPrivateProfileStringA
#define GetPrivateProfileInt GetPrivateProfileIntA
#define WritePrivateProfileString WritePrivateProfileStringA
