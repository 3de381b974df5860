#pragma once
// Reads one listed plug-in or tool of the forum's list replies: its first child element holds
// the window and program fields, its second the identity fields.
#include "forum/PluginInfo.h"

class OmbreyEx;
class TiXmlElement;

// False for an element with fewer than two child elements (it is skipped).
bool readPluginInfo(const OmbreyEx& xml, const TiXmlElement* element, PluginInfo& info);

// The address of an icon on the server and the entry folder it is kept in.
QString pluginIconUrl(const QString& base, const PluginInfo& info);
