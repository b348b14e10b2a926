// Fuzzes the preference-file store with whole files: the input is written as a
// file, opened, every key it holds is read, one key is written, and the file is
// closed (written back). The file is then opened again. Whatever the input:
//
// - nothing crashes, reads out of bounds or hits undefined behaviour;
// - every key reads the same after the write-back as before it, except the
//   written key, which reads its new value without surrounding blanks;
// - the write-back is stable: writing the same value back once more gives the
//   same bytes. (A file of zero bytes is written without the byte-order mark
//   and gets it on its next write-back, so there the second and third
//   write-backs are compared.)

#include "formats/PreferenceFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view Absent = "\x01<absent>";
constexpr std::string_view Mark = "\xEF\xBB\xBF";
constexpr std::size_t MostKeys = 64;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "preference file fuzzer: %s\n", what);
    std::abort();
}

// A private directory for the file of one input, removed again with
// everything in it when the input is done. It lies on a memory file system
// where there is one, since every write-back syncs the file and its directory
// to disk. (libFuzzer ends without running exit handlers, so nothing may be
// left for the end of the process to clean up.)
class PrivateDirectory
{
public:
    PrivateDirectory()
    {
        std::error_code ec;
        const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "tumblevale-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            fail("no private directory could be made");
        }
        m_path = pattern;
    }
    ~PrivateDirectory()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

void writeBytes(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        fail("the input file could not be written");
    }
}

std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

bool sameKey(std::string_view a, std::string_view b)
{
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// The text of the file as the store holds it: UTF-8 after a byte-order mark,
// ISO 8859-1 turned into UTF-8 otherwise.
std::string storedText(std::string_view bytes)
{
    if (bytes.starts_with(Mark)) {
        return std::string(bytes.substr(Mark.size()));
    }
    std::string text;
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

// The keys of the input's key lines (wherever they stand, after a group line
// too), at most MostKeys of them.
std::vector<std::string> keysOf(std::string_view text)
{
    std::vector<std::string> keys;
    std::size_t pos = 0;
    while (pos < text.size() && keys.size() < MostKeys) {
        const std::size_t end = text.find_first_of("\r\n", pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        while (!line.empty() && isBlank(line.front())) {
            line.remove_prefix(1);
        }
        if (line.empty() || line.front() == ';' || line.front() == '[') {
            continue;
        }
        std::string_view key = line.substr(0, line.find('='));
        while (!key.empty() && isBlank(key.back())) {
            key.remove_suffix(1);
        }
        keys.emplace_back(key);
    }
    return keys;
}

std::string upperCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// Opens the file, writes key = value and closes it; returns the bytes written.
std::string writeBack(PreferenceFile& store, const fs::path& path, const std::string& key, const std::string& value)
{
    store.Open(path.string());
    store.WriteText(key, value);
    store.Close();
    return readBytes(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const PrivateDirectory directory;
    const fs::path path = directory.path() / "fuzz.ini";
    writeBytes(path, input);

    const std::vector<std::string> inputKeys = keysOf(storedText(input));
    std::set<std::string> keys(inputKeys.begin(), inputKeys.end());
    for (const char* key : {"delay", "strongerCPU", "lang", "sound", "hands0", "hands7", "", "DELAY"}) {
        keys.insert(key);
    }

    // The written key: one of the input's own keys, spelled in upper case, so
    // that the write finds an entry and changes the letter case of its key;
    // "delay" when the input holds no key. The value is printable text taken
    // from the end of the input, blanks included.
    const std::string writtenKey = inputKeys.empty() ? std::string("delay")
                                                     : upperCase(inputKeys[size % inputKeys.size()]);
    std::string writtenValue;
    for (std::size_t i = size > 12 ? size - 12 : 0; i < size; ++i) {
        writtenValue.push_back(static_cast<char>(' ' + data[i] % 95));
    }

    PreferenceFile store;
    store.Open(path.string());
    std::vector<std::string> before;
    for (const std::string& key : keys) {
        before.push_back(store.ReadText(key, Absent));
        (void)store.ReadNumber(key);
    }
    store.WriteText(writtenKey, writtenValue);
    if (store.ReadText(writtenKey, Absent) != trimmed(writtenValue)) {
        fail("the written value does not read back before the write-back");
    }
    store.Close();
    const std::string first = readBytes(path);

    store.Open(path.string());
    std::size_t index = 0;
    for (const std::string& key : keys) {
        const std::string expected = sameKey(key, writtenKey) ? trimmed(writtenValue) : before[index];
        if (store.ReadText(key, Absent) != expected) {
            fail("a key reads differently after the write-back");
        }
        ++index;
    }
    store.Close();

    const std::string second = writeBack(store, path, writtenKey, writtenValue);
    if (!input.empty() && second != first) {
        fail("writing the same value back again changed the file");
    }
    if (input.empty() && writeBack(store, path, writtenKey, writtenValue) != second) {
        fail("writing the same value back again changed the file");
    }
    return 0;
}
