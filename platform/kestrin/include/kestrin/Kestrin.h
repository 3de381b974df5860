#pragma once
// The unzip library: unpacks a ZIP archive into a folder.

class Kestrin {
public:
    Kestrin();
    ~Kestrin();
    Kestrin(const Kestrin&) = delete;
    Kestrin& operator=(const Kestrin&) = delete;

    // Unpacks every entry of the archive at `zipPath` under `destDir`, both 8-bit paths in the
    // system code page. True when every file now lies in destDir under its name in the archive.
    // An archive with a name that would leave destDir, a link, too many entries or too many
    // bytes is refused as a whole before anything is written; a damaged entry stops the
    // unpacking with false.
    bool unzip(const char* zipPath, const char* destDir);
};
