#pragma once
// The relay that carries the services' results to the GUI thread: it lives there, receives
// the workers' queued signals and calls the requester only if it is still registered.
#include "core/WebTypes.h"

#include <QObject>

class WebServices;
class ImgServices;

class WebServicesTempDialog : public QObject {
    Q_OBJECT

public:
    explicit WebServicesTempDialog(WebServices* web);
    explicit WebServicesTempDialog(ImgServices* img);

public slots:
    void on_web_resp(IWebNotifyDialog* requester, QString text, int type, quint64 token, quint64 epoch);
    void on_img_resp(IImgNotifyDialog* requester, StImageData* data, int type, quint64 token);

private:
    WebServices* m_web = nullptr;
    ImgServices* m_img = nullptr;
};
