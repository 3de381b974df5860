#pragma once
// The relay that carries a service's results to the GUI thread: it lives there, receives the
// worker's queued signals and calls the requester only when its service's check, asked at that
// moment, still lets the result through. The relay knows the check, not the service.
#include "core/WebTypes.h"

#include <QObject>

#include <cstdint>
#include <functional>

class WebServicesTempDialog : public QObject {
    Q_OBJECT

public:
    // Still registered under that token, and (for forum replies) no stop since queued.
    using WebCheck =
        std::function<bool(IWebNotifyDialog* requester, std::uint64_t token, std::uint64_t epoch)>;
    using ImgCheck = std::function<bool(IImgNotifyDialog* requester, std::uint64_t token)>;

    // A relay for forum replies.
    explicit WebServicesTempDialog(WebCheck check);
    // A relay for finished image jobs.
    explicit WebServicesTempDialog(ImgCheck check);

public slots:
    void on_web_resp(IWebNotifyDialog* requester, QString text, int type, quint64 token, quint64 epoch);
    // A job that is not delivered is deleted here.
    void on_img_resp(IImgNotifyDialog* requester, StImageData* data, int type, quint64 token);

private:
    WebCheck m_webCheck;
    ImgCheck m_imgCheck;
};
