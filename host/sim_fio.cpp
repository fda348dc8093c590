// File helpers: path normalisation and the parts of a path.

#include "host/sim_fio.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string without_quotes(const char *path)
{
    size_t len = strlen(path);
    if (len >= 2 && (path[0] == '"' || path[0] == '\'') && path[len - 1] == path[0])
        return std::string(path + 1, len - 2);
    return path;
}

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
    while (i <= path.size()) {
        size_t next = path.find('/', i);
        if (next == std::string::npos)
            next = path.size();
        std::string part = path.substr(i, next - i);
        bool last = next == path.size();
        if (part == ".." && !last) {
            // Drop the component before, never the root.
            if (out.size() > base) {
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
    if (text.size() > 1 && text[1] == ':')
        text[0] = static_cast<char>(toupper(static_cast<unsigned char>(text[0])));
    text = fold_components(text);
    size_t slash = text.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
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
        default: break;
        }
    }
    return strdup(result.c_str());
}
