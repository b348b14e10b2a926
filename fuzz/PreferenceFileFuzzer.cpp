// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Fuzzes the preference-file store with whole files: the input is taken as
// the bytes of a file just opened, every key it holds is read, one key is
// written, and the content the write-back would give the file is parsed
// again. Whatever the input:
//
// - nothing crashes, reads out of bounds or hits undefined behaviour;
// - every key reads the same after the write-back as before it, except the
//   written key, which reads its new value without surrounding blanks;
// - the write-back is stable: writing the same value back once more gives the
//   same bytes. (A file of zero bytes is written without the byte-order mark
//   and gets it on its next write-back, so there the second and third
//   write-backs are compared.)
//
// The bytes stay in memory (PreferenceFile::openBytes): the parser and the
// write-back's text are the same as for a real file, and the store's file
// handling, with its synced writes and renames, is left to the store's own
// tests, where it is checked against real files. That keeps a run at tens of
// thousands of inputs a second instead of a few thousand.

#include "formats/PreferenceFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view Absent = "\x01<absent>";
constexpr std::string_view Mark = "\xEF\xBB\xBF";
constexpr std::size_t MostKeys = 64;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "preference file fuzzer: %s\n", what);
    std::abort();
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

// Takes bytes as a file's content, writes key = value and returns what the
// write-back would make of it.
std::string writeBack(PreferenceFile& store, const std::string& bytes, const std::string& key,
                      const std::string& value)
{
    store.openBytes(bytes);
    store.WriteText(key, value);
    std::string written = store.writtenBytes();
    store.Close();
    return written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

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
    store.openBytes(input);
    std::vector<std::string> before;
    for (const std::string& key : keys) {
        before.push_back(store.ReadText(key, Absent));
        (void)store.ReadNumber(key);
    }
    store.WriteText(writtenKey, writtenValue);
    if (store.ReadText(writtenKey, Absent) != trimmed(writtenValue)) {
        fail("the written value does not read back before the write-back");
    }
    const std::string first = store.writtenBytes();
    store.Close();

    store.openBytes(first);
    std::size_t index = 0;
    for (const std::string& key : keys) {
        const std::string expected = sameKey(key, writtenKey) ? trimmed(writtenValue) : before[index];
        if (store.ReadText(key, Absent) != expected) {
            fail("a key reads differently after the write-back");
        }
        ++index;
    }
    store.Close();

    const std::string second = writeBack(store, first, writtenKey, writtenValue);
    if (!input.empty() && second != first) {
        fail("writing the same value back again changed the file");
    }
    if (input.empty() && writeBack(store, second, writtenKey, writtenValue) != second) {
        fail("writing the same value back again changed the file");
    }
    return 0;
}
