#pragma once
// The network service library: the chat channel, the two file channels, the requests over
// them, the buddy, group and room tables and the registry of requesting dialogs.
#include "DrosselTypes.h"
#include "InfoManage.h"
#include "MessageManage.h"
#include "NetFile.h"
#include "NetNotifyManage.h"
#include "NetService.h"
#include "NetServiceG.h"
#include "protocol/Packets.h"
