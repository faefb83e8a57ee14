#pragma once
// Single-instance guard: a flock() on a file in a folder only the user can reach, the same for every logon of the user
// whatever its environment (/run/user/<uid>, else ~/.cache/sevanto of the home folder on record, created 0700), named
// after the program file's full path with every "/" removed. The kernel drops the lock when a process dies, so a crash
// never blocks a later start (a name too long for a file keeps its start and a digest of the whole). A refused start
// asks the running instance to restore and raise its window through a QLocalServer whose socket, in the same folder,
// is named after a digest of that name (socket paths are short), then the caller ends with exit code 0.
#include <QString>
#include <functional>

// The folder of the locks and the activation socket, decided from the account, never from the environment:
// /run/user/<uid> where the system made it for this user (owned by the user, no rights for others), else
// <home folder on record>/.cache/sevanto (missing folders created 0700, owner and mode checked). Throws EOSError when
// neither can be had.
QString InstanceLockFolder();

// The record's name for a program path: the path with every "/" removed.
QString InstanceMappingName(const QString& programPath);

// True: the start is refused (the running instance has been asked to come to the front); the caller must end.
// False: this instance holds a slot and goes on. Works before any QCoreApplication exists.
// instanceLimit (at least 1) is the number of slots: one lock file each (<name>.lock, <name>.1.lock, ...).
// The folder is InstanceLockFolder(): in ~/.cache/sevanto the names get "-<host name>" appended, since a home folder
// may be shared by several machines. Lock files are never deleted (a process could otherwise lock a file that was
// already replaced). programPath defaults to the running program file.
// Throws EOSError when no private folder can be had or the lock file cannot be created.
// handedOverLock: a lock descriptor inherited through exec from a program that held a slot of the same program file
// and handed this process over; when it is one of the slots' locks this instance keeps that slot without ever
// letting it go. Any other descriptor there is left alone.
bool ActivatePreviousInstance(int instanceLimit, const QString& programPath = QString(), int handedOverLock = -1);

// Call once the application object exists and this instance holds a slot (else it does nothing): a later refused
// start runs onActivate (restore and raise the window) here. The listener is a child of the application object.
void ListenForActivation(std::function<void()> onActivate);

// Gives the slot back and stops listening; runs at program end (also after a refused start). Safe to call twice.
void ReleaseInstanceSlot();

// The descriptor of the lock of this instance's slot, -1 when it holds none: a program that hands the process over
// to another with exec passes it on (see handedOverLock).
int InstanceLockDescriptor();
