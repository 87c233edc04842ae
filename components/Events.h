#pragma once
// The plain event of the components: a handler slot that receives the raising
// component as Sender. A slot is raised only when it holds a handler.

#include <functional>

class QObject;

using TNotifyEvent = std::function<void(QObject* Sender)>;
