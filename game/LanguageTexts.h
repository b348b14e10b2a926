// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "rules/TextSource.h"

#include <array>
#include <string>
#include <string_view>

class PreferenceFile;

// The three languages of the language menu, in menu order.
inline constexpr std::array<const char*, 3> LanguageListFiles = {"en.lang", "de.lang", "bg.lang"};

// A text read from the language file with the English text shown when the
// file lacks its key.
struct BuiltInText
{
    const char* key;
    const char* builtIn;
};

// The lines of the About box's text, in order; the third is the credit line.
// The desktop's box and the browser's show the same lines.
inline constexpr std::array<BuiltInText, 3> AboutLines = {{
    {"AboutVersion", "Tumblevale 1.0"},
    {"AboutGame", "A dice game for two to four players or one player against the computer."},
    {"AboutCredit", "Written by the Tumblevale developers."},
}};

// One moment of reading texts: opens the language file when built, reads any
// number of keys, and closes the file when destroyed. Nothing is cached between
// two moments.
class LanguageReader
{
public:
    LanguageReader(PreferenceFile& store, const std::string& languageFile);
    ~LanguageReader();
    LanguageReader(const LanguageReader&) = delete;
    LanguageReader& operator=(const LanguageReader&) = delete;

    std::string text(std::string_view key, std::string_view fallback = {}) const;

private:
    PreferenceFile& m_store;
};

// A TextSource over the current language file: each text is one moment of its
// own. It follows the name it refers to, so a language switch takes effect for
// the next text.
class LanguageTexts : public TextSource
{
public:
    LanguageTexts(PreferenceFile& store, const std::string& languageFile)
        : m_store(store), m_languageFile(languageFile)
    {
    }
    // The name is held by reference, so a temporary name would be gone by the
    // first text.
    LanguageTexts(PreferenceFile& store, std::string&& languageFile) = delete;
    std::string text(std::string_view key, std::string_view fallback) override;

private:
    PreferenceFile& m_store;
    const std::string& m_languageFile;
};
