// The forum's plug-in and tools centre: lists built from the site data's "plugins" member and
// the files of its folder, archives signed with the publisher's key on request.
#include "forumserver/ForumServer.h"

#include "win32/Paths.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonObject>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace forum {
namespace {

// The fields of a listed entry: the first child element holds these...
const char* const WindowFields[] = {"Url",           "DlgHeight", "DlgWidth", "Scroll",   "Name",     "Order",
                                    "CaptionHeight", "ExeFile",   "HelpFile", "AutoLoad", "IsExtract"};
// ...the second these.
const char* const IdentityFields[] = {"Type", "Ico", "Bg", "TeamId", "DzModulePath", "Id"};

// A member as the client reads it: a number becomes its decimal text (480 gives "480"), a string
// stays as it is, and a missing member gives an empty string, so every field is written even when
// the site data lacks it.
std::string text(const QJsonObject& o, const char* name) {
    const QJsonValue v = o.value(name);
    return v.isDouble() ? std::to_string(v.toInt()) : v.toString().toStdString();
}

// Wraps one escaped child per name inside `element`, in the order of `names`; for the name "Id"
// and an entry without Id the result is "<Identity><Id></Id></Identity>".
std::string fields(const QJsonObject& entry, const char* element, const char* const* names,
                   std::size_t count) {
    std::string xml = "<" + std::string(element) + ">";
    for (std::size_t i = 0; i < count; ++i)
        xml += "<" + std::string(names[i]) + ">" + xmlEscape(text(entry, names[i])) + "</" + names[i] + ">";
    return xml + "</" + element + ">";
}

// Every entry is a Window element followed by an Identity element inside Item; the plug-in groups
// and the tool pages both use this layout.
std::string entryXml(const QJsonObject& entry) {
    return "<Item>" + fields(entry, "Window", WindowFields, std::size(WindowFields)) +
           fields(entry, "Identity", IdentityFields, std::size(IdentityFields)) + "</Item>";
}

ActionReply xmlBody(const std::string& xml) {
    ActionReply reply;
    reply.body = "<?xml version=\"1.0\" encoding=\"GBK\"?>" + xml;
    return reply;
}

// Holds its own copy of the site data's plugins object and the resolved folder; the server is held
// by reference, so it must outlive the shelf and every handler that shares it.
class PluginShelf {
public:
    PluginShelf(const ForumServer& server, QJsonObject plugins, std::optional<std::string> folder)
        : m_server(server), m_plugins(std::move(plugins)), m_folder(std::move(folder)) {}

    ActionReply pluginList() const {
        std::string xml = "<PluginListReply>";
        // A missing or non-array "groups" member yields an empty array, so the reply is then only
        // the bare root element.
        for (const QJsonValue& g : m_plugins.value("groups").toArray()) {
            const QJsonObject group = g.toObject();
            xml += "<Group><Name>" + xmlEscape(text(group, "Name")) + "</Name><Id>" +
                   xmlEscape(text(group, "Id")) + "</Id><Items>";
            for (const QJsonValue& item : group.value("items").toArray())
                xml += entryXml(item.toObject());
            xml += "</Items></Group>";
        }
        return xmlBody(xml + "</PluginListReply>");
    }

    ActionReply toolTeams() const {
        std::string xml = "<ToolsTeamListReply>";
        for (const QJsonValue& t : m_plugins.value("toolTeams").toArray())
            xml += "<Team><TeamId>" + xmlEscape(text(t.toObject(), "TeamId")) + "</TeamId><TeamName>" +
                   xmlEscape(text(t.toObject(), "TeamName")) + "</TeamName></Team>";
        return xmlBody(xml + "</ToolsTeamListReply>");
    }

    // Tools are matched on their TeamId as converted to text, so a numeric TeamId of 5 in the site
    // data matches a plid of "5"; with no match the reply is an empty root element.
    ActionReply toolPage(const std::string& teamId) const {
        std::string xml = "<ToolsListReply>";
        for (const QJsonValue& t : m_plugins.value("tools").toArray())
            if (text(t.toObject(), "TeamId") == teamId)
                xml += entryXml(t.toObject());
        return xmlBody(xml + "</ToolsListReply>");
    }

