#pragma once
// The web engine's own talk on the terminal.

// Keeps the web engine's start-up report (GL and init parameters) and Chromium's log lines (GPU probing and the like)
// off the terminal of a person who asked for neither. Whoever does ask, with QT_LOGGING_RULES or a --log-level in
// QTWEBENGINE_CHROMIUM_FLAGS, still gets them; every other message of the program and of Qt is left alone.
// Call before the web engine starts.
void QuietWebEngineLogging();
