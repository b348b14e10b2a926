// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "formats/PreferenceFile.h"

#include "formats/Numbers.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <algorithm>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view LineEnd = "\r\n";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char foldAsciiCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Keys match with the letters A-Z compared without regard to case; every
// other byte, including those of non-ASCII letters, must match exactly.
bool keysMatch(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAsciiCase(a[i]) != foldAsciiCase(b[i])) {
            return false;
        }
    }
    return true;
}

// A file without the mark holds ISO 8859-1: every byte is the character of the
// same code, which takes two bytes in UTF-8 from 0x80 upwards.
std::string latin1ToUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text.push_back(c);
        } else {
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

// A value or key cannot hold a line break in the file; one that reached us
// would split the entry into two lines on the next reading, so it is turned
// into a blank.
std::string withoutLineBreaks(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        if (isLineBreak(c)) {
            c = ' ';
        }
    }
    return result;
}

// File names are UTF-8 texts; the path type needs to be told so on systems
// whose narrow strings use another code page.
fs::path toPath(const std::string& fileName)
{
    return fs::path(std::u8string(fileName.begin(), fileName.end()));
}

// Reads the whole stream, which is expected to hold about expectedSize bytes;
// nothing on failure or when it holds more than limit bytes.
std::optional<std::string> readAll(std::istream& in, std::uintmax_t expectedSize, std::uintmax_t limit)
{
    std::string bytes;
    // One buffer of the right size from the start: a large file then costs one
    // copy instead of a chain of ever larger ones.
    bytes.reserve(static_cast<std::size_t>(std::min(expectedSize, limit)));
    // The chunk buffer lives on the heap: a stack can be as small as 64 KiB
    // (WebAssembly's, as Emscripten sets it by default since 3.1.27).
    std::vector<char> buffer(64 * 1024);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        bytes.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > limit) {
            return std::nullopt;
        }
        if (in.eof()) {
            break;
        }
    }
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

// How an attempt to write the new file under one name went.
enum class Attempt { Done, NameTaken, Failed };

#ifndef _WIN32
// Whether the file open as fd is still the one the name stands for.
bool stillNamed(int fd, const fs::path& path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}
#endif

// Creates temporary, which must not exist yet, writes bytes into it durably
// and renames it over target. permissions, when given, are set before any byte
// is written. NameTaken when the name is in use; on any other failure the new
// file is removed again and target keeps its old content.
//
// From its creation to its rename the new file carries a lock, which the
// system drops when the writer dies: a file under a name of ours without that
// lock was left by a write that was killed, and removeAbandoned may take its
// name back.
Attempt writeInPlaceOf(const fs::path& temporary, const fs::path& target, std::string_view bytes,
                       const std::optional<fs::perms>& permissions)
{
#ifndef _WIN32
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          permissions ? 0600 : 0666);
    if (fd < 0) {
        return errno == EEXIST ? Attempt::NameTaken : Attempt::Failed;
    }
    // Where the system offers no locks the write goes ahead without one; its
    // file, if it is killed, then simply stays.
    ::flock(fd, LOCK_EX);
    // Another writer may have taken the name back before the lock was ours;
    // the name is then its file, which is left alone.
    if (!stillNamed(fd, temporary)) {
        ::close(fd);
        return Attempt::NameTaken;
    }
    bool ok = true;
    if (permissions) {
        ok = ::fchmod(fd, static_cast<mode_t>(*permissions) & 07777) == 0;
    }
    std::size_t written = 0;
    while (ok && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
        } else {
            written += static_cast<std::size_t>(n);
        }
    }
    if (ok) {
        ok = ::fsync(fd) == 0;
    }
    // Renamed while the lock is held, so that nobody takes the name back
    // between the last byte and the rename.
    if (ok) {
        std::error_code ec;
        fs::rename(temporary, target, ec);
        ok = !ec;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
    }
    if (::close(fd) != 0) {
        ok = false;
    }
    return ok ? Attempt::Done : Attempt::Failed;
#else
    // CREATE_NEW refuses a name that is taken, in the same step that creates
    // the file, as O_EXCL does; the bytes reach the disk before the file is
    // renamed into place. No other program may open the file while it is
    // written, which keeps removeAbandoned away from it.
    const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Attempt::NameTaken
                                                                           : Attempt::Failed;
    }
    bool ok = true;
    std::size_t written = 0;
    while (ok && written < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD done = 0;
        ok = ::WriteFile(file, bytes.data() + written, chunk, &done, nullptr) != 0 && done > 0;
        written += done;
    }
    if (ok) {
        ok = ::FlushFileBuffers(file) != 0;
    }
    if (::CloseHandle(file) == 0) {
        ok = false;
    }
    if (ok && permissions) {
        std::error_code ec;
        fs::permissions(temporary, *permissions, fs::perm_options::replace, ec);
        ok = !ec;
    }
    // The old file is replaced explicitly, and the move finishes on the disk
    // before returning, so that no standard library's choice of flags can
    // leave the old file in place or the new name pointing at nothing after a
    // power cut.
    if (ok) {
        ok = ::MoveFileExW(temporary.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    if (!ok) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    }
    return ok ? Attempt::Done : Attempt::Failed;
#endif
}

