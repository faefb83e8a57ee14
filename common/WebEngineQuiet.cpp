#include "WebEngineQuiet.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QtGlobal>

void QuietWebEngineLogging()
{
    // Chromium prints everything from errors up unless told otherwise; only a fatal error is worth a user's terminal.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level")) {
        flags = (flags.trimmed() + " --log-level=3").trimmed();
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    // The report comes as information of this one category; QT_LOGGING_RULES overrides this rule.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}
