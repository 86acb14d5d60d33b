// String helpers of the engine on long strings and on zero-terminated buffers.
//
// Positions are 1-based and 0 means "not found"; an empty search text is never
// found.  Counting and replacing go left to right over non-overlapping
// occurrences.  The zero-terminated routines write into caller buffers: the
// caller sizes them (StrReplacedLength + 1 for StrReplaceAll, n + 1 for the
// copies, the text's length times the count + 1 for StrRepeat).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rtl {
class TStrings;
}

namespace tarn {

std::string PadLeftText(std::string_view text, int width, char c);
std::string RepeatText(std::string_view text, int n);
std::string LeftText(std::string_view text, int n);
std::string RightText(std::string_view text, int n);
std::string MidText(std::string_view text, int start, int n);
int TextPos(std::string_view sub, std::string_view text);
int LastPosOf(std::string_view sub, std::string_view text);
// piece := text before the first separator, text := the rest after it; without
// a separator piece := text and text := "".
void SplitFirst(std::string& text, std::string_view separator, std::string& piece);
// Clears list and adds the pieces; a separator at the very end adds no empty piece.
void SplitStringToList(std::string_view text, std::string_view separator, rtl::TStrings& list);
std::string RemoveLineBreaks(std::string_view text);
// Pairs of the quote made single, scanning from the end; any quote other than
// ' and " undoubles pairs of both kinds.
std::string UndoubleQuotes(char quote, std::string_view text);

char* StrTrimLeftChar(char* text, char c);
char* StrTrimRightChar(char* text, char c);
char* StrTrimChar(char* text, char c);
void StrCopyHead(const char* text, std::size_t n, char* dest);
// n is cut to the text's length.
void StrCopyTail(const char* text, std::size_t n, char* dest);
void StrRepeat(const char* text, int n, char* dest);
int StrPosIndex(const char* sub, const char* text);
int StrCountOccurrences(const char* sub, const char* text);
std::size_t StrReplacedLength(const char* search, const char* replacement, const char* text);
void StrReplaceAll(const char* search, const char* replacement, const char* text, char* dest);

}  // namespace tarn
