// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/input/access_token.h"

#include <algorithm>

#include "ptz/input/bounded_file.h"

namespace tavo {

// Accepts an access token only if the first line of its text, once trimmed, has an allowed length
// and alphabet; load_token applies the same check to a file through the bounded loader.
Expected<std::string> read_token(const std::string &text)
{
    std::string token = text.substr(0, text.find('\n'));
    // Carriage return counts as a blank, so a file with CRLF line ends yields the same token.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!token.empty() && blank(token.back()))
        token.pop_back();
    token.erase(token.begin(), std::find_if_not(token.begin(), token.end(), blank));
    const bool fits = std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == '~';
    });
    // An empty token passes all_of, so the length test is what refuses it.
    if (!fits || token.size() < kShortestToken || token.size() > kLongestToken)
        return Refusal{Refused::Malformed, "the token must be one line of " + std::to_string(kShortestToken) + ".." +
                                               std::to_string(kLongestToken) +
                                               " letters, digits, '-', '_', '.' and '~'"};
    return token;
}

Expected<std::string> load_token(const std::string &path)
{
    // The 64 spare bytes leave room for blanks and a line end around a token of full length.
    return load_bounded_file(path, kLongestToken + 64, read_token);
}

} // namespace tavo
