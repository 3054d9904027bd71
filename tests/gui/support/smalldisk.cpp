/*
 * Mounts a tmpfs of limited size on a folder, after moving the calling thread into a mount
 * namespace of its own. A step that fails leaves its reason in problem_, which is also what
 * mounted() looks at, so the destructor unmounts only what was mounted.
 */
#include "smalldisk.h"

#include <QDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QString failure(const char* what) { return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno))); }

// Once per thread: a mount namespace of its own whose mounts reach no other.
bool ownMountNamespace(QString* problem)
{
    // Set only after both steps have succeeded, so the next disk on this thread tries again after
    // a failure.
    static thread_local bool done = false;
    if (done)
        return true;
    if (::unshare(CLONE_NEWNS) != 0) {
        *problem = failure("unshare(CLONE_NEWNS)");
        return false;
    }
    // A new namespace can start with shared mounts; without this step the tmpfs could spread back
    // to the one it was copied from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *problem = failure("making / private");
        return false;
    }
    done = true;
    return true;
}

} // namespace

SmallDisk::SmallDisk(const QString& folder, qint64 bytes) : folder_(QDir(folder).absolutePath())
{
    QDir().mkpath(folder_);
    if (!ownMountNamespace(&problem_))
        return;
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
        problem_ = failure("mounting a tmpfs");
}

SmallDisk::~SmallDisk()
{
    // Detaching works even while a file on the disk is still open.
    if (mounted())
        ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
}

QString SmallDisk::fill(const QString& name) const
{
    const QString path = QDir(folder_).filePath(name);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return QString();
    static const char zeros[4096] = {};
    // A short write still counts as progress; the loop ends at the first write that fails, as it
    // does once no space is left.
    while (::write(fd, zeros, sizeof zeros) > 0) {
    }
    ::close(fd);
    return path;
}