    // A file under /source/plugin/, or the signature of one.
    void serveFile(const std::string& path, httplib::Response& res) const {
        // Needs at least one character before ".sig": "a.zip.sig" asks for the signature of
        // "a.zip", while a path of exactly ".sig" is looked up as a file of that name.
        const bool signature = path.size() > 4 && path.compare(path.size() - 4, 4, ".sig") == 0;
        const std::string name = signature ? path.substr(0, path.size() - 4) : path;
        // Without a folder in the site data, or when safeJoin gives no path, nothing is opened and
        // the request ends in 404.
        const std::optional<std::string> file = m_folder ? platform::safeJoin(*m_folder, name) : std::nullopt;
        std::ifstream in;
        // Only regular files are opened, so naming a directory also fails the stream check below.
        if (file && std::filesystem::is_regular_file(*file))
            in.open(*file, std::ios::binary);
        if (!in) {
            res.status = 404;
            return;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (!signature) {
            const bool page = name.size() > 4 && (name.compare(name.size() - 4, 4, ".php") == 0 ||
                                                  name.compare(name.size() - 5, 5, ".html") == 0);
            res.set_content(bytes.str(), page ? "text/html; charset=UTF-8" : "application/octet-stream");
            return;
        }
        // The signature is computed over the whole file on every request; an empty result from
        // publisherSign is answered as not found.
        const std::string sig = m_server.publisherSign(bytes.str());
        if (sig.empty())
            res.status = 404;
        else
            res.set_content(sig, "application/octet-stream");
    }

private:
    const ForumServer& m_server;
    QJsonObject m_plugins;
    std::optional<std::string> m_folder;
};

} // namespace

// The folder is resolved against the data file's directory: for a data file "site.json" the parent
// path is empty, so "." is used as the base.
void registerPluginActions(ForumServer& server, const std::string& dataFile) {
    const QJsonObject plugins = server.site().raw.value("plugins").toObject();
    const std::filesystem::path dataDir = std::filesystem::path(dataFile).parent_path();
    std::optional<std::string> folder;
    if (plugins.contains("folder"))
        folder = platform::safeJoin(dataDir.empty() ? "." : dataDir.string(),
                                    plugins.value("folder").toString().toStdString());
    // Shared so that each registered handler keeps the one shelf alive for as long as the handler
    // is installed.
    auto shelf = std::make_shared<PluginShelf>(server, plugins, folder);

    server.addAction("quol", "plugin", "action", "list",
                     [shelf](const ActionRequest&) { return shelf->pluginList(); });
    server.addAction("quol_tools", "quol_tools", "action", "list",
                     [shelf](const ActionRequest&) { return shelf->toolTeams(); });
    // The decoded plid parameter is the team id the tools are filtered by.
    server.addAction("quol_tools", "quol_tools", "action", "page",
                     [shelf](const ActionRequest& r) { return shelf->toolPage(r.decoded("plid")); });
    server.addAction("quol_tools", "quol_tools", "action", "web_ad", [](const ActionRequest&) {
        return htmlPage("ad", "<div style=\"color:#666;font-size:12px\">演示论坛 · 工具中心</div>");
    });
    server.addAction("quol_tools", "quol_tools", "action", "upload", [](const ActionRequest&) {
        return htmlPage("我要上传",
                        "<p>上传工具</p><form><input type=\"file\"><input type=\"submit\"></form>");
    });
    // The capture group takes everything after /source/plugin/, further slashes included, and
    // serveFile receives it unchanged.
    server.http().Get(R"(/source/plugin/(.+))", [shelf](const httplib::Request& req, httplib::Response& res) {
        shelf->serveFile(req.matches[1], res);
    });
}

} // namespace forum
