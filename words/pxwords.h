// The further languages' word tables: the loaders that store each table over the English words,
// and their registration with the language switch of the word lookup (core/pxwords.h).
#pragma once

#include "core/pxwords.h"

// The further languages' loaders, each storing its table (words/<Language>.txt, compiled in)
// over the English words. The partial tables store indexes 0..155 (Greek, Swedish, Norwegian),
// 0..154 (Serbian), 0..143 (Finnish), 0..138 (Hungarian), 0..136 (Polish, Farsi, Danish) and
// 0..130 (Czech); the others all 757 words.
void LoadItalianWords();             // 2
void LoadGermanWords();              // 3
void LoadSpanishWords();             // 4
void LoadFrenchWords();              // 5
void LoadPortugueseWords();          // 6
void LoadGreekWords();               // 7
void LoadRussianWords();             // 8
void LoadDutchWords();               // 9
void LoadSwedishWords();             // 10
void LoadPolishWords();              // 11
void LoadJapaneseWords();            // 12
void LoadCzechWords();               // 13
void LoadFinnishWords();             // 14
void LoadFarsiWords();               // 15
void LoadChineseSimplifiedWords();   // 16
void LoadChineseTraditionalWords();  // 17
void LoadDanishWords();              // 18
void LoadTurkishWords();             // 19
void LoadKoreanWords();              // 20
void LoadHungarianWords();           // 21
void LoadArabicWords();              // 22
void LoadSerbianWords();             // 23 (Latin letters)
void LoadNorwegianWords();           // 24

// Registers the 23 loaders above under their numbers. The program and the test mains call it
// once at start-up, before StaticInitialize.
void RegisterWordLanguages();
