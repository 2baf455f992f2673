/*
 * Ties the language numbers 2 to 24 to their word loaders through one constant table, which a loop
 * hands pair by pair to the word lookup.
 */
#include "words/pxwords.h"

#include <cstdint>

void RegisterWordLanguages() {
  struct TLoader {
    uint8_t Language;
    TPXLoadWordsProc Load;
  };
  // The number is written out in each row, so row order carries no meaning, but each pair must
  // match the numbers noted in pxwords.h.
  static constexpr TLoader kLoaders[] = {
      {2, &LoadItalianWords},
      {3, &LoadGermanWords},
      {4, &LoadSpanishWords},
      {5, &LoadFrenchWords},
      {6, &LoadPortugueseWords},
      {7, &LoadGreekWords},
      {8, &LoadRussianWords},
      {9, &LoadDutchWords},
      {10, &LoadSwedishWords},
      {11, &LoadPolishWords},
      {12, &LoadJapaneseWords},
      {13, &LoadCzechWords},
      {14, &LoadFinnishWords},
      {15, &LoadFarsiWords},
      {16, &LoadChineseSimplifiedWords},
      {17, &LoadChineseTraditionalWords},
      {18, &LoadDanishWords},
      {19, &LoadTurkishWords},
      {20, &LoadKoreanWords},
      {21, &LoadHungarianWords},
      {22, &LoadArabicWords},
      {23, &LoadSerbianWords},
      {24, &LoadNorwegianWords},
  };
  // The loader is passed as a pointer and not called here, so registering stores no words: row 3
  // only hands over LoadGermanWords.
  for (const TLoader& l : kLoaders) SetLanguageWordsLoader(l.Language, l.Load);
}
