#include "testing/ZipWriter.h"

#include <minizip/zip.h>

namespace testing_support {

bool writeZip(const std::string& path, const std::vector<ZipItem>& items) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const ZipItem& item : items) {
        zip_fileinfo info{};
        info.external_fa = item.unixMode << 16;
        const unsigned long versionMadeBy = item.unixMode ? (3u << 8) | 20 : 20;
        const unsigned long flags = item.utf8Name ? (1u << 11) : 0;
        ok = ok &&
             zipOpenNewFileInZip4_64(zip, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                     Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                     Z_DEFAULT_STRATEGY, nullptr, 0, versionMadeBy, flags, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, item.body.data(), static_cast<unsigned>(item.body.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

} // namespace testing_support