// Removes the file under a name of ours if a killed write left it there, so
// that killed writes do not pile up files beside the settings. A file that a
// living writer is still writing, or anything but a plain file, stays.
// Returns whether the name is free now.
bool removeAbandoned(const fs::path& temporary)
{
#ifndef _WIN32
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT;
    }
    struct stat opened {};
    bool removed = false;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && stillNamed(fd, temporary)) {
        removed = ::unlink(temporary.c_str()) == 0;
    }
    ::close(fd);
    return removed;
#else
    // A writer keeps its file open, unshared, until the file is renamed, so
    // deleting only succeeds once nobody is writing it.
    return ::DeleteFileW(temporary.c_str()) != 0 || ::GetLastError() == ERROR_FILE_NOT_FOUND;
#endif
}

// Makes a rename in directory survive a power cut; nothing to do where the
// system does not offer it.
void syncDirectory([[maybe_unused]] const fs::path& directory)
{
#ifndef _WIN32
    const fs::path dir = directory.empty() ? fs::path(".") : directory;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

} // namespace

PreferenceFile::~PreferenceFile()
{
    Close();
}

bool PreferenceFile::Open(const std::string& fileName)
{
    Close();
    m_fileName = fileName;
    m_changed = false;
    m_mark = true;

    const fs::path path = toPath(fileName);
    // A name that ends in no file (empty, or a directory's name with a
    // trailing separator) can neither be read nor written, and neither can a
    // name with a NUL in it: the system would stop reading the name there and
    // take another file.
    if (!path.has_filename() || fileName.find('\0') != std::string::npos) {
        m_access = Access::Unreadable;
        return false;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        m_access = Access::Missing;
        return false;
    }
    // Anything but a plain file (a directory, a pipe, a device) or a file whose
    // kind cannot even be told is not read: reading a pipe could block and
    // reading a device might never end.
    if (status.type() != fs::file_type::regular) {
        m_access = Access::Unreadable;
        return false;
    }

    // A file too large for any settings or language file (a sparse file can
    // claim terabytes) would hold the game for minutes or exhaust its memory;
    // it reads as empty and keeps its bytes, like a file that cannot be read.
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > MaxFileBytes) {
        m_access = Access::Unreadable;
        return false;
    }

    std::optional<std::string> bytes;
    {
        std::fstream probe(path, std::ios::binary | std::ios::in | std::ios::out);
        if (probe.is_open()) {
            m_access = Access::ReadWrite;
            bytes = readAll(probe, ec ? 0 : size, MaxFileBytes);
        }
    }
    if (!bytes) {
        std::ifstream in(path, std::ios::binary);
        if (in.is_open()) {
            m_access = Access::ReadOnly;
            bytes = readAll(in, ec ? 0 : size, MaxFileBytes);
        }
    }
    if (!bytes) {
        m_access = Access::Unreadable;
        return false;
    }

    load(*bytes);
    return true;
}

void PreferenceFile::openBytes(std::string_view bytes)
{
    Close();
    m_access = Access::InMemory;
    load(bytes);
}

std::string PreferenceFile::writtenBytes() const
{
    return serialise();
}

void PreferenceFile::load(std::string_view bytes)
{
    m_mark = !bytes.empty();
    if (bytes.starts_with(ByteOrderMark)) {
        parse(bytes.substr(ByteOrderMark.size()));
    } else {
        parse(latin1ToUtf8(bytes));
    }
}

void PreferenceFile::parse(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && isLineBreak(text[pos])) {
            ++pos;
        }
        const std::size_t start = pos;
        while (pos < text.size() && !isLineBreak(text[pos])) {
            ++pos;
        }
        if (pos > start) {
            parseLine(text.substr(start, pos - start));
        }
    }
}

void PreferenceFile::parseLine(std::string_view line)
{
    while (!line.empty() && isBlank(line.front())) {
        line.remove_prefix(1);
    }
    if (line.empty()) {
        return;
    }
    if (line.front() == ';') {
        line.remove_prefix(1);
        if (!line.empty() && line.front() == ' ') {
            line.remove_prefix(1);
        }
        m_entries.push_back({EntryKind::Comment, std::string(line), {}});
        return;
    }
    if (line.front() == '[') {
        line.remove_prefix(1);
        m_entries.push_back({EntryKind::Group, std::string(line.substr(0, line.find(']'))), {}});
        return;
    }
    const std::size_t equals = line.find('=');
    std::string_view key = line.substr(0, equals);
    while (!key.empty() && isBlank(key.back())) {
        key.remove_suffix(1);
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
        value = line.substr(equals + 1);
        while (!value.empty() && isBlank(value.front())) {
            value.remove_prefix(1);
        }
    }
    m_entries.push_back({EntryKind::Key, std::string(key), std::string(value)});
}

