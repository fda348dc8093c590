// Host services of the disk image library on POSIX hosts (Linux block
// devices and regular files, pthreads, the kernel's random sources).

#include "sim_disk_host.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

struct RAW_DEVICE {
    int fd;
    // Decides whether sizes come from block-device ioctls or from the file's own status.
    bool block_device;
    // Filled in once the descriptor is open; raw_device_open refuses to return a handle that has
    // this set together with write access.
    bool cdrom;
};

namespace {

// Empty when no file stands in.
std::string cdrom_stand_in;

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

// Whether the open file is the one tests stand in for a CD-ROM drive.
bool is_cdrom_stand_in(int fd)
{
    struct stat open_file, stand_in;
    // Device and inode are compared rather than names, so a link or another spelling of the path
    // still matches. The path is looked up again on each call.
    return !cdrom_stand_in.empty() && fstat(fd, &open_file) == 0 &&
           stat(cdrom_stand_in.c_str(), &stand_in) == 0 && open_file.st_dev == stand_in.st_dev &&
           open_file.st_ino == stand_in.st_ino;
}

bool query_cdrom(int fd, bool block_device)
{
    if (is_cdrom_stand_in(fd))
        return true;
    return block_device && ioctl(fd, CDROM_GET_CAPABILITY, 0) >= 0;
}

// "1" in the block device's (or its whole disk's) sysfs removable file.
bool query_removable(int fd)
{
    struct stat info;
    // A regular file has no device number of its own to look up in sysfs, so it counts as not
    // removable.
    if (fstat(fd, &info) != 0 || !S_ISBLK(info.st_mode))
        return false;
    char path[96];
    // A partition's sysfs directory lacks the file and its parent, the whole disk, has it; for a
    // partition 8:1 the first name fails to open and "/sys/dev/block/8:1/../removable" answers.
    for (const char *suffix : {"removable", "../removable"}) {
        snprintf(path, sizeof path, "/sys/dev/block/%u:%u/%s", major(info.st_rdev),
                 minor(info.st_rdev), suffix);
        if (FILE *f = fopen(path, "r")) {
            int c = fgetc(f);
            fclose(f);
            return c == '1';
        }
    }
    return false;
}

}   // namespace

std::string raw_device_host_path(const char *path)
{
    std::string name = path ? path : "";
    // A single leading backslash before ".\", or "/./", is the device
    // namespace with one separator lost to command-line escapes.
    if ((name.compare(0, 3, "\\.\\") == 0) || (name.compare(0, 3, "/./") == 0))
        name.insert(0, 1, '\\');
    // Both separators are accepted in each place, which the repair above relies on: "/./sdb" has
    // become "\/./sdb", and dropping its first four characters gives "/dev/sdb". A bare prefix
    // with no name after it is returned unchanged.
    if (name.size() > 4 && is_separator(name[0]) && is_separator(name[1]) && name[2] == '.' &&
        is_separator(name[3]))
        return "/dev/" + name.substr(4);
    return name;
}

// The checks run on the open descriptor, not on the path, so they describe the very file that will
// be used. Each failure after the open releases the descriptor and sets errno last.
RAW_DEVICE *raw_device_open(const char *path, const char *mode)
{
    bool read = strchr(mode, 'r') != nullptr;
    bool write = strchr(mode, 'w') != nullptr || strchr(mode, '+') != nullptr;
    int flags = O_CLOEXEC;
    // "rb+" gives read and write, "rb" read only. O_CREAT is absent, so a missing file is an error
    // even in a write mode.
    flags |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (write)
        flags |= O_DSYNC;   // written sectors reach the medium before the call returns
    std::string name = raw_device_host_path(path);
    int fd = open(name.c_str(), flags);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0) {
        // close may change errno, so the reason for the failure is kept across it.
        int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    if (!S_ISBLK(info.st_mode) && !S_ISREG(info.st_mode)) {
        close(fd);
        errno = ENODEV;
        return nullptr;
    }
    // Only a hint that turns off read-ahead for scattered sector access; its result does not
    // matter.
    posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    auto *device = new RAW_DEVICE{fd, S_ISBLK(info.st_mode), false};
    device->cdrom = query_cdrom(fd, device->block_device);
    // The drive type is known only after opening, so a writable CD-ROM is closed again here. errno
    // is set after the close, which could overwrite it.
    if (device->cdrom && write) {
        raw_device_close(device);
        errno = EACCES;
        return nullptr;
    }
    return device;
}

