// dos_path - private to the DOS services: how DOS paths map onto the host.
//
// dos_path.cpp owns the drive table, the resolution of DOS paths into host
// paths, the 8.3 names and aliases of host directory entries, and the
// directory search; dos.cpp builds the file services on it.
#pragma once
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

// A DOS path resolved onto the host.
struct DosResolved {
    std::string host;                // host path of the entry (existing or not)
    std::vector<std::string> shorts; // 8.3 names of the components below the drive root
    int drive = 0;                   // 0 = A:
    bool exists = false;             // the last component exists
    bool is_dir = false;             // ... and is a directory
    bool at_root = false;            // the path names the drive root itself
    struct stat st {};               // host status when it exists
};

// Resolves `path`. With `allow_fallback` a file below a missing resource
// directory is looked for in the resource fallback. Returns 0 (the parent
// directory exists; `exists` says whether the entry does), NOT_FOUND when a
// directory on the way is missing (out->host still holds the mapped path),
// BAD_PATH, NO_DRIVE or NOT_READY.
int dos_resolve(const char *path, bool allow_fallback, DosResolved *out);

// The name to create for a component that does not exist yet: the name as
// given when it is a valid 8.3 name, cut to 8.3 as DOS does when it is longer,
// empty when it holds characters DOS names cannot have.
std::string dos_new_name(const std::string &component);

// DOS attributes of an existing host entry (READONLY from the write
// permission that applies to us, DIRECTORY, HIDDEN for host dot-files).
uint8_t dos_host_attr(const std::string &host_path, const struct stat &st, const std::string &host_name);

// Drive table reset (part of dos_reset).
void dos_path_reset();
