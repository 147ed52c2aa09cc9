// The start-up's loading steps the first frame does not need (the shader set, the fixed
// textures, the fonts, the menu pictures, the sounds). game_main shows the first logo frame
// before them and the main loop runs them, one a frame and in their order, while the logo
// plays; whatever is left when the logo is no longer playing is done before anything else.
#pragma once

bool StartupStepsPending();
// The next pending step (none: nothing).
void RunNextStartupStep();
// Every pending step, in order.
void FinishStartupSteps();
