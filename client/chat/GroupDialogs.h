#pragma once
// The group dialogs the main panel's group and room menus open: search, creation (groups and
// rooms) and information.
#include "chat/GroupEditDailog.h"
#include "chat/GroupFindDialog.h"
#include "chat/GroupManageDailog.h"
