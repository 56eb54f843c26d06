// dos_path - private to the DOS services: how DOS paths map onto the host.
//
// dos_path.cpp owns the drive table, the resolution of DOS paths into host
// paths, the 8.3 names and aliases of host directory entries, the directory
// search and the confinement of every host access beneath the directory a
// drive is mounted on; dos.cpp builds the file services on it, dos_replace.cpp
// the whole-file replacement.
#pragma once
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

// A DOS path resolved onto the host.
struct DosResolved {
    std::string base;                // host directory the path is confined to (drive root or resource fallback)
    std::string host;                // host path of the entry (existing or not), `base` or below it
    std::vector<std::string> shorts; // 8.3 names of the components below the drive root
    int drive = 0;                   // 0 = A:
    bool exists = false;             // the last component exists
    bool is_dir = false;             // ... and is a directory
    bool at_root = false;            // the path names the drive root itself
    struct stat st {};               // host status when it exists (of a link's target)
};

// Resolves `path`. With `allow_fallback` a file below a missing resource
// directory is looked for in the resource fallback. Returns 0 (the parent
// directory exists; `exists` says whether the entry does), NOT_FOUND when a
// directory on the way is missing (out->host still holds the mapped path),
// BAD_PATH, NO_DRIVE or NOT_READY. Entries that are symbolic links leading
// out of `base` (or nowhere) are not there as far as DOS is concerned.
int dos_resolve(const char *path, bool allow_fallback, DosResolved *out);

// The name to create for a component that does not exist yet: the name as
// given when it is a valid 8.3 name, cut to 8.3 as DOS does when it is longer,
// empty when it holds characters DOS names cannot have.
std::string dos_new_name(const std::string &component);

// DOS attributes of an existing host entry (READONLY from the write
// permission that applies to us, DIRECTORY, HIDDEN for host dot-files).
uint8_t dos_host_attr(const std::string &host_path, const struct stat &st, const std::string &host_name);

// Opens `host`, which lies at or below `base`, with open(2) `flags` such that
// no step of the way (symbolic links included) leaves `base`: through
// openat2 with RESOLVE_BENEATH where the kernel has it, else by checking the
// fully resolved path. Returns the descriptor, or -errno (EXDEV for a path
// that would leave `base`).
int dos_beneath_open(const std::string &base, const std::string &host, int flags, mode_t mode);
// The resolved host path of `host` with every link followed; a missing last
// component is kept as given. 0, -ENOENT (its directory is missing) or
// -EXDEV (it would leave `base`, or ends in a link that leads nowhere).
int dos_beneath_real(const std::string &base, const std::string &host, std::string *real);

// Temporaries of files being replaced (dos_replace.cpp). Their host names
// carry the host and process that made them, so no two processes, here or
// on another machine sharing the directory, can take the same one; they
// never appear in a DOS directory.
bool dos_is_temp_name(const std::string &host_name);
// Creates a new temporary in the directory `dir` (a descriptor) exclusively,
// after removing the stale ones there; the read-write descriptor (its name
// in *name), or -errno.
int dos_temp_create(int dir, std::string *name);
// The temporary is gone (put in place or removed): no longer ours.
void dos_temp_forget(const std::string &name);

// Drive table reset (part of dos_reset); forgets the aliases of the run.
void dos_path_reset();
