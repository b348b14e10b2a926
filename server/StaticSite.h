// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

// One file of the site, held in memory from the start with everything a
// response needs.
struct SiteFile
{
    std::string_view type; // the media type
    std::string body;
    // The body compressed with gzip, or empty when that would not save much.
    std::string gzipped;
    // Strong entity tags, quoted, of the two forms.
    std::string etag;
    std::string gzipEtag;
};

// The browser's site as scripts/web_build.sh makes it, read once at the
// start: every regular file below the folder, each compressed once, and only
// those ever served. A request names a file by its path in the folder; no
// path leads anywhere else, since nothing is read from the disk after the
// start.
class StaticSite
{
public:
    // The element the page looks for to offer "Play online".
    static constexpr std::string_view ServerMarker = R"(<meta name="tumblevale-server" content="1">)";

    // Reads the folder; false with error set when it cannot be read or holds
    // no index.html. The site's index.html gets the server marker in its head.
    bool load(const std::string& folder, std::string& error);

    // The file a request's target names ("/" is index.html; a query is
    // ignored), or null.
    const SiteFile* find(std::string_view target) const;
    std::size_t fileCount() const { return m_files.size(); }
    std::size_t bytes() const;

    // Adds one file as if it had been read; name is its path in the folder.
    void add(const std::string& name, std::string body);

private:
    std::map<std::string, SiteFile, std::less<>> m_files;
};

// The media type of a file by its name's ending.
std::string_view MediaType(std::string_view name);

// body compressed with gzip at the best level; false when zlib failed.
bool GzipCompress(std::string_view body, std::string& out);

// index.html with the server marker after its <head> tag; unchanged when it
// has no head.
std::string WithServerMarker(std::string_view html);
