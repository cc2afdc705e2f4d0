#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace nimra::runs {

// The one way a worker thread touches the window: the call is queued to the thread of
// `context` and carried out there, in the order of posting. When `context` is gone by then,
// the call is dropped, so a worker finishing after the window closed harms nothing.
template <typename F>
void postToGui(QObject* context, F&& call)
{
    QMetaObject::invokeMethod(context, std::forward<F>(call), Qt::QueuedConnection);
}

} // namespace nimra::runs
