#include "forumserver/UpdateActions.h"

#include <httplib.h>

namespace forum {

bool answerUpdateAction(const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("id") != "quol:get_info" || req.get_param_value("type") != "updateurl")
        return false;
    const std::string host = req.get_header_value("Host");
    if (host.empty()) {
        res.status = 400;
        return true;
    }
    res.set_content("http://" + host + UpdatePath, "text/plain");
    return true;
}

bool registerUpdateFiles(httplib::Server& server, const std::string& updateFolder) {
    // The mount point keeps requests inside the folder (no "..", no absolute paths).
    return server.set_mount_point(UpdatePath, updateFolder);
}

bool registerUpdateActions(httplib::Server& server, const std::string& updateFolder) {
    server.Get("/plugin.php", [](const httplib::Request& req, httplib::Response& res) {
        if (!answerUpdateAction(req, res))
            res.status = 404;
    });
    return registerUpdateFiles(server, updateFolder);
}

} // namespace forum
