#pragma once
// Replacing a whole file so that readers, a full disk or a crash leave either the old file or
// the new one, never a part: the bytes go to a new file in the same folder, and only when every
// write, the flush to disk and the close succeeded does a rename put it in place.
#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace platform {

// Writes `bytes` as the file at `path`. A file already there keeps its mode, and one that may
// not be written (read-only to this user, or immutable) is refused; a new file gets 0666 less
// the umask. False, with the old file untouched and no temporary file left, when any step
// fails; errno then tells why.
bool replaceFile(const std::string& path, std::string_view bytes);
bool replaceFile(const std::string& path, std::string_view bytes, mode_t mode);

// Makes the file at `path` whole or not at all, for a writer that writes a file by its name (a
// database): `write` writes it under a new name beside `path` (an empty file there already), and
// only when it succeeded, and the flush to disk and the rename did, is it in place (over a file
// there before, as replaceFile puts one). False, with
// no temporary file left, when any step fails; errno then tells why, unless `write` failed.
bool makeFile(const std::string& path, const std::function<bool(const std::string& temporary)>& write);

// Removes the new files that replacements of `path` (or makeFile) left beside it when their
// process was killed before the rename. Only for the one writer of `path` (a server holding its folder's
// lock): another writer's replacement in progress would go too. The number removed.
int removeUnfinishedReplacements(const std::string& path);

} // namespace platform