// The handle is freed even when close reports an error, so the caller must not retry with it.
int raw_device_close(RAW_DEVICE *device)
{
    if (!device) {
        errno = EBADF;
        return -1;
    }
    int result = close(device->fd);
    // Saved before delete, which may disturb errno.
    int error = errno;
    delete device;
    if (result != 0) {
        errno = host_error_to_errno(error);
        return -1;
    }
    return 0;
}

// Each output pointer may be null when the caller does not want that fact; the device itself must
// not be null.
int raw_device_info(RAW_DEVICE *device, uint32_t *sector_size, uint32_t *removable,
                    uint32_t *is_cdrom)
{
    uint32_t size = 512;
    int logical = 0;
    // 512 stands unless the block device reports a positive logical sector size.
    if (device->block_device && ioctl(device->fd, BLKSSZGET, &logical) == 0 && logical > 0)
        size = static_cast<uint32_t>(logical);
    if (sector_size)
        *sector_size = size;
    if (removable)
        *removable = query_removable(device->fd) ? 1 : 0;
    if (is_cdrom)
        *is_cdrom = device->cdrom ? 1 : 0;
    return 0;
}

// Block devices report a status size of zero, hence the separate ioctl for them.
int64_t raw_device_size(RAW_DEVICE *device)
{
    if (!device)
        return -1;
    if (device->block_device) {
        uint64_t bytes = 0;
        // A size above INT64_MAX would turn negative in the signed result, so it is reported as
        // unknown.
        if (ioctl(device->fd, BLKGETSIZE64, &bytes) == 0 && bytes <= INT64_MAX)
            return static_cast<int64_t>(bytes);
        return -1;
    }
    struct stat info;
    if (fstat(device->fd, &info) != 0)
        return -1;
    return static_cast<int64_t>(info.st_size);
}

bool raw_device_is_host_disk(const RAW_DEVICE *device)
{
    return device && device->block_device;
}

