/*
 * Keeps at most one Talvik mini-page process per client. It remembers the process id in a static
 * and checks that this is still its own child before starting another; end() stops it and forgets
 * the id.
 */
#include "panel/MiniPage.h"

#include "vantor/WindowPlacement.h"
#include "win32/Paths.h"
#include "win32/Process.h"

#include <string>

int MiniPage::s_pid = 0;

QString MiniPage::programName() {
    return QString::fromStdString(platform::executableName("Talvik"));
}

bool MiniPage::isRunning() {
    return platform::isOwnChild(s_pid, programName().toStdString());
}

void MiniPage::show(const QString& url) {
    if (isRunning())
        return;
    // The client's slot on the display gives its mini page a corner place of its own.
    const int pid = platform::startProgramWithInput("./" + programName().toStdString(),
                                                    {"mini", std::to_string(WindowPlacement::clientSlot())},
                                                    url.toStdString() + "\n");
    // A failed start (an id of 0 or less) is stored as 0, so the next show() tries again.
    s_pid = pid > 0 ? pid : 0;
}

void MiniPage::end() {
    platform::endOwnChild(s_pid, programName().toStdString());
    s_pid = 0;
}
