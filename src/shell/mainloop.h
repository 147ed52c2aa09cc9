// The main loop: one turn per displayed frame, in the fixed frame order of the game.
#pragma once
#include <cstdint>

// One turn of the loop: a movie frame, or scripts, network, physics, the menu switch,
// GameFrame, the object update, the level change, the profiler overlay and CountFps.
void MainLoopTurn();
// One frame of input, simulation and drawing.
void GameFrame();
// The frame-rate average and the frame limiter (at least g_33fps ms of tick count a turn).
void CountFps();
// Puts the loop in its start state: the first logo running, the second pending, and the frame
// counter as at process start (no turn counted, average 1, no limiter reference yet).
void ResetMainLoopState();

// Set at process start; opens the menu as soon as the logos are over.
extern int g_MenuRequest;
extern float g_FpsAverage;
// "timerall": the first profiling timer, the overlay's reference.
class ProfileTimer;
extern ProfileTimer* g_TimerAll;
extern uint64_t g_FrameLimitTick;

// Called at the start of every loop turn with the turn number (from 0), when set. The game
// leaves it null; tests use it to drive a running game from inside the process.
extern void (*g_MainLoopTurnHook)(int turn);
