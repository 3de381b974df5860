/*
 * Wraps a COmbrey reader for Qt code: text goes in through toAnsi and comes out through fromAnsi,
 * so code-page bytes become QStrings. Integers and the root element pass straight through.
 */
#include "core/OmbreyEx.h"

#include "core/TextEncodings.h"

void OmbreyEx::setXml(const char* xml) {
    m_xml.setXml(xml);
}

void OmbreyEx::setXml(const QString& reply) {
    m_xml.setXml(toAnsi(reply).constData());
}

QString OmbreyEx::getText(const char* parent, const char* child) const {
    // Zeroed first, so a lookup that writes nothing reads as an empty string.
    char buffer[COmbrey::TextBufferSize] = {};
    m_xml.getText(parent, child, buffer);
    return fromAnsi(QByteArray(buffer));
}

QString OmbreyEx::getText(const TiXmlElement* element, const char* child) const {
    char buffer[COmbrey::TextBufferSize] = {};
    m_xml.getText(element, child, buffer);
    return fromAnsi(QByteArray(buffer));
}

int OmbreyEx::getInt(const char* parent, const char* child) const {
    return m_xml.getInt(parent, child);
}

int OmbreyEx::getInt(const TiXmlElement* element, const char* child) const {
    return m_xml.getInt(element, child);
}

TiXmlElement* OmbreyEx::getRootElement() const {
    return m_xml.getRootElement();
}
