#pragma once
// Single-instance guard: a flock() on a file in $XDG_RUNTIME_DIR (else the temporary folder) named after the program
// file's full path with every "/" removed. The kernel drops the lock when a process dies, so a crash never blocks a
// later start. A refused start asks the running instance (through a QLocalServer of the same name) to restore and
// raise its window, then the caller ends with exit code 0.
#include <QString>
#include <functional>

// The record's name for a program path: the path with every "/" removed.
QString InstanceMappingName(const QString& programPath);

// True: the start is refused (the running instance has been asked to come to the front); the caller must end.
// False: this instance holds a slot and goes on. Works before any QCoreApplication exists.
// Throws EOSError when the lock file cannot be created.
bool ActivatePreviousInstance(int instanceLimit, const QString& programPath = QString());

// Call once an event loop exists: a later refused start runs onActivate (restore and raise the window) here.
void ListenForActivation(std::function<void()> onActivate);

// Gives the slot back; runs at program end (also after a refused start).
void ReleaseInstanceSlot();
