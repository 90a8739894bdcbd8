/*
 * Builds the routing tables from optional text files in a configuration folder. Each line of the
 * virtual-directory and interpreter files is trimmed, skipped when blank or a '#' comment, and
 * parsed into an ordered RoutingTable; the MIME file goes whole to MimeTypeMap. load clears both
 * routing tables, then reads vdir, mime and cgi in that order. A missing file is silent, while a
 * read failure or a skipped line is reported to the control at level -1 when one is given.
 * hideServerFiles rebuilds the private-file list from the table contents, so it only sees virtual
 * directories loaded before it.
 */
#include "RoutingTables.h"

#include "ErrorText.h"
#include "PathResolver.h"

#include "WException.h"
#include "WFile.h"
#include "ZorvaneControl.h"

const char* const RoutingTables::PHP_BUILT_IN = "PHPBuildIn";

// Linear search: a repeated key overwrites its value in place and keeps its first position, e.g.
// put("/a/", X) then put("/a/", Y) leaves one entry at its old index with value Y.
void RoutingTable::put(const WString& key, const WString& value)
{
    for (RoutingEntry& e : items) {
        if (e.key.equals(key)) {
            e.value = value;
            return;
        }
    }
    items.push_back(RoutingEntry {key, value});
}

// Whole-key comparison; the returned pointer points into items, so a put that adds a key, or a
// clear, may invalidate it.
const WString* RoutingTable::find(const char* key) const
{
    for (const RoutingEntry& e : items) {
        if (e.key.equals(key)) {
            return &e.value;
        }
    }
    return nullptr;
}

namespace {

// Trimmed line without comments; false for lines that carry no entry.
bool entryText(const WString& raw, WString& out)
{
    out = raw;
    out.trim();
    // Only a leading '#' marks a comment ("  # x" trims to "# x" and is skipped); a '#' later in
    // the line stays part of the entry.
    return out.length() > 0 && !out.startsWith('#');
}

void report(ZorvaneControl* control, const char* text)
{
    if (control != nullptr) {
        control->log(text, -1);
    }
}

// Reads every line of an optional file; a missing file reads as empty.
template <typename LineHandler>
void readLines(const char* path, ZorvaneControl* control, LineHandler handle)
{
    try {
        WFile file;
        file.open(path, false);
        WString line;
        unsigned lineNumber = 0;
        // lineNumber counts blank and comment lines too, so a report names the line as it stands
        // in the file.
        while (file.readln(line)) {
            lineNumber++;
            handle(line, lineNumber);
        }
        file.close();
    } catch (WFileNotFoundException&) {
        // an optional file
    } catch (WException& e) {
        report(control, WFormattedString("Cannot read %s, its entries are ignored: %s", path, describeError(e).getBuf()));
    }
}

} // namespace

bool RoutingTables::addVirtualDirectoryLine(const char* line, WString& why)
{
    WString text;
    if (!entryText(line, text)) {
        // Blank and comment lines count as handled, so they are never reported as skipped.
        return true;
    }
    WString alias;
    WString folder;
    // Text before the ';' is the alias, text after it the folder.
    text.split(";", alias, folder, true);
    folder.replace('\\', '/');
    if (folder.length() == 0) {
        why = "virtual directory without a folder";
        return false;
    }
    // Example: "img;C:\pics" gives the alias "/img/" and the folder "C:/pics", made absolute; an
    // empty alias becomes "/".
    if (!alias.startsWith('/')) {
        alias = WString("/") + alias;
    }
    // An alias names a whole folder: '/img' must not take '/imgfoo'.
    if (alias.charAt(alias.length() - 1) != '/') {
        alias.append('/');
    }
    // Lower case because matching runs against the lower-cased request path.
    alias.toLowerCase();
    virtualDirectories.put(alias, PathResolver::absoluteFolder(folder));
    return true;
}

bool RoutingTables::addInterpreterLine(const char* line, WString& why)
{
    WString text;
    if (!entryText(line, text)) {
        return true;
    }
    WString keys;
    WString command;
    text.split(";", keys, command, true);
    bool any = false;
    const char* p = keys.getBuf();
    // Keys are separated by spaces or tabs and all share one command: ".php .php5;cmd" adds two
    // entries.
    while (*p != '\0') {
        while (*p == ' ' || *p == '\t') {
            p++;
        }
        const char* start = p;
        while (*p != '\0' && *p != ' ' && *p != '\t') {
            p++;
        }
        if (p > start) {
            interpreters.put(WString(start, (unsigned long)(p - start)), command);
            any = true;
        }
    }
    // Reached when the part before ';' is empty or only blanks.
    if (!any) {
        why = "interpreter without a key";
        return false;
    }
    return true;
}

void RoutingTables::loadVirtualDirectories(const char* path, ZorvaneControl* control)
{
    readLines(path, control, [&](const WString& line, unsigned number) {
        WString why;
        if (!addVirtualDirectoryLine(line, why)) {
            report(
                control, WFormattedString("%s, line %u skipped (%s): %s", path, number, why.getBuf(), line.getBuf()));
        }
    });
}

void RoutingTables::loadInterpreters(const char* path, ZorvaneControl* control)
{
    readLines(path, control, [&](const WString& line, unsigned number) {
        WString why;
        if (!addInterpreterLine(line, why)) {
            report(
                control, WFormattedString("%s, line %u skipped (%s): %s", path, number, why.getBuf(), line.getBuf()));
        }
    });
}

void RoutingTables::loadMimeTypes(const char* path, ZorvaneControl* control)
{
    try {
        mimeTypes.load(path);
    } catch (WException& e) {
        // Resets to an empty map so that nothing from a partial load survives.
        mimeTypes = MimeTypeMap();
        report(control,
            WFormattedString("Cannot load MIME types, every file is sent as text/plain: %s", describeError(e).getBuf()));
    }
}

void RoutingTables::hideServerFiles(const char* documentRoot)
{
    // Rebuilt from scratch, so a repeated call does not keep folders from an earlier one.
    privateFiles = PrivateFiles();
    privateFiles.addServedFolder(documentRoot, ".");
    for (const RoutingEntry& vdir : virtualDirectories.entries()) {
        privateFiles.addServedFolder(vdir.value, ".");
    }
}

void RoutingTables::load(ZorvaneControl* control, const char* folder)
{
    // Cleared first so that a reload keeps no entries from earlier files.
    virtualDirectories.clear();
    interpreters.clear();
    loadVirtualDirectories(WString(folder) + "/vdir.txt", control);
    loadMimeTypes(WString(folder) + "/mime.txt", control);
    loadInterpreters(WString(folder) + "/cgi.txt", control);
}
