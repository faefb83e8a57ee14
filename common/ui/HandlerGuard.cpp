#include "HandlerGuard.h"

#include "ExceptionLog.h"

#include <QDebug>

namespace {
TGeneralExceptionHandler& handlerSlot()
{
    static TGeneralExceptionHandler handler;
    return handler;
}
thread_local bool insideHandler = false;
} // namespace

void SetGeneralExceptionHandler(TGeneralExceptionHandler handler)
{
    handlerSlot() = std::move(handler);
}

void HandleException(const std::exception& e)
{
    // A failure inside the handler (its log can't be written, say) must not enter the handler again.
    if (insideHandler || !handlerSlot()) {
        qWarning("Unhandled exception: %s", e.what());
        return;
    }
    insideHandler = true;
    try {
        handlerSlot()(e);
    } catch (const std::exception& inner) {
        qWarning("Exception inside the exception handler: %s", inner.what());
    } catch (...) {
        qWarning("Unknown exception inside the exception handler");
    }
    insideHandler = false;
}

bool Guarded(const std::function<void()>& f)
{
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        HandleException(e);
    } catch (...) {
        const std::runtime_error unknown("Unknown exception");
        // The stand-in reports the stack of the throw it stands for.
        AdoptLastThrowStack(unknown);
        HandleException(unknown);
    }
    return false;
}

bool TGuardedApplication::notify(QObject* receiver, QEvent* event)
{
    bool result = false;
    Guarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}
