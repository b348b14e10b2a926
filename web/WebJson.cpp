// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "web/WebJson.h"

#include "formats/Numbers.h"

namespace {

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// CellMark::None, and any value the switch does not list, ends at the final return and gives 0.
int markNumber(CellMark mark)
{
    switch (mark) {
    case CellMark::UsedMark:
        return 1;
    case CellMark::SumRowColour:
        return 2;
    case CellMark::None:
        break;
    }
    return 0;
}

// RollSound, and any value the switch does not list, leaves the switch and gets the final "sound".
const char* kindName(WebEvent::Kind kind)
{
    switch (kind) {
    case WebEvent::Kind::Pause:
        return "pause";
    case WebEvent::Kind::Announce:
        return "announce";
    case WebEvent::Kind::RollSound:
        break;
    }
    return "sound";
}

// Writes only the brackets and the commas; write appends each item itself and must append to the
// same out. An empty list gives "[]".
template <typename List, typename Write>
void appendList(std::string& out, const List& list, Write write)
{
    out += '[';
    bool first = true;
    for (const auto& item : list) {
        if (!first) {
            out += ',';
        }
        first = false;
        write(item);
    }
    out += ']';
}

} // namespace

std::string JsonString(std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // Two bytes more than the input hold the quotes, which is exact when nothing needs escaping.
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, so UTF-8 text stays UTF-8 in the output; only the
        // quote and the backslash get a backslash before them.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string ViewJson(const WebView& view)
{
    // The keys follow in a fixed order with no blanks between tokens; numbers go out unquoted
    // through IntToText.
    std::string out = "{\"faces\":";
    appendList(out, view.faces, [&](const std::string& face) { out += JsonString(face); });
    out += ",\"held\":";
    appendList(out, view.held, [&](bool held) { out += boolText(held); });
    out += ",\"roll\":";
    out += boolText(view.rollEnabled);
    out += ",\"holdAll\":";
    out += boolText(view.holdAllEnabled);
    out += ",\"holdAllPressed\":";
    out += boolText(view.holdAllPressed);
    out += ",\"scoreList\":";
    out += boolText(view.scoreListEnabled);
    out += ",\"player\":";
    out += JsonString(view.playerLabel);
    out += ",\"hand\":";
    out += JsonString(view.handLabel);
    out += ",\"current\":";
    out += IntToText(view.currentPlayer);
    out += ",\"names\":";
    appendList(out, view.names, [&](const std::string& name) { out += JsonString(name); });
    out += ",\"cells\":";
    // The sheet goes out as an array of rows, each an array of cell objects, in the view's row and
    // column order.
    appendList(out, view.cells, [&](const std::vector<ScoreCell>& row) {
        appendList(out, row, [&](const ScoreCell& cell) {
            out += "{\"text\":";
            out += JsonString(cell.text);
            out += ",\"mark\":";
            out += IntToText(markNumber(cell.mark));
            out += '}';
        });
    });
    out += '}';
    return out;
}

std::string EventsJson(const std::vector<WebEvent>& events)
{
    std::string out;
    // Each event carries the whole view of its moment, so the text grows with the number of events
    // times the size of the sheet; no events give "[]".
    appendList(out, events, [&](const WebEvent& event) {
        out += "{\"kind\":\"";
        out += kindName(event.kind);
        out += "\",\"ms\":";
        out += IntToText(event.milliseconds);
        out += ",\"message\":";
        out += JsonString(event.message);
        out += ",\"view\":";
        out += ViewJson(event.view);
        out += '}';
    });
    return out;
}

std::string TextListJson(const std::vector<std::string>& texts)
{
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += JsonString(texts[i]);
    }
    out += ']';
    return out;
}

// Keys are not made unique: a repeated key is written twice, and JSON.parse keeps the last one.
std::string TextsJson(const std::vector<std::pair<std::string, std::string>>& texts)
{
    std::string out = "{";
    bool first = true;
    for (const auto& [key, text] : texts) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += JsonString(key);
        out += ':';
        out += JsonString(text);
    }
    out += '}';
    return out;
}
