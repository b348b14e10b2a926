// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The store through which "settings.ini" and the language files are read and
// written: keyed lines ("key = value"), comment lines ("; text") and group lines
// ("[name]"). Exactly one file is open at a time. Open reads and parses the whole
// file into memory; reads and writes work on that copy; Close writes the copy
// back if, and only if, something was written since Open.
//
// All texts are UTF-8. A file that starts with the UTF-8 byte-order mark is
// UTF-8; any other file is read as ISO 8859-1 and converted. The write-back is
// normalised (mark, CR LF line ends, "key = value") and replaces the old file
// only once the new content is complete on disk, so a crash or a full disk never
// leaves half a file behind. The new content is written beside the file, under
// its name followed by ".tumblevale-new"; what a write killed halfway leaves
// there is cleared by the next write-back.
//
// No operation reports an error: a missing file reads as empty, a file that
// cannot be written keeps its old content, and the caller carries on.
class PreferenceFile
{
public:
    // A file larger than this is not read: it counts as unreadable (reads as
    // empty, keeps its bytes). Real settings and language files take a few
    // kilobytes; a damaged or sparse file of gigabytes would otherwise freeze
    // the game or exhaust its memory.
    static constexpr std::uintmax_t MaxFileBytes = 32u << 20;

    PreferenceFile() = default;
    ~PreferenceFile();
    PreferenceFile(const PreferenceFile&) = delete;
    PreferenceFile& operator=(const PreferenceFile&) = delete;

    // Closes the open file (writing it back if changed), then opens fileName.
    // Returns whether the file could be opened; every caller ignores it.
    bool Open(const std::string& fileName);

    // The value of key with surrounding spaces and tabs removed, or fallback
    // when the key is not found before the first group line or no file is open.
    std::string ReadText(std::string_view key, std::string_view fallback) const;

    // TextToInt of ReadText(key, "0").
    int ReadNumber(std::string_view key) const;

    // Sets the value of key (taking the caller's letter case for the key), or
    // adds the key after the last entry before the first group line.
    void WriteText(std::string_view key, std::string_view value);
    void WriteNumber(std::string_view key, int value);

    // Writes the file back if it was changed, then forgets it.
    void Close();

    bool isOpen() const { return m_access != Access::NotOpen; }

    // Closes the open file, then takes bytes as the content of a file that
    // was just opened, parsed exactly as Open parses what it reads. Close
    // writes nothing for them. writtenBytes() is the content the write-back
    // would give a file: the fuzz target drives the parser and the write-back
    // this way, without the file system and its synced writes.
    void openBytes(std::string_view bytes);
    std::string writtenBytes() const;

private:
    // Unreadable: the file exists but could not be read (no permission, a
    // directory in its place, more than MaxFileBytes). It reads as empty, and
    // what is written to it is dropped at Close, because writing only the new
    // keys would lose the rest.
    // Missing: the file does not exist; Close creates it if something was
    // written.
    // InMemory: bytes given by openBytes, never written anywhere.
    enum class Access { NotOpen, ReadWrite, ReadOnly, Unreadable, Missing, InMemory };
    enum class EntryKind { Group, Comment, Key };
    struct Entry
    {
        EntryKind kind;
        std::string key;   // the group name, the comment text or the key
        std::string value; // the value of a key entry
    };

    // Parses the bytes of a whole file: UTF-8 after the byte-order mark,
    // ISO 8859-1 otherwise. A file of no bytes is written back without the
    // mark, any other with it.
    void load(std::string_view bytes);
    void parse(std::string_view text);
    void parseLine(std::string_view line);
    std::size_t findIndex(std::string_view key) const;
    std::string serialise() const;
    bool writeBack() const;

    std::string m_fileName;
    Access m_access = Access::NotOpen;
    bool m_mark = false;
    bool m_changed = false;
    std::vector<Entry> m_entries;
};
