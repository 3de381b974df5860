#include "forum/PopBoxManage.h"

PopBoxManage* PopBoxManage::instance() {
    static PopBoxManage manager;
    return &manager;
}
