#pragma once

// A small file system of its own for tests that need a full disk: a tmpfs
// of a given size mounted on a folder, in a mount namespace of the calling
// thread's own (so no other process sees it, and it goes with the test
// even when the test dies). Needs the right to mount (root, as the tests
// run); without it, problem() says why and nothing is mounted.
//
// Made and used on the thread that writes the files (the user-interface
// thread): only that thread sees the mount.

#include <QString>

class SmallDisk {
public:
    SmallDisk(const QString& folder, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return problem_.isEmpty(); }
    QString problem() const { return problem_; }
    QString folder() const { return folder_; }

    // Writes a file of zeros until the disk is full; its path. Removing it
    // gives the space back.
    QString fill(const QString& name) const;

private:
    QString folder_;
    QString problem_;
};
