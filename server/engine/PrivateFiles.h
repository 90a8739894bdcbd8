#pragma once

#include <string>
#include <vector>

// The server's own files in the folder it runs in: its configuration (cfg/)
// and its log (error.log). The current directory is the default document
// folder, so a served folder may well hold them; they are never served
// (they answer as missing files), whatever case or "." segments the URL
// spells them with.
class PrivateFiles {
public:
    // The names, in the server's folder, that are never served.
    static const char* const NAMES[2];

    // Notes where the server's own files lie below root, a served folder as
    // routing spells it (absolute), when they lie below it at all; also when
    // root itself lies inside one of them. serverFolder: where the server
    // runs.
    void addServedFolder(const char* root, const char* serverFolder);

    // True when path, a file-system path routing built below a served
    // folder, names one of the server's own files or lies inside its cfg
    // folder.
    bool covers(const char* path) const;

    bool empty() const { return paths.empty(); }

private:
    std::vector<std::string> paths; // normalised (see normalised in the .cpp)
};
