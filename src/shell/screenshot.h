// Screenshots of the presented frame as JPEG files in the screenshot folder.
#pragma once

void TakeScreenshot();
