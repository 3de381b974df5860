#include "panel/MiniPage.h"

#include "win32/Paths.h"
#include "win32/Process.h"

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
    const int pid = platform::startProgramWithInput("./" + programName().toStdString(), {"mini"},
                                                    url.toStdString() + "\n");
    s_pid = pid > 0 ? pid : 0;
}

void MiniPage::end() {
    platform::endOwnChild(s_pid, programName().toStdString());
    s_pid = 0;
}
