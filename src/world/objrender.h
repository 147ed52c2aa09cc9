// The two object passes of a frame around the rooms: opaque objects before, objects of the
// alpha stage after them.
#pragma once
#include <cstdint>

struct ObjectRecord;

// Animates and draws the current object of g_ObjManager.
void AnimateObjects();
// Model indices from here on are prop models; below it object types.
constexpr int kFirstPropModel = 97;
// Objects handed to the prop animation (props and bodies) and to the object-type drawing
// since the last ObjectRender began.
extern int32_t g_ObjectsAnimatedThisPass;
extern int32_t g_ObjectsExtrasThisPass;

// Reached by the passes, built with the props.
// Advances the prop object's animation clock, poses its prop model and hands the model's
// meshes to the renderer: the shadow-map pass with shadow true, the object pass with false.
void AnimateObjectProp(ObjectRecord* object, bool shadow);
void RenderAnimatedPropPasses();
void RenderObjectExtras(ObjectRecord* record, int visible, int flag);
