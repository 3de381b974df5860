#pragma once
// The unzip library: unpacks a ZIP archive into a folder.
#include <string>
#include <vector>

class Kestrin {
public:
    Kestrin();
    ~Kestrin();
    Kestrin(const Kestrin&) = delete;
    Kestrin& operator=(const Kestrin&) = delete;

    // Unpacks every entry of the archive at `zipPath` under `destDir`, both 8-bit paths in the
    // system code page. True when every file now lies in destDir under its name in the archive.
    // An archive with a name that would leave destDir, a link, too many entries or bytes, or
    // an entry that inflates like a zip bomb is refused as a whole before anything is written;
    // a damaged entry stops the unpacking with false and removes what it had written. Nothing is
    // written through a link already under destDir (such a name is refused).
    bool unzip(const char* zipPath, const char* destDir);
    // The same; on true `files` holds the name of every file written, relative to destDir,
    // UTF-8 and '/'-separated, in the archive's order (folders are not named).
    bool unzip(const char* zipPath, const char* destDir, std::vector<std::string>& files);
};