// The index of the first key entry that matches, or the index of the first
// group entry (the end of the entries when there is none) with the key not
// found: keys after the first group line are never found, and that index is
// also where a new key belongs.
std::size_t PreferenceFile::findIndex(std::string_view key) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries[i];
        if (entry.kind == EntryKind::Group) {
            return i;
        }
        if (entry.kind == EntryKind::Key && keysMatch(entry.key, key)) {
            return i;
        }
    }
    return m_entries.size();
}

std::string PreferenceFile::ReadText(std::string_view key, std::string_view fallback) const
{
    if (m_access == Access::NotOpen) {
        return std::string(fallback);
    }
    const std::size_t index = findIndex(key);
    if (index < m_entries.size() && m_entries[index].kind == EntryKind::Key) {
        return std::string(trimmed(m_entries[index].value));
    }
    return std::string(fallback);
}

int PreferenceFile::ReadNumber(std::string_view key) const
{
    return TextToInt(ReadText(key, "0"));
}

void PreferenceFile::WriteText(std::string_view key, std::string_view value)
{
    if (m_access == Access::NotOpen) {
        return;
    }
    const std::size_t index = findIndex(key);
    if (index < m_entries.size() && m_entries[index].kind == EntryKind::Key) {
        m_entries[index].key = withoutLineBreaks(key);
        m_entries[index].value = withoutLineBreaks(value);
    } else {
        // Before the first group line, or at the end when there is none. When
        // the very first entry is a group line, the key goes in front of it,
        // the only place where it can be read back.
        m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(index),
                         Entry{EntryKind::Key, withoutLineBreaks(key), withoutLineBreaks(value)});
    }
    m_changed = true;
}

void PreferenceFile::WriteNumber(std::string_view key, int value)
{
    WriteText(key, IntToText(value));
}

void PreferenceFile::Close()
{
    // A file open for reading only keeps its content; so does one that exists
    // but could not be read, since writing only the new keys would lose all
    // the others.
    if (m_changed && (m_access == Access::ReadWrite || m_access == Access::Missing)) {
        writeBack();
    }
    m_access = Access::NotOpen;
    m_changed = false;
    m_mark = false;
    m_fileName.clear();
    std::vector<Entry>().swap(m_entries);
}

std::string PreferenceFile::serialise() const
{
    std::string out;
    if (m_mark) {
        out += ByteOrderMark;
        out += LineEnd;
    }
    for (const Entry& entry : m_entries) {
        switch (entry.kind) {
        case EntryKind::Group:
            out += '[';
            out += entry.key;
            out += ']';
            break;
        case EntryKind::Comment:
            out += "; ";
            out += entry.key;
            break;
        case EntryKind::Key:
            out += entry.key;
            out += " = ";
            out += entry.value;
            break;
        }
        out += LineEnd;
    }
    return out;
}

// The new content goes into a fresh file beside the old one, which is renamed
// over the old file only once it is complete on disk. A crash or a full disk
// at any moment leaves either the old file or the new one, never a part.
bool PreferenceFile::writeBack() const
{
    fs::path target = toPath(m_fileName);
    std::error_code ec;
    const fs::file_status linkStatus = fs::symlink_status(target, ec);
    std::optional<fs::perms> permissions;

    if (m_access == Access::Missing) {
        // A file that turned up since Open belongs to someone else; it is not
        // replaced by values that never saw its content.
        if (linkStatus.type() != fs::file_type::not_found) {
            return false;
        }
    } else {
        // A link is followed, so that the file it points to is replaced and
        // the link stays a link.
        if (linkStatus.type() == fs::file_type::symlink) {
            target = fs::canonical(target, ec);
            if (ec) {
                return false;
            }
        }
        const fs::file_status status = fs::status(target, ec);
        if (status.type() == fs::file_type::regular) {
            permissions = status.permissions();
        } else if (status.type() != fs::file_type::not_found) {
            return false;
        }
    }

    const std::string content = serialise();
    const fs::path directory = target.parent_path();
    // The new file's name is the file's own with a suffix no other program
    // uses; a name that a living writer holds, or that something else took,
    // gives way to the next one.
    int attempt = 0;
    for (int tries = 0; tries < 200 && attempt < 100; ++tries) {
        fs::path name = target.filename();
        name += attempt == 0 ? std::string(".tumblevale-new") : ".tumblevale-new" + IntToText(attempt);
        const fs::path temporary = directory / name;
        switch (writeInPlaceOf(temporary, target, content, permissions)) {
        case Attempt::Done:
            syncDirectory(directory);
            return true;
        case Attempt::Failed:
            return false;
        case Attempt::NameTaken:
            if (!removeAbandoned(temporary)) {
                ++attempt;
            }
            break;
        }
    }
    return false;
}
