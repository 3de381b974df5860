#include "core/WebServicesTempDialog.h"

#include "core/ImgServices.h"
#include "core/WebServices.h"

WebServicesTempDialog::WebServicesTempDialog(WebServices* web) : m_web(web) {}

WebServicesTempDialog::WebServicesTempDialog(ImgServices* img) : m_img(img) {}

void WebServicesTempDialog::on_web_resp(IWebNotifyDialog* requester, QString text, int type, quint64 token,
                                        quint64 epoch) {
    if (requester && m_web && m_web->shouldDeliver(requester, token, epoch))
        requester->web_data_resp(text, static_cast<EnWebType>(type));
}

void WebServicesTempDialog::on_img_resp(IImgNotifyDialog* requester, StImageData* data, int type,
                                        quint64 token) {
    if (requester && m_img && m_img->shouldDeliver(requester, token))
        requester->web_img_resp(data, static_cast<EnWebType>(type));
    else
        delete data;
}
