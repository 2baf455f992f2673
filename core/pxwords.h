// The word lookup: every visible text of the image library is fetched by its index from one
// library-wide table of 757 words (UTF-8), in the language in effect. The language switch loads
// English first and the chosen language over it, through the loader registered for its number
// (the further languages' tables register theirs: words/pxwords.h), so every index holds a text
// after any load; then the overrides that a host program may set. The table, the loaded language
// number, the loaders and the customised words are guarded by one lock: a lookup never reads an
// entry while a reload replaces it.
//
// Where the members are defined:
//   pxwords.cpp          the table, its lock, the language switch, the loaders and the customised
//                        words
//   pxwords_english.cpp  the English words
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int32_t PXWordCount = 757;
// The loaded language number before anything is loaded (no resolved number is ever 255).
inline constexpr uint8_t PXNoWordLanguage = 255;

// Words named where the library takes them by name: the captions of the processing operations'
// undo entries.
inline constexpr uint16_t PXWordTransparentColor = 59;   // "Transparent color"
inline constexpr uint16_t PXWordWave = 66;               // "Wave"
inline constexpr uint16_t PXWordRotate = 78;             // "Rotate"
inline constexpr uint16_t PXWordClear = 84;              // "Clear"
inline constexpr uint16_t PXWordAlphaFill = 165;         // "Alpha Fill"
inline constexpr uint16_t PXWordFloodFill = 166;         // "Flood Fill"
inline constexpr uint16_t PXWordConvertToPalette = 172;  // "Convert to Palette"
inline constexpr uint16_t PXWordFill = 181;              // "Fill"
inline constexpr uint16_t PXWordMonochrome = 191;        // "Monochrome"
inline constexpr uint16_t PXWordResizeCanvasTo = 203;    // "Resize Canvas to %dx%d" (width, height)
inline constexpr uint16_t PXWordConvertToColors = 205;   // "Convert to %d colors" (count)
inline constexpr uint16_t PXWordCropImage = 236;         // "Crop Image"
inline constexpr uint16_t PXWordResizeImage = 241;       // "Resize Image"
inline constexpr uint16_t PXWordConvertToGray = 242;     // "Convert to Gray"
inline constexpr uint16_t PXWordCut = 250;               // "Cut"
inline constexpr uint16_t PXWordCutSelection = 251;      // "Cut Selection"
inline constexpr uint16_t PXWordPaste = 253;             // "Paste"
inline constexpr uint16_t PXWordRotateAndCrop = 283;     // "Rotate and Crop"
inline constexpr uint16_t PXWordFlipHorizontal = 297;    // "Flip Horizontal"
inline constexpr uint16_t PXWordFlipVertical = 298;      // "Flip Vertical"
inline constexpr uint16_t PXWordDeleteSelection = 314;   // "Delete Selection"

// The word at Index in the language in effect, reloading the table first when that language is
// not the loaded one; empty for an index above 756.
std::string GetLanguageWord(uint16_t Index);
// The settings' FLanguage when not 0, else the number chosen by the system locale.
uint8_t ResolveUILanguage();

// Store a copy of Text at Index; an empty Text or an index above 756 leaves the table
// unchanged. A language's words go through the first, the customised words through the second.
void SetLanguageWord(uint16_t Index, std::string_view Text);
void SetEnglishOrCustomWord(uint16_t Index, std::string_view Text);
// Stores compiled-in texts, which the table keeps without copying (they must stay valid as long
// as the program runs): Texts[k] at index First + k, under one lock; an empty text leaves its
// entry unchanged. The English and the further languages' tables load this way.
void SetConstantWords(uint16_t First, std::span<const std::string_view> Texts);
// The same for texts laid one after the other in Text: text k is Text[Ends[k - 1], Ends[k]) (from 0
// for the first). Offsets need no relocation when the program loads, as pointers do.
void SetConstantWords(uint16_t First, std::string_view Text, std::span<const uint32_t> Ends);
// Stores the 757 English words.
void LoadEnglishWords();

// A host's override of one word of one language.
struct TCustomizedWord {
  uint8_t Language = 0;
  uint16_t Index = 0;
  std::string Text;  // UTF-8; empty leaves the word as loaded
};

// Stores one language's words through SetLanguageWord (or, compiled in, SetConstantWords).
using TPXLoadWordsProc = void (*)();

// Makes Language the loaded language (the full byte is recorded) and rebuilds the table: all
// English words, then, when Language is not 1, the words of Language, then the overrides of
// Language. Called by the lookup when the language in effect changes.
void SelectWordLanguage(uint8_t Language);
// Runs the loader of the language number taken modulo 128: 1 English, 2..24 the further
// languages; a number without a loader loads nothing.
void LoadLanguageWords(uint8_t Language);
// Applies, in array order, every override whose language is the loaded language.
void ApplyCustomizedWords();

// The loader of language 2..24 (nil: none); answers the loader it replaces. A number without a
// loader loads English only.
TPXLoadWordsProc SetLanguageWordsLoader(uint8_t Language, TPXLoadWordsProc Loader);

// The overrides. Setting them marks the table for a reload at the next lookup. They are cleared
// at library tear-down.
void SetCustomizedWords(std::vector<TCustomizedWord> Words);
std::vector<TCustomizedWord> CustomizedWords();
void ClearCustomizedWords();

// The language whose words the table holds (PXNoWordLanguage: none); set by the language switch.
uint8_t LoadedWordLanguage();
void SetLoadedWordLanguage(uint8_t Language);
// Marks the table as not loaded, so that the next lookup loads it.
void ResetWordTable();
// Releases the 757 words and the customised words; the next lookup loads again.
void FreeWordTable();
// The lock of the table; taken by the lookup around a reload (re-entrant).
std::unique_lock<std::recursive_mutex> LockWordTable();

// The system language as the platform numbers it: the primary language id (0x09 English, 0x07
// German...; 0 for a language the library does not know) and the sublanguage id.
struct TPXSystemLanguage {
  uint16_t Primary = 0x09;
  uint16_t Sub = 0x01;
};
// The system language, read once from LC_ALL, LC_MESSAGES or LANG (the first that is set);
// unset, "C" and "POSIX" are English.
TPXSystemLanguage SystemLanguageId();
// A POSIX locale name such as "de_DE.UTF-8" or "zh_TW" as the platform's language ids.
TPXSystemLanguage ParseLocaleName(std::string_view Name);
// Replaces the system language read at start by that of a locale name (hosts and tests).
void SetSystemLocaleName(std::string_view Name);
// The library's language number for a system language: the word tables' numbers, 1 (English)
// for any language without one; Chinese by sublanguage: 2 gives 16, 1 gives 17, others 0.
uint8_t LanguageFromSystemLanguage(TPXSystemLanguage Id);
