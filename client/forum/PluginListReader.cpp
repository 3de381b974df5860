/*
 * Copies the fields of one list element into a PluginInfo and builds an entry's icon address from
 * its identity fields.
 */
#include "forum/PluginListReader.h"

#include "core/OmbreyEx.h"

bool readPluginInfo(const OmbreyEx& xml, const TiXmlElement* element, PluginInfo& info) {
    const TiXmlElement* first = element ? element->FirstChildElement() : nullptr;
    const TiXmlElement* second = first ? first->NextSiblingElement() : nullptr;
    // A null element or one with a single child is refused before info is touched.
    if (!second)
        return false;
    info.Url = xml.getText(first, "Url");
    info.DlgHeight = xml.getInt(first, "DlgHeight");
    info.DlgWidth = xml.getInt(first, "DlgWidth");
    // Flags are true for any non-zero number.
    info.Scroll = xml.getInt(first, "Scroll") != 0;
    info.Name = xml.getText(first, "Name");
    info.Order = xml.getInt(first, "Order");
    info.CaptionHeight = xml.getInt(first, "CaptionHeight");
    info.ExeFile = xml.getText(first, "ExeFile");
    info.HelpFile = xml.getText(first, "HelpFile");
    info.AutoLoad = xml.getInt(first, "AutoLoad") != 0;
    info.IsExtract = xml.getInt(first, "IsExtract") != 0;
    info.Type = xml.getText(second, "Type");
    info.Ico = xml.getText(second, "Ico");
    info.Bg = xml.getText(second, "Bg");
    info.TeamId = xml.getText(second, "TeamId");
    info.DzModulePath = xml.getText(second, "DzModulePath");
    info.Id = xml.getText(second, "Id");
    // Every read entry starts as listed, whatever state info held.
    info.state = ePluginListed;
    return true;
}

QString pluginIconUrl(const QString& base, const PluginInfo& info) {
    // E.g. base B, path normal, team 3, id 7, icon a.png gives B/normal/3/7/a.png.
    return QStringLiteral("%1/%2/%3/%4/%5").arg(base, info.DzModulePath, info.TeamId, info.Id, info.Ico);
}
