#pragma once
// The local database for the main panel's window tests.
#include "core/LocalDataStore.h"
#include "testing/TestSupport.h"

#include <QString>

namespace panel_test {

// The local database on a file of this test program's own: an earlier test may have left the
// store on a file that is gone.
inline void reopenStore() {
    static testing_support::TempDir dir;
    LocalDataStore::instance()->close();
    LocalDataStore::instance()->open(QString::fromStdString(dir.file("panel-data.ocx")));
}

} // namespace panel_test
