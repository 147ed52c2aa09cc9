// Screenshots of the presented frame as JPEG files in the screenshot folder.
#pragma once
#include <ctime>
#include <string>

// Saves the last presented frame (F7) as ScreenShotsDir + "/Vellmoor_<date> - <n>.jpg", n
// the first number from 1 to 998 whose file does not exist yet for the current second.
// The log tells what happened: "Click ! Photo taken Name: ..." only when the file was
// written; a failed capture or write is logged as failed and leaves no file.
void TakeScreenshot();

// The name of shot n taken at local time t: folder + "/Vellmoor_" + year-month-day
// hour-minute-second " - " n ".jpg", numbers without leading zeros
// ("Vellmoor_2010-1-13 18-28-34 - 1.jpg").
std::string ScreenshotName(const std::string& folder, const std::tm& t, int n);
// The first n in 1..998 whose file cannot be opened, with its name in *name; 0 when all
// 998 exist.
int FindFreeScreenshotNumber(const std::string& folder, const std::tm& t, std::string* name);
// Replaces the local-time source of TakeScreenshot (tests); nullptr restores the clock.
void SetScreenshotClock(void (*clock)(std::tm* now));
