// The client's executable: the library makes the application and the client; this runs the
// loop until the client ends it and passes its exit code on.
#include "app/Corvane.h"
#include "win32/Process.h"

#include <QApplication>

int main() {
    platform::leaveOpenGlUnloaded();
    createHostApplication(nullptr);
    auto* client = new Corvane;
    client->craete();
    const int code = QApplication::exec();
    delete client;
    return code;
}
