// file_locks.h - the advisory locks of the files HostOpen opens.
//
// A file opened for reading and writing is locked exclusively, one opened
// for reading only is locked shared, so that an edit of a file by one
// process (a page saved into a container, a page deleted) runs alone, and a
// reader in another process waits for it to end rather than seeing half of
// it. The open waits for the lock.
//
// The lock belongs to the process, per file (device and inode, or volume and
// file index): a process that opens a file it has open already (the module
// opening a file its host holds, two handles of one call) shares the lock
// it holds, raising it to exclusive when the new handle writes, and lowers
// it to shared when the last handle that writes is closed. It is held by a
// descriptor of its own, so that closing any one handle leaves it in place,
// and released with the last handle of the file. Files on which the
// system gives no lock (some network file systems) are served unlocked.
#pragma once

// Locks the file of fd, just opened by HostOpen, for writing or reading;
// waits for other processes' locks. Call once per handle.
void LockOpenedFile(int fd, bool write);

// Before fd, a handle of HostOpen, is closed: gives its share of the lock back.
void UnlockClosedFile(int fd);
