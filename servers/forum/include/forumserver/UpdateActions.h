#pragma once
// The forum's side of the updater: the plug-in action that names the update folder, and the
// folder itself with the file list (update_files.php), its detached signature
// (update_files.php.sig) and the listed files, all prepared by the publisher.
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace forum {

// Where the update folder is served on this server.
inline constexpr const char* UpdatePath = "/update";

// Answers plugin.php?id=quol:get_info&type=updateurl with the address of the update folder
// (plain text, no trailing slash) under the server's public `address` ("http://host:port"),
// never under the Host the request names. False, with `res` untouched, for any other
// request, so that a plugin.php dispatcher can try it first.
bool answerUpdateAction(const httplib::Request& req, httplib::Response& res, const std::string& address);

// Serves the files of `updateFolder` under UpdatePath. False when the folder does not exist.
bool registerUpdateFiles(httplib::Server& server, const std::string& updateFolder);

// Both of the above, with a /plugin.php handler of its own that answers only the update
// action (404 otherwise): for a server that has no other plugin.php handler.
bool registerUpdateActions(httplib::Server& server, const std::string& updateFolder, std::string address);

} // namespace forum
