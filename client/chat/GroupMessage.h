#pragma once
// The one-button messages of the group dialogs (search, creation, information): a modal skinned
// box, or, while a sink is set (tests), the sink.
#include <QString>

#include <functional>

void groupMessage(const QString& text);
void setGroupMessageSink(std::function<void(const QString&)> sink);
