/*
 * Answers the updater's plug-in request with the update folder's address and serves that folder's
 * files, either beside another plugin.php dispatcher or through a /plugin.php handler of its own.
 */
#include "forumserver/UpdateActions.h"

#include <httplib.h>

namespace forum {

bool answerUpdateAction(const httplib::Request& req, httplib::Response& res, const std::string& address) {
    if (req.get_param_value("id") != "quol:get_info" || req.get_param_value("type") != "updateurl")
        return false;
    res.set_content(address + UpdatePath, "text/plain");
    return true;
}

bool registerUpdateFiles(httplib::Server& server, const std::string& updateFolder) {
    // The mount point keeps requests inside the folder (no "..", no absolute paths).
    return server.set_mount_point(UpdatePath, updateFolder);
}

bool registerUpdateActions(httplib::Server& server, const std::string& updateFolder, std::string address) {
    // The address is captured by copy, so the handler outlives the caller's string.
    server.Get("/plugin.php", [address](const httplib::Request& req, httplib::Response& res) {
        if (!answerUpdateAction(req, res, address))
            res.status = 404;
    });
    return registerUpdateFiles(server, updateFolder);
}

} // namespace forum
