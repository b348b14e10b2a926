#include "app/PreferenceFile.h"

#include "app/Numbers.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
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

// Reads the whole stream; nothing on failure.
std::optional<std::string> readAll(std::istream& in)
{
    std::string bytes;
    char buffer[64 * 1024];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (in.eof()) {
            break;
        }
    }
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

// Creates path, which must not exist yet, and writes bytes into it durably.
// permissions, when given, are set before any byte is written. Returns false
// when the path exists already (alreadyExists set) or on any failure; a
// partly written file is removed again.
bool writeNewFile(const fs::path& path, std::string_view bytes,
                  const std::optional<fs::perms>& permissions, bool& alreadyExists)
{
    alreadyExists = false;
#ifndef _WIN32
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          permissions ? 0600 : 0666);
    if (fd < 0) {
        alreadyExists = errno == EEXIST;
        return false;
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
    if (::close(fd) != 0) {
        ok = false;
    }
#else
    // CREATE_NEW refuses a name that is taken, in the same step that creates
    // the file, as O_EXCL does; the bytes reach the disk before the file is
    // renamed into place.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        alreadyExists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return false;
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
        fs::permissions(path, *permissions, fs::perm_options::replace, ec);
        ok = !ec;
    }
#endif
    if (!ok) {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    return ok;
}

// Puts the finished file in the place of the old one, which it replaces.
// Windows is told so explicitly, and to finish the move on the disk before
// returning, so that no standard library's choice of flags can leave the old
// file in place or the new name pointing at nothing after a power cut.
bool replaceFile(const fs::path& from, const fs::path& to)
{
#ifdef _WIN32
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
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
    // trailing separator) can neither be read nor written.
    if (!path.has_filename()) {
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

    std::optional<std::string> bytes;
    {
        std::fstream probe(path, std::ios::binary | std::ios::in | std::ios::out);
        if (probe.is_open()) {
            m_access = Access::ReadWrite;
            bytes = readAll(probe);
        }
    }
    if (!bytes) {
        std::ifstream in(path, std::ios::binary);
        if (in.is_open()) {
            m_access = Access::ReadOnly;
            bytes = readAll(in);
        }
    }
    if (!bytes) {
        m_access = Access::Unreadable;
        return false;
    }

    m_mark = !bytes->empty();
    if (bytes->size() >= ByteOrderMark.size() && bytes->starts_with(ByteOrderMark)) {
        parse(std::string_view(*bytes).substr(ByteOrderMark.size()));
    } else {
        parse(latin1ToUtf8(*bytes));
    }
    return true;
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
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path name = target.filename();
        name += attempt == 0 ? std::string(".tmp") : ".tmp" + IntToText(attempt);
        const fs::path temporary = directory / name;
        bool alreadyExists = false;
        if (!writeNewFile(temporary, content, permissions, alreadyExists)) {
            if (alreadyExists) {
                continue;
            }
            return false;
        }
        if (!replaceFile(temporary, target)) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
        syncDirectory(directory);
        return true;
    }
    return false;
}
