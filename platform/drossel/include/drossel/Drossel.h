#pragma once
// The network service library: the chat channel, the two file channels, the requests over
// them, the buddy, group and room tables and the registry of requesting dialogs.
#include "drossel/DrosselTypes.h"
#include "drossel/InfoManage.h"
#include "drossel/MessageManage.h"
#include "drossel/NetFile.h"
#include "drossel/NetNotifyManage.h"
#include "drossel/NetService.h"
#include "drossel/NetServiceG.h"
#include "drossel/protocol/Packets.h"
