// File helpers: byte order of element arrays, file sizes, host error texts,
// path parts, directory scans and the host file and process operations of the
// framework's host commands.

#include "host/sim_fio.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/scp.h"

// Provides the framework's portable file work: splitting paths, moving element arrays between host
// and little-endian order, scanning directories, and copying files or running commands. The array
// readers and writers all rest on buffer_swap_elements, which does nothing on a little-endian
// host. dir_scan first collects and sorts the matching names and then hands each to the caller's
// routine. The copy and temporary file routines report failures as text made by os_error_text,
// whose single static buffer is overwritten by its next call, so they copy it into the caller's
// string at once.
extern char **environ;

namespace {

// Removes one enclosing pair, and only when both ends carry the same quote character. A lone quote
// has length 1 and stays.
std::string without_quotes(const char *path)
{
    size_t len = strlen(path);
    if (len >= 2 && (path[0] == '"' || path[0] == '\'') && path[len - 1] == path[0])
        return std::string(path + 1, len - 2);
    return path;
}

// A colon in second place counts as a drive prefix whatever follows it. Both separators are
// accepted because this runs before backslashes are converted.
bool is_absolute(const std::string &path)
{
    return (path.size() > 1 && path[1] == ':') || (!path.empty() && (path[0] == '/' || path[0] == '\\'));
}

// Folds "//", "/./" and "/../" of a path whose separators are all '/'.  The
// prefix (a drive "C:" or the leading '/') is never removed.
std::string fold_components(const std::string &path)
{
    size_t root = 0;
    if (path.size() > 1 && path[1] == ':')
        root = 2;
    std::string out = path.substr(0, root);
    if (root < path.size() && path[root] == '/') {
        out += '/';
        ++root;
    }
    const size_t base = out.size();   // nothing at or before this goes
    size_t i = root;
    // The bound includes path.size() so that a path ending in '/' still gets its final, empty
    // component, which ends the loop without adding anything.
    while (i <= path.size()) {
        size_t next = path.find('/', i);
        if (next == std::string::npos)
            next = path.size();
        std::string part = path.substr(i, next - i);
        // Only components followed by a separator are folded; in "/a/.." the final ".." is kept as
        // a name.
        bool last = next == path.size();
        if (part == ".." && !last) {
            // Drop the component before, never the root.
            if (out.size() > base) {
                // Searching from two before the end skips the trailing slash: "/a/b/" has length
                // 5, the search from index 3 finds the slash at 2, and the cut leaves "/a/". At
                // the root there is nothing to drop and ".." vanishes.
                size_t cut = out.find_last_of('/', out.size() - 2);
                out.resize(cut == std::string::npos || cut + 1 < base ? base : cut + 1);
            }
        } else if ((part.empty() || part == ".") && !last) {
            // doubled separator or "/./"
        } else {
            out += part;
            if (!last)
                out += '/';
        }
        i = next + 1;
    }
    return out;
}

}   // namespace

