#pragma once
// Every event handler runs inside a guard that hands an escaping exception to the program's general exception
// handler, so no C++ exception ever unwinds through Qt's event loop.
#include <QApplication>
#include <exception>
#include <functional>
#include <type_traits>

using TGeneralExceptionHandler = std::function<void(const std::exception&)>;

// The program's general handler (set once by each program's main window at creation).
void SetGeneralExceptionHandler(TGeneralExceptionHandler handler);
// Hands e to the handler; an exception escaping the handler itself is swallowed (never re-entered without end).
void HandleException(const std::exception& e);

// Runs f, handing any exception to the general handler. Returns false when one escaped.
bool Guarded(const std::function<void()>& f);

namespace HandlerGuardDetail {
// A handler that takes the signal's arguments gets them; one that takes none is called without them. (Decided in a
// function template of its own: Clang instantiates both branches of an "if constexpr" written inside a lambda within a
// generic lambda.)
template <typename F, typename... Args>
void invokeHandler(const F& f, Args&&... args)
{
    if constexpr (std::is_invocable_v<const F&, Args...>)
        f(std::forward<Args>(args)...);
    else
        f();
}
} // namespace HandlerGuardDetail

// Wrap a slot: connect(btn, &QPushButton::clicked, this, guard([this] { FooClick(); }));
template <typename F>
auto guard(F f)
{
    return [f](auto&&... args) {
        Guarded([&] { HandlerGuardDetail::invokeHandler(f, std::forward<decltype(args)>(args)...); });
    };
}

// The backstop: a QApplication whose notify() hands escaping exceptions to the general handler.
class TGuardedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};
