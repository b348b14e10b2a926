// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/StaticSite.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// A site larger than this is not a game's site: the server refuses to hold it.
constexpr std::uintmax_t MaxSiteBytes = 256u * 1024 * 1024;
// Together with MaxSiteBytes, load() checks this before reading each file, so with 2000 files
// already held the next one fails the whole load rather than being skipped.
constexpr std::size_t MaxSiteFiles = 2000;

// Pairs a file-name ending with the media type MediaType() returns for it.
struct TypeByEnding
{
    std::string_view ending;
    std::string_view type;
};

// MediaType() scans these in order and takes the first ending that matches; the match is
// case-sensitive, so "logo.PNG" falls through to application/octet-stream.
constexpr std::array<TypeByEnding, 17> Types = {{
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".wasm", "application/wasm"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".ico", "image/x-icon"},
    {".wav", "audio/wav"},
    {".txt", "text/plain; charset=utf-8"},
    {".lang", "text/plain; charset=utf-8"},
    {".woff2", "font/woff2"},
    {".xml", "application/xml"},
}};

// Builds a quoted tag from the 64-bit hash as hex digits, then the body's decimal length and the
// suffix; a 5-byte body with suffix "-gzip" gives a tag ending in 5-gzip", so a file's gzipped and
// plain forms carry different tags.
std::string entityTag(std::string_view body, std::string_view suffix)
{
    // FNV-1a over the bytes: a change of the file changes the tag.
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : body) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    static constexpr char Hex[] = "0123456789abcdef";
    std::string tag = "\"";
    // The shifts 60, 56, ... 0 emit the hash's nibbles from the most significant, always 16 digits
    // with leading zeros kept.
    for (int shift = 60; shift >= 0; shift -= 4) {
        tag.push_back(Hex[(hash >> shift) & 15]);
    }
    tag += std::to_string(body.size());
    tag += suffix;
    tag.push_back('"');
    return tag;
}

// Value of one hex digit in either case, or -1, so find() leaves a malformed escape as literal
// text.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::string_view MediaType(std::string_view name)
{
    for (const TypeByEnding& entry : Types) {
        if (name.size() >= entry.ending.size() &&
            name.substr(name.size() - entry.ending.size()) == entry.ending) {
            return entry.type;
        }
    }
    return "application/octet-stream";
}

// Compresses body in one deflate call into a buffer sized from deflateBound plus slack, so
// Z_FINISH can end the stream in one pass; false if setup fails or the stream did not end, and out
// is then cut to whatever was produced.
bool GzipCompress(std::string_view body, std::string& out)
{
    z_stream stream{};
    // Window bits 15 + 16 ask zlib for the gzip wrapper.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return false;
    }
    out.resize(deflateBound(&stream, static_cast<uLong>(body.size())) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

// Inserts ServerMarker on its own line right after the first head start tag, found
// case-insensitively in a lowercased copy whose offsets match the original because tolower keeps
// the length; a page with no head tag comes back unchanged.
std::string WithServerMarker(std::string_view html)
{
    std::string lower(html);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::size_t head = lower.find("<head>");
    if (head == std::string::npos) {
        head = lower.find("<head ");
    }
    if (head == std::string::npos) {
        return std::string(html);
    }
    const std::size_t end = lower.find('>', head);
    std::string marked(html.substr(0, end + 1));
    marked.push_back('\n');
    marked += StaticSite::ServerMarker;
    marked += html.substr(end + 1);
    return marked;
}

// Stores the file under name, replacing any earlier one, with its type, the marked body for the
// top-level index.html, an optional gzip copy and both tags.
void StaticSite::add(const std::string& name, std::string body)
{
    SiteFile file;
    file.type = MediaType(name);
    if (name == "index.html") {
        body = WithServerMarker(body);
    }
    file.body = std::move(body);
    std::string gzipped;
    // Compression must save a tenth to be worth the client's work.
    if (GzipCompress(file.body, gzipped) && gzipped.size() < file.body.size() - file.body.size() / 10) {
        file.gzipped = std::move(gzipped);
    }
    file.etag = entityTag(file.body, "");
    // With no gzip form the gzip tag equals the plain tag, since the same bytes are sent either
    // way.
    file.gzipEtag = file.gzipped.empty() ? file.etag : entityTag(file.body, "-gzip");
    m_files[name] = std::move(file);
}

// Walks folder recursively, skipping symlinks and non-regular files, and adds each file under its
// path relative to folder with forward slashes; fails when the folder is missing, on a read error,
// past the size or count limit, or when no top-level index.html exists.
bool StaticSite::load(const std::string& folder, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = fs::path(folder);
    if (!fs::is_directory(root, ec)) {
        error = "the site folder " + folder + " is not a folder";
        return false;
    }
    std::uintmax_t total = 0;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink(ec) || !it->is_regular_file(ec)) {
            continue;
        }
        const std::string name = fs::relative(it->path(), root, ec).generic_string();
        // Only a relative path whose first character is a dot is skipped: ".git/config" is left
        // out, "img/.cache" is not.
        if (ec || name.empty() || name.front() == '.') {
            continue;
        }
        // The limit is checked on sizes the file system reports, before the file is read.
        total += it->file_size(ec);
        if (total > MaxSiteBytes || m_files.size() >= MaxSiteFiles) {
            error = "the site folder " + folder + " is too large to hold in memory";
            return false;
        }
        std::ifstream in(it->path(), std::ios::binary);
        std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A read that stops at end of file sets eof and counts as success; any other stream
        // failure fails the load.
        if (!in.good() && !in.eof()) {
            error = "cannot read " + it->path().string();
            return false;
        }
        add(name, std::move(body));
    }
    if (ec) {
        error = "cannot read the site folder " + folder + ": " + ec.message();
        return false;
    }
    // The root page must exist, since find() maps "/" to it.
    if (m_files.find("index.html") == m_files.end()) {
        error = "the site folder " + folder + " has no index.html";
        return false;
    }
    return true;
}

// Drops the query and fragment, requires a leading slash, percent-decodes the rest and treats an
// empty path as index.html: "/a%20b.css?v=2" looks up "a b.css", "/" looks up "index.html", and a
// target without a slash finds nothing.
const SiteFile* StaticSite::find(std::string_view target) const
{
    target = target.substr(0, target.find_first_of("?#"));
    if (target.empty() || target.front() != '/') {
        return nullptr;
    }
    std::string name;
    for (std::size_t i = 1; i < target.size(); ++i) {
        // i + 2 < size requires both hex digits to be present; a trailing "%4" or "%zz" is kept as
        // written.
        if (target[i] == '%' && i + 2 < target.size() && hexValue(target[i + 1]) >= 0 &&
            hexValue(target[i + 2]) >= 0) {
            name.push_back(static_cast<char>(hexValue(target[i + 1]) * 16 + hexValue(target[i + 2])));
            i += 2;
        } else {
            name.push_back(target[i]);
        }
    }
    if (name.empty()) {
        name = "index.html";
    }
    const auto found = m_files.find(name);
    return found == m_files.end() ? nullptr : &found->second;
}

// Sums the plain and gzipped bodies of every file, without the map's or the tags' own memory.
std::size_t StaticSite::bytes() const
{
    std::size_t total = 0;
    for (const auto& [name, file] : m_files) {
        total += file.body.size() + file.gzipped.size();
    }
    return total;
}
