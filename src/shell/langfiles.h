// Files of the chosen voice or text language, with the English file in place of a missing one.
#pragma once
#include <string>

// The languages the game offers, English first: voice-over in two, texts and subtitles in five.
constexpr int kVoiceLanguageCount = 2;
constexpr int kTextLanguageCount = 5;
extern const char* const kVoiceLanguages[kVoiceLanguageCount];
extern const char* const kTextLanguages[kTextLanguageCount];

// The offered language that name (from the preferences or the language page) stands for, as
// the list spells it; names are compared without regard to case. Any other name ("", "Dutch",
// "Credits") gives "English", with one log line per name and kind for the whole run. Every
// choice of a file by the voice or text language goes through these.
const char* OfferedVoiceLanguage(const char* name);
const char* OfferedTextLanguage(const char* name);

// wanted names the file of the chosen language, english the same file in English. Answers
// wanted when it is a regular file (or english is none either, so the caller's own failure
// path logs), else english, with one log line per wanted path for the whole run ("what" names
// the kind of file: "voice script", "movie subtitles").
std::string LanguageFileOrEnglish(const std::string& wanted, const std::string& english, const char* what);

// Forgets which files and names were reported, so that the next use of each logs again (a test
// that counts these lines starts with it).
void ForgetLanguageLogLines();
