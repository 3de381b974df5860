#pragma once
// One listed plug-in or tool, a value record copied freely.
#include <QMetaType>
#include <QString>

// Where a listed entry stands. Listed: installation not yet confirmed since the program started.
enum PluginState {
    ePluginReady = 0,
    ePluginListed = 1,
    ePluginLoading = 2,
};
Q_DECLARE_METATYPE(PluginState)

struct PluginInfo {
    int itemId = 0; // given by the listing window, never repeated within a manager
    QString Id;     // identity on the server
    QString Url;    // an outside page; used only when ExeFile is empty
    QString Name;   // display name, title of the plug-in window
    int DlgWidth = 0;
    int DlgHeight = 0;
    int CaptionHeight = 0;
    QString Ico;
    QString Bg;
    QString ExeFile;  // not empty: the entry is a program started from its unpacked folder
    QString HelpFile; // tools only
    QString TeamId;   // the server-side group
    QString DzModulePath;
    bool IsExtract = false;
    bool Scroll = false;
    bool AutoLoad = false;
    PluginState state = ePluginListed;
    bool userAsked = false; // queued at the user's request: a failure is told in a box
    QString Type;
    int Order = 0;
};