// The steps depend on their order: quotes go first so the absolute test sees the real first
// character, and backslashes are converted before folding, which splits at '/' only. For
// "/d/x.tar.gz" the parts are p "/d/", n "x.tar" and x ".gz".
char *file_path_parts(const char *path, const char *letters)
{
    if (!path)
        return nullptr;
    std::string text = without_quotes(path);
    if (!letters || !*letters)
        return strdup(text.c_str());
    if (!is_absolute(text)) {
        char cwd[513];
        if (!getcwd(cwd, sizeof cwd))
            return nullptr;
        text = std::string(cwd) + "/" + text;
    }
    for (char &c : text)
        if (c == '\\')
            c = '/';
    // The drive letter is put in upper case, so "c:/a" and "C:/a" give the same text.
    if (text.size() > 1 && text[1] == ':')
        text[0] = static_cast<char>(toupper(static_cast<unsigned char>(text[0])));
    text = fold_components(text);
    size_t slash = text.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    // The last dot in the name decides, so dots in directories do not count. A name such as
    // ".profile" is all extension with an empty base.
    size_t dot = name.find_last_of('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string result;
    for (const char *l = letters; *l; ++l) {
        switch (*l) {
        case 'f': result += text; break;
        case 'p': result += dir; break;
        case 'n': result += base; break;
        case 'x': result += ext; break;
        // Unknown letters add nothing and are not an error.
        default: break;
        }
    }
    return strdup(result.c_str());
}

// ---------------------------------------------------------------------------
// Byte order of element arrays

namespace {

// Single-byte elements have no order, and little-endian hosts already hold the stored form.
bool swapping_needed(size_t element_size, size_t count)
{
    return !host_little_endian && element_size > 1 && count > 0;
}

void reverse_bytes(uint8_t *element, size_t size)
{
    std::reverse(element, element + size);
}

constexpr size_t SWAP_CHUNK_BYTES = 65536;

}   // namespace

// Turns the elements in place. The result is the element size, not the number of elements turned.
size_t buffer_swap_elements(void *buffer, size_t element_size, size_t count)
{
    if (swapping_needed(element_size, count)) {
        auto *p = static_cast<uint8_t *>(buffer);
        for (size_t i = 0; i < count; ++i, p += element_size)
            reverse_bytes(p, element_size);
    }
    return element_size;
}

// The two areas must not overlap, as memcpy is used; the source is not changed.
void buffer_copy_swapped(void *destination, const void *source, size_t element_size,
                         size_t count)
{
    memcpy(destination, source, element_size * count);
    buffer_swap_elements(destination, element_size, count);
}

size_t file_read_swapped(void *buffer, size_t element_size, size_t count, FILE *stream)
{
    if (count == 0 || element_size == 0)
        return 0;
    // Counts whole elements only, so a trailing fragment at the end of the file is not reported or
    // turned.
    size_t read = fread(buffer, element_size, count, stream);
    // Only the elements that arrived are turned; the rest of the caller's
    // buffer is left as it was.
    buffer_swap_elements(buffer, element_size, read);
    return read;
}

// The caller's buffer is const, so when turning is needed each piece is turned in a work copy. The
// result is the number of whole elements written; 0 also stands for a failed allocation.
size_t file_write_swapped(const void *buffer, size_t element_size, size_t count, FILE *stream)
{
    if (element_size == 0 || count == 0)
        return 0;
    if (!swapping_needed(element_size, count))
        return fwrite(buffer, element_size, count, stream);
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[SWAP_CHUNK_BYTES]);
    if (!work)
        return 0;
    // Four-byte elements go 16384 at a time. For an element above 65536 bytes the division gives
    // 0, which the maximum raises to 1, and the test below then finds the buffer too small.
    size_t per_chunk = std::max<size_t>(SWAP_CHUNK_BYTES / element_size, 1);
    if (per_chunk * element_size > SWAP_CHUNK_BYTES) {
        // An element larger than the work buffer: write it through a buffer
        // of its own size.
        work.reset(new (std::nothrow) uint8_t[element_size]);
        if (!work)
            return 0;
    }
    auto *source = static_cast<const uint8_t *>(buffer);
    size_t total = 0;
    while (total < count) {
        size_t n = std::min(per_chunk, count - total);
        buffer_copy_swapped(work.get(), source + total * element_size, element_size, n);
        size_t written = fwrite(work.get(), element_size, n, stream);
        total += written;
        // A short write ends the loop, and total tells the caller how far it got.
        if (written < n)
            break;
    }
    return total;
}

// Measures by seeking to the end and back, so the stream must be seekable. Failure gives 0, the
// same as an empty file.
uint64_t file_size(FILE *stream)
{
    if (!stream)
        return 0;
    off_t here = ftello(stream);
    if (here < 0 || fseeko(stream, 0, SEEK_END) != 0)
        return 0;
    off_t end = ftello(stream);
    // The seek back comes first in the test so that the old position is restored even when the end
    // could not be read.
    if (fseeko(stream, here, SEEK_SET) != 0 || end < 0)
        return 0;
    return static_cast<uint64_t>(end);
}

FILE *file_open(const char *name, const char *mode)
{
    return fopen(name, mode);   // off_t is 64 bits on this host
}

// A larger size extends the file with zero bytes. The stream's position is not moved.
bool file_truncate(FILE *stream, uint64_t size)
{
    return stream && ftruncate(fileno(stream), static_cast<off_t>(size)) == 0;
}

// The text stays valid only until the next call. Codes without a message of their own are shown in
// hexadecimal: 9999 gives "Error Code: 0x270F".
const char *os_error_text(int code)
{
    static char text[2048];
    char work[sizeof text];
    // This is the GNU form of strerror_r, which returns the message and may leave the work buffer
    // unused; only the returned pointer counts.
    const char *message = strerror_r(code, work, sizeof work);
    if (!message || !*message || strncmp(message, "Unknown error", 13) == 0)
        snprintf(text, sizeof text, "Error Code: 0x%X", static_cast<unsigned>(code));
    else
        snprintf(text, sizeof text, "%s", message);
    size_t len = strlen(text);
    while (len > 0 && isspace(static_cast<unsigned char>(text[len - 1])))
        text[--len] = '\0';
    return text;
}

// ---------------------------------------------------------------------------
// Directory scans

