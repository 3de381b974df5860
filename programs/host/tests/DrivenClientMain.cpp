// SV_Client with the test hook: the same start and loop, plus commands on standard input.
#include "ClientHook.h"

#include "app/Corvane.h"
#include "win32/Process.h"

#include <QApplication>

int main() {
    platform::leaveOpenGlUnloaded();
    createHostApplication(nullptr);
    auto* client = new Corvane;
    client->craete();
    ClientHook hook(client);
    const int code = QApplication::exec();
    delete client;
    return code;
}
