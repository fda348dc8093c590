// File helpers: path normalisation and the parts of a path.
#pragma once

// Normalises path (quotes removed, made absolute against the current
// directory, '\' turned into '/', "//", "/./" and "/../" folded) and returns,
// concatenated in the order of the letters, f the whole path, p its directory
// (through the last '/'), n the name without extension and x the extension
// with its dot.  Without letters the result is the path without its quotes.
// The result is a new heap text the caller frees; NULL on failure.
char *file_path_parts(const char *path, const char *letters);