namespace {

// Applies to the whole typed pattern, directory included, after trailing blanks are removed.
constexpr size_t PATTERN_MAX = 512;

// "*" matches any run of characters, "?" any one; everything else itself.
bool wildcard_match(const char *pattern, const char *name)
{
    // The latest star and the place in the name where its run currently ends; going back to these
    // two is enough, so no recursion is needed.
    const char *star = nullptr;
    const char *resume = nullptr;
    while (*name) {
        if (*pattern == '?' || (*pattern && *pattern != '*' && *pattern == *name)) {
            ++pattern;
            ++name;
        } else if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (star) {
            // A mismatch after a star lets the star take one more character. For "a*c" and "abcc"
            // the star first takes "b"; the first "c" matches but leaves one over, so the star
            // takes "bc" and the last "c" matches.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run; any other remaining pattern character means no match.
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// The directory part as an absolute path ending in '/': doubled separators
// and "." components are dropped (which never changes the file meant); ".."
// stays, since folding it could lead through a symbolic link elsewhere.
bool absolute_directory(const std::string &typed, std::string *out)
{
    std::string path = typed;
    if (path.empty() || path[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd))
            return false;
        path = std::string(cwd) + "/" + path;
    }
    std::string folded = "/";
    size_t i = 0;
    while (i < path.size()) {
        size_t next = path.find('/', i);
        if (next == std::string::npos)
            next = path.size();
        std::string part = path.substr(i, next - i);
        // Each kept component brings its own slash, so "/a//./b" becomes "/a/b/" and the root
        // alone stays "/".
        if (!part.empty() && part != ".")
            folded += part + "/";
        i = next + 1;
    }
    *out = folded;
    return true;
}

void fill_status(const struct stat &st, FILE_STATUS *status)
{
    status->is_directory = S_ISDIR(st.st_mode);
    status->is_regular = S_ISREG(st.st_mode);
    status->size = static_cast<uint64_t>(st.st_size);
    time_t when = st.st_mtime;
    // A time that cannot be converted leaves a zeroed date rather than an undefined one.
    if (!localtime_r(&when, &status->modified))
        memset(&status->modified, 0, sizeof status->modified);
}

}   // namespace

// Wildcards work in the last component only; the directory part is taken literally. An unusable
// pattern, a directory that cannot be opened and a scan without matches all give SCPE_ARG, and the
// routine is then not called.
sim_status dir_scan(const char *pattern, dir_entry_routine routine, void *context)
{
    std::string text = pattern ? pattern : "";
    while (!text.empty() && isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    // A longer pattern is refused rather than cut, so that it can never
    // stand for another file.
    if (text.empty() || text.size() > PATTERN_MAX)
        return SCPE_ARG;
    size_t slash = text.find_last_of('/');
    std::string typed_dir = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    std::string name_pattern = slash == std::string::npos ? text : text.substr(slash + 1);
    std::string directory;
    // A pattern ending in '/' names no file and is refused.
    if (name_pattern.empty() || !absolute_directory(typed_dir, &directory))
        return SCPE_ARG;
    DIR *dir = opendir(directory.c_str());
    if (!dir)
        return SCPE_ARG;
    // Names are collected and the directory closed before the routine runs, so it may delete or
    // create files without disturbing the scan. Sorting also makes the order independent of the
    // file system.
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        if (wildcard_match(name_pattern.c_str(), name))
            names.emplace_back(name);
    }
    closedir(dir);
    if (names.empty())
        return SCPE_ARG;
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string full = directory + name;
        struct stat st;
        // stat describes the target of a symbolic link; lstat is the fallback for a link whose
        // target is gone, so the link is still listed.
        if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0)
            continue;   // vanished since it was listed
        FILE_STATUS status;
        fill_status(st, &status);
        // The size is passed as its low and high 32 bits: 5 GiB, 0x140000000, arrives as
        // 0x40000000 and 1.
        routine(directory.c_str(), name.c_str(), static_cast<uint32_t>(status.size),
                static_cast<uint32_t>(status.size >> 32), &status, context);
    }
    return SCPE_OK;
}

// ---------------------------------------------------------------------------
// Host file and process operations

bool host_is_directory(const char *path)
{
    struct stat st;
    // Links are followed, so a link to a directory counts as one; a path that cannot be examined
    // gives false.
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns 0 or the errno value itself. A symbolic link is removed, not its target.
int host_remove_file(const char *path)
{
    return unlink(path) == 0 ? 0 : errno;
}

namespace {

// Closes its descriptor on every way out of the scope. Setting fd to -1 takes the descriptor out
// of its care.
struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            close(fd);
    }
};

// write may take only part of the data, so the loop goes on from the first byte not yet taken.
bool write_all(int fd, const char *data, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}   // namespace

