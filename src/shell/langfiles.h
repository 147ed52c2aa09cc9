// Files of the chosen voice or text language, with the English file in place of a missing one.
#pragma once
#include <string>

// wanted names the file of the chosen language, english the same file in English. Answers
// wanted when it is a regular file (or english is none either, so the caller's own failure
// path logs), else english, with one log line per wanted path for the whole run ("what" names
// the kind of file: "voice script", "movie subtitles").
std::string LanguageFileOrEnglish(const std::string& wanted, const std::string& english, const char* what);
