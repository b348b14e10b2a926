// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "game/LanguageTexts.h"

#include "formats/PreferenceFile.h"

LanguageReader::LanguageReader(PreferenceFile& store, const std::string& languageFile)
    : m_store(store)
{
    // Open first closes whatever file the shared store had open, writing it back if it was
    // changed.
    m_store.Open(languageFile);
}

LanguageReader::~LanguageReader()
{
    m_store.Close();
}

std::string LanguageReader::text(std::string_view key, std::string_view fallback) const
{
    return m_store.ReadText(key, fallback);
}

std::string LanguageTexts::text(std::string_view key, std::string_view fallback)
{
    // Opens and parses the whole file again on each call, so a switched language file applies to
    // the next text; the reader closes it after the value is returned.
    const LanguageReader reader(m_store, m_languageFile);
    return reader.text(key, fallback);
}
