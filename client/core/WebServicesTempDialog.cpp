/*
 * Relays worker results to requesters on the thread it lives on. Each constructor sets only one of
 * the two checks, so a relay built for forum replies delivers no image job and deletes it.
 */
#include "core/WebServicesTempDialog.h"

#include <utility>

WebServicesTempDialog::WebServicesTempDialog(WebCheck check) : m_webCheck(std::move(check)) {}

WebServicesTempDialog::WebServicesTempDialog(ImgCheck check) : m_imgCheck(std::move(check)) {}

void WebServicesTempDialog::on_web_resp(IWebNotifyDialog* requester, QString text, int type, quint64 token,
                                        quint64 epoch) {
    if (requester && m_webCheck && m_webCheck(requester, token, epoch))
        requester->web_data_resp(text, static_cast<EnWebType>(type));
}

void WebServicesTempDialog::on_img_resp(IImgNotifyDialog* requester, StImageData* data, int type,
                                        quint64 token) {
    // The relay deletes a job that has no requester, no check or a failing check, because no
    // receiver will take it.
    if (requester && m_imgCheck && m_imgCheck(requester, token))
        requester->web_img_resp(data, static_cast<EnWebType>(type));
    else
        delete data;
}
