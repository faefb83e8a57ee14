#pragma once
// Collects what reaches the general exception handler while it lives, in place of the program's handler.
#include "HandlerGuard.h"
#include "SevantoErrors.h"

#include <QStringList>

class THandlerRecorder
{
public:
    THandlerRecorder()
    {
        SetGeneralExceptionHandler([this](const std::exception& e) {
            Classes << ExceptionClassName(e);
            Messages << QString::fromUtf8(e.what());
        });
    }
    ~THandlerRecorder() { SetGeneralExceptionHandler({}); }
    THandlerRecorder(const THandlerRecorder&) = delete;
    THandlerRecorder& operator=(const THandlerRecorder&) = delete;

    QStringList Classes;
    QStringList Messages;
};
