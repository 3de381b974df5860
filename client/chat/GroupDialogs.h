#pragma once
// The group dialogs that the controller opens for the main panel's group and room menus:
// search, creation (groups and rooms) and information.
#include "chat/GroupEditDailog.h"
#include "chat/GroupFindDialog.h"
#include "chat/GroupManageDailog.h"