// Repeats pread until the request is complete or the file ends. With 1024 bytes asked for and 512
// left before the end, the second pass reads 0 and the result is 512. An error in a later pass
// gives -1, and the bytes already read are not reported.
int64_t raw_device_read_at(RAW_DEVICE *device, void *buffer, size_t bytes, uint64_t offset)
{
    size_t done = 0;
    while (done < bytes) {
        ssize_t n = pread(device->fd, static_cast<char *>(buffer) + done, bytes - done,
                          static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

// Continues after a partial pwrite from the first byte not yet written, so success means the whole
// request was taken.
int64_t raw_device_write_at(RAW_DEVICE *device, const void *buffer, size_t bytes,
                            uint64_t offset)
{
    size_t done = 0;
    while (done < bytes) {
        ssize_t n = pwrite(device->fd, static_cast<const char *>(buffer) + done, bytes - done,
                           static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int raw_device_flush(RAW_DEVICE *device)
{
    if (!device) {
        errno = EBADF;
        return -1;
    }
    // fsync gives EINVAL for a descriptor that does not support synchronising; that counts as
    // success here.
    return fsync(device->fd) == 0 || errno == EINVAL ? 0 : -1;
}

int host_error_to_errno(int host_error)
{
    // Codes that are zero or negative cannot be errno values, so they become EINVAL and a failure
    // never carries errno 0.
    return host_error > 0 ? host_error : EINVAL;
}

void raw_device_set_cdrom_stand_in(const char *path)
{
    cdrom_stand_in = path ? path : "";
}

// ---------------------------------------------------------------------------
// Worker threads

struct HOST_THREAD {
    // Written by pthread_create and read only by the join; the new thread itself does not use it.
    pthread_t id;
    void (*body)(void *);
    void *argument;
};

// Adapts the void body to the signature pthreads needs; the null result is ignored by the join.
static void *host_thread_main(void *self)
{
    auto *thread = static_cast<HOST_THREAD *>(self);
    thread->body(thread->argument);
    return nullptr;
}

// The block is on the heap because the new thread reads body and argument from it after this call
// may have returned. The caller owns it and must pass it to host_thread_join exactly once;
// argument must stay valid as long as body uses it.
HOST_THREAD *host_thread_start(void (*body)(void *), void *argument)
{
    auto *thread = new HOST_THREAD{{}, body, argument};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setscope(&attributes, PTHREAD_SCOPE_SYSTEM);
    int result = pthread_create(&thread->id, &attributes, host_thread_main, thread);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void host_thread_join(HOST_THREAD *thread)
{
    if (!thread)
        return;
    // The block may be deleted only after the thread has ended.
    pthread_join(thread->id, nullptr);
    delete thread;
}

void host_thread_raise_priority()
{
    // Normal threads share one static priority here; a lower nice value is
    // the host's "above normal".  Refused without the privilege: no matter.
    int tid = static_cast<int>(gettid());
    // getpriority can return -1 as a genuine nice value, so only errno, cleared beforehand, tells
    // an error apart.
    errno = 0;
    int nice_value = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_value - 1);
}

// ---------------------------------------------------------------------------
// Identifiers and paths

namespace {

// Gives 0 to 15, or -1 for a character that is not a hexadecimal digit.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The kernel's text form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
bool kernel_uuid(uint8_t id[16])
{
    FILE *f = fopen("/proc/sys/kernel/random/uuid", "r");
    if (!f)
        return false;
    char text[64] = {};
    bool read = fgets(text, sizeof text, f) != nullptr;
    fclose(f);
    if (!read)
        return false;
    int n = 0;
    // Stops at 32 digits, before the line end. A shorter text runs into the newline, which
    // hex_digit refuses. On failure id may be partly filled.
    for (const char *p = text; *p && n < 32; ++p) {
        if (*p == '-')
            continue;
        int digit = hex_digit(*p);
        if (digit < 0)
            return false;
        // The first digit of a pair is the high half: "3f" stores 0x30 and then adds 0x0F, giving
        // 0x3F.
        if (n % 2 == 0)
            id[n / 2] = static_cast<uint8_t>(digit << 4);
        else
            id[n / 2] |= static_cast<uint8_t>(digit);
        ++n;
    }
    return n == 32;
}

bool random_source_uuid(uint8_t id[16])
{
    if (getrandom(id, 16, 0) != 16)
        return false;
    // Only the high four bits change: 0xAB becomes 0x4B.
    id[6] = static_cast<uint8_t>((id[6] & 0x0F) | 0x40);   // version 4 (random)
    id[8] = static_cast<uint8_t>((id[8] & 0x3F) | 0x80);   // the standard variant
    return true;
}

}   // namespace

bool host_unique_id(uint8_t id[16])
{
    // Which source works is decided once, at the first call.
    static const int source = [] {
        uint8_t probe[16];
        return kernel_uuid(probe) ? 1 : random_source_uuid(probe) ? 2 : 0;
    }();
    switch (source) {
    // A later failure of the kernel's file still falls back to the random source, which overwrites
    // all 16 bytes, including any that were partly filled.
    case 1: return kernel_uuid(id) || random_source_uuid(id);
    case 2: return random_source_uuid(id);
    default: return false;
    }
}

// Succeeds only when the whole path exists; on failure out is left untouched. realpath allocates
// the text, so it is freed here.
static bool resolved_path(const char *path, std::string *out)
{
    char *resolved = realpath(path, nullptr);
    if (!resolved)
        return false;
    *out = resolved;
    free(resolved);
    return true;
}

std::string host_absolute_path(const char *path)
{
    std::string result;
    if (resolved_path(path, &result))
        return result;
    // A file still to be created: its directory resolved, its name appended.
    std::string text = path;
    size_t slash = text.rfind('/');
    // A slash at position 0 must give "/" because the text before it is empty; without a slash the
    // directory is the current one.
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    // For "new/a.vhd" with "new" resolving to "/data/new" the result is "/data/new/a.vhd". The
    // root is handled apart, since it already ends in the separator.
    if (resolved_path(directory.c_str(), &result))
        return result == "/" ? "/" + name : result + "/" + name;
    // The directory does not resolve either, so the text is only made absolute, with its links and
    // dots left in place.
    if (text[0] == '/')
        return text;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return text;
    return std::string(cwd) + "/" + text;
}
