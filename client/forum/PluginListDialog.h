#pragma once
// The plug-in page of the main panel: the forum's plug-ins as tiles under their group headers,
// fetched, installed and started through the plug-in manager. A context menu reloads the list,
// empties the cache and switches the icon size.
#include "core/WebTypes.h"
#include "forum/PluginManage.h"
#include "vantor/QResizeHelper.h"

#include <QWidget>

class QSkinTreePlugin;
class OmbreyEx;

class PluginListDialog : public QWidget, public IWebNotifyDialog, public IImgNotifyDialog {
    Q_OBJECT
public:
    explicit PluginListDialog(QWidget* parent = nullptr);
    ~PluginListDialog() override;

    void web_data_resp(QString text, EnWebType type) override;
    void web_img_resp(StImageData* data, EnWebType type) override;

    QSkinTreePlugin* tree() const { return m_tree; }
    PluginManage& manager() { return m_manage; }

public slots:
    void reload();
    void onPluginTreeDbClick(int team, int itemId);
    void onPluginTreeRClick(int team, int itemId);
    void onPluginTreeProcess(int itemId, int total, int received);
    void onPluginDownloadEnd(int itemId, PluginState state);
    void onPluginDownloadFailed(int itemId, const QString& reason);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void parsePluginList(const OmbreyEx& xml);
    void clearCache();

    QResizeHelper m_resize;
    QSkinTreePlugin* m_tree;
    PluginManage m_manage;
};
