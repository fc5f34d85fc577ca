// Folders a program writes into, made safe against other users: a folder someone else
// owns or may write could hold links they planted, and following one would let them
// choose which file a root-run program overwrites or which folder it changes.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace orvena {

// Makes the folder when missing, then checks it is a real folder (not a symbolic
// link), owned by this process's user and writable by no one else, and gives it the
// mode. "" on success, else what is wrong and what to do (for a message to the user).
std::string make_own_folder(const std::string& path, mode_t mode);
// The same checks on an existing folder, its rights left as they are.
std::string check_own_folder(const std::string& path);

// Opens a file of such a folder for writing as a stdio stream, creating it (mode
// 0644), never through a symbolic link: append adds to it, otherwise it is emptied.
// Null with errno set on failure.
std::FILE* open_own_file(const std::string& path, bool append);

}  // namespace orvena
