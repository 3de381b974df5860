#include "UpdateInstall.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace zephrun {
namespace {

const char* const NewSuffix = ".zephrun-new";
const char* const OldSuffix = ".zephrun-old";

bool isProgram(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    in.read(head, sizeof head);
    const std::streamsize n = in.gcount();
    return (n >= 2 && head[0] == '#' && head[1] == '!') ||
           (n == 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F');
}

// Copies the source to target+NewSuffix with the permissions the installed file should have.
bool stage(const InstallItem& item) {
    std::error_code ec;
    const std::string temporary = item.target + NewSuffix;
    if (!CreateDirectoryChain(ParentDirectory(item.target)))
        return false;
    if (!fs::copy_file(item.source, temporary, fs::copy_options::overwrite_existing, ec))
        return false;
    const fs::file_status existing = fs::symlink_status(item.target, ec);
    if (fs::is_regular_file(existing))
        fs::permissions(temporary, existing.permissions(), ec);
    else if (fs::exists(existing))
        return false; // a folder or a link where the file belongs
    else
        fs::permissions(temporary, isProgram(item.source) ? fs::perms(0755) : fs::perms(0644), ec);
    return !ec;
}

struct Placed {
    std::string target;
    bool hadOld;
};

void restore(const std::vector<Placed>& placed) {
    std::error_code ec;
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        if (it->hadOld)
            fs::rename(it->target + OldSuffix, it->target, ec);
        else
            fs::remove(it->target, ec);
    }
}

void removeTemporaries(const std::vector<InstallItem>& items, const char* suffix) {
    std::error_code ec;
    for (const auto& item : items)
        fs::remove(item.target + suffix, ec);
}

// Renames the staged copy over the target, keeping the old file aside until all are in place.
bool place(const InstallItem& item, std::vector<Placed>& placed) {
    std::error_code ec;
    const bool hadOld = fs::exists(fs::symlink_status(item.target, ec));
    if (hadOld) {
        fs::rename(item.target, item.target + OldSuffix, ec);
        if (ec)
            return false;
    }
    fs::rename(item.target + NewSuffix, item.target, ec);
    if (ec) {
        if (hadOld)
            fs::rename(item.target + OldSuffix, item.target, ec);
        return false;
    }
    placed.push_back({item.target, hadOld});
    return true;
}

} // namespace

InstallResult installFiles(const std::vector<InstallItem>& items) {
    for (const auto& item : items) {
        if (!stage(item)) {
            removeTemporaries(items, NewSuffix);
            return {false, item.target};
        }
    }
    std::vector<Placed> placed;
    for (const auto& item : items) {
        if (!place(item, placed)) {
            restore(placed);
            removeTemporaries(items, NewSuffix);
            return {false, item.target};
        }
    }
    removeTemporaries(items, OldSuffix);
    return {};
}

void DeleteFolder(const std::string& path) {
    if (path.empty())
        return;
    std::error_code ec;
    fs::remove_all(path, ec);
}

bool CreateDirectoryChain(const std::string& path) {
    if (path.empty())
        return true;
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

std::string ParentDirectory(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace zephrun
