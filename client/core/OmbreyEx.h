#pragma once
// Reader of the forum's XML replies by parent and child element name, with Qt strings.
// Each reply handler makes its own on the stack; a missing element reads as "" and 0.
#include "ombrey/Ombrey.h"

#include <QString>

class OmbreyEx {
public:
    OmbreyEx() = default;
    ~OmbreyEx() = default;
    OmbreyEx(const OmbreyEx&) = delete;
    OmbreyEx& operator=(const OmbreyEx&) = delete;

    // `xml` holds code-page (GBK) bytes, as the forum sent them.
    void setXml(const char* xml);
    // The form for a reply text: it goes back to GBK bytes first. (QString::toStdString gives
    // UTF-8, whose Chinese text would then read back garbled.)
    void setXml(const QString& reply);

    QString getText(const char* parent, const char* child) const;
    QString getText(const TiXmlElement* element, const char* child) const;
    int getInt(const char* parent, const char* child) const;
    int getInt(const TiXmlElement* element, const char* child) const;
    TiXmlElement* getRootElement() const;

private:
    COmbrey m_xml;
};
