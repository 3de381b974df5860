#pragma once
// The mini page, shown by the sibling program Talvik: one for the whole client, however often
// the panel asks for it (each login's panel asks once after 15 s, and its button asks too), and
// it ends with the account's log-out or the client. Process-wide (static); GUI thread.
#include <QString>

class MiniPage {
public:
    // Starts Talvik with `url` unless this client's one still runs. The address carries the
    // account's credentials: it goes to Talvik on its standard input, never on its command line.
    static void show(const QString& url);
    // Ends this client's Talvik, if it runs (at log-out and exit: it shows the account's page;
    // and the process reset of the tests).
    static void end();
    static bool isRunning();
    // The program's name in the installation folder.
    static QString programName();

private:
    static int s_pid;
};