// error is set only when the result is false. A failure after the truncation leaves a partial
// destination behind, which is not removed.
bool host_copy_file(const char *source, const char *destination, std::string *error)
{
    // The errno value is passed in as an argument, so it is read before the closers run and can
    // change it.
    auto fail = [error](int code) {
        *error = os_error_text(code);
        return false;
    };
    FdCloser in{open(source, O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0)
        return fail(errno);
    struct stat from;
    if (fstat(in.fd, &from) != 0)
        return fail(errno);
    if (S_ISDIR(from.st_mode))
        return fail(EISDIR);
    // Opened without truncation first: when the destination is the source
    // itself, truncating it would destroy the data being copied.
    FdCloser out{open(destination, O_WRONLY | O_CREAT | O_CLOEXEC, from.st_mode & 0777)};
    if (out.fd < 0)
        return fail(errno);
    struct stat to;
    if (fstat(out.fd, &to) != 0)
        return fail(errno);
    // Comparing device and inode also catches hard links and symbolic links to the source, which a
    // comparison of names would miss.
    if (to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
        *error = "Source and destination are the same file";
        return false;
    }
    // Old contents are discarded only now, when the two files are known to differ.
    if (ftruncate(out.fd, 0) != 0)
        return fail(errno);
    std::vector<char> buffer(65536);
    for (;;) {
        ssize_t n = read(in.fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            break;
        if (!write_all(out.fd, buffer.data(), static_cast<size_t>(n)))
            return fail(errno);
    }
    // The copy keeps the source's modification time, as the host's own
    // file copy does.
    struct timespec times[2] = {from.st_atim, from.st_mtim};
    // Set after the last write, because each write would renew the modification time. A failure
    // here does not fail the copy.
    futimens(out.fd, times);
    // Closed by hand because a delayed write error may surface only in close, and the closer would
    // ignore it. The closer is disarmed first so that the number is not closed twice.
    int fd = out.fd;
    out.fd = -1;
    if (close(fd) != 0)
        return fail(errno);
    return true;
}

// Waits for the command and returns its exit status, 128 plus the signal number when a signal
// ended it, or -1 when it could not be started or waited for.
int host_run_shell(const char *command)
{
    const char *shell = getenv("SHELL");
    if (!shell || !*shell)
        shell = "/bin/sh";
    // The child starts with the default handling of the signals this
    // process catches or ignores; meanwhile this process ignores the
    // keyboard's interrupt and quit, which belong to the command (as the C
    // library's system() does).
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return -1;
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP})
        sigaddset(&defaults, sig);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The signal mask is inherited, so an empty one is set to keep signals blocked here from
    // staying blocked in the command.
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    struct sigaction ignore, old_int, old_quit;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Ignored before the child is started, so a Ctrl-C right after the start cannot reach this
    // process. The old actions are kept for restoring below.
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);

    // argv needs writable text, so the three arguments are copied into strings that live until the
    // child has been started.
    std::string shell_copy = shell, option = "-c", line = command ? command : "";
    char *argv[] = {shell_copy.data(), option.data(), line.data(), nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, shell, nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    int result = -1;
    if (rc == 0) {
        int status;
        pid_t done;
        do {
            done = waitpid(pid, &status, 0);
        } while (done < 0 && errno == EINTR);
        // A command killed by SIGKILL, signal 9, gives 137, as shells report it.
        if (done == pid)
            result = WIFEXITED(status) ? WEXITSTATUS(status)
                     : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                           : -1;
    } else {
        // posix_spawn returns its error code instead of setting errno, so it is stored there for
        // the caller.
        errno = rc;
    }
    // Kept across the sigaction calls, so the caller sees why the command failed to run.
    int saved = errno;
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    errno = saved;
    return result;
}

// The caller owns the returned stream, and closing it also frees the file's space. On failure the
// result is null and error holds the reason.
FILE *host_temp_file(const char *prefix, std::string *error)
{
    const char *dir = getenv("TMPDIR");
    if (!dir || !*dir)
        dir = "/tmp";
    std::string name = std::string(dir) + "/" + prefix + "XXXXXX";
    // Replaces the six X characters in place and creates the file under that unused name, so the
    // string must be writable.
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = os_error_text(errno);
        return nullptr;
    }
    // The name is removed at once while the open descriptor keeps the data, so nothing is left
    // behind even if the program ends abruptly.
    unlink(name.c_str());
    FILE *file = fdopen(fd, "w+");
    if (!file) {
        *error = os_error_text(errno);
        // The stream never took over the descriptor, so it is closed here, after the error text
        // has been made from errno.
        close(fd);
    }
    return file;
}
